#pragma once
// The main window: the program's title and picture, the main and popup menus
// that open every working window, the status bar with the status hint and the
// clock, the font and background settings, the help document, the About window.
#include <QFont>
#include <QLoggingCategory>
#include <QMainWindow>
#include <QStatusBar>
#include <functional>

class QColorDialog;
class QFontDialog;
class QLabel;
class QMenu;
class QTimer;
class TImage;

// The clock's texts, once a second; silent unless the logging rules switch
// on "foliarii.clock.debug".
Q_DECLARE_LOGGING_CATEGORY(lcClock)

// A status bar of panels with fixed widths; the last one reaches to the right
// edge. Panels that start beyond the right edge are not seen.
class TStatusBar : public QStatusBar {
    Q_OBJECT
public:
    TStatusBar(const QList<int>& widths, QWidget* parent);
    QString panelText(int panel) const;
    void setPanelText(int panel, const QString& text);
    // Left edge and width of a panel, in the bar's coordinates.
    QRect panelRect(int panel) const;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QList<int> widths_;
    QList<QLabel*> panels_;
};

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // At the end: a change pending in any window is saved, dropped or the end
    // is called off ("Сохранить изменения?"); true when the program may end.
    bool pendingChangesSettled();
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QWidget* Client;  // the window's own surface below the menu bar
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    TImage* Image1;
    TStatusBar* StatusBar1;
    QTimer* Timer1;
    QMenu* PopupMenu1;
    QFontDialog* FontDialog1;
    QColorDialog* ColorDialog1;

    // The menu bar's sub-menus, on opening.
    void MenuBarClick();
    // Main menu items (the popup menu's items run the same handlers).
    void N28Click();
    void N29Click();
    void N7Click();
    // "Резервная копия базы…": a copy of the database to a file the
    // librarian chooses (chooseBackupFile), then where it was written.
    void N30Click();
    // The file dialog of the backup; tests put their own answer here. Gets
    // the suggested file, returns the chosen one or an empty text.
    static std::function<QString(QWidget* parent, const QString& suggested)> chooseBackupFile;
    void N24Click();
    void N6Click();
    void N31Click();  // Инвентаризация
    void N33Click();  // Брони
    void N19Click();
    void N20Click();
    void N2Click();
    void N3Click();
    void N4Click();
    // "Статистика": the Statistics window.
    void N32Click();
    void N21Click();
    void N22Click();
    void N10Click();
    void N9Click();
    // Popup menu: the background colour.
    void N12Click();

    void FormActivate();
    void FormClose();
    void FormMouseMove();
    void FormMouseDown();
    void Timer1Timer();

    // The picture goes to the drop point when the point is on the free area.
    bool FormDragOver(const QPoint& clientPoint) const;
    void FormDragDrop(const QPoint& clientPoint);

    // Sizes the window, frame included, to the screen's work area.
    void fitToWorkArea();

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void moveEvent(QMoveEvent* e) override;

private:
    void buildMenus();
    void startDrag(QWidget* source);
    void focusMoved(QWindow* now);
    QMargins frameMargins() const;

    QFont chosenFont_;                 // the font dialog's last choice
    // Whether the program's window that had the focus last is the splash
    // window; at start-up it is the only window.
    bool focusWasOnSplash_ = true;
    QMargins fittedMargins_;           // the frame the window was last fitted with
};

extern TForm1* Form1;
