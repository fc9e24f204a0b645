#pragma once
// The splash window: the program's main window in the sense that closing it
// ends the program. It is visible from start-up on; its button shows the main
// window.
#include <QWidget>

class QLabel;
class QToolButton;
class TImage;

class TForm18 : public QWidget {
    Q_OBJECT
public:
    explicit TForm18(QWidget* parent = nullptr);

    TImage* Image1;
    QLabel* Label1;
    QToolButton* SpeedButton1;

    void SpeedButton1Click();

    // Moves the library of folder, of an older version, to the current one
    // while this window shows, under the bar of long work (the copy before
    // the move and the move itself take a while on a large library), with a
    // connection of the move's own in the work's thread. True when it can be
    // opened now; false when the librarian pressed "Отмена": the file stays
    // at its version with no copy, a box says so and that the library was
    // not opened. A move that fails throws its AppError.
    bool MoveLibrary(const QString& folder);

protected:
    // A drop moves the window: its top left corner goes to the screen point
    // equal to the drop point's client coordinates.
    void FormDragOver(QDragMoveEvent* e);
    void FormDragDrop(QDropEvent* e);

    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
};

extern TForm18* Form18;
