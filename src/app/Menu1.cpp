/*
 * Builds and runs the main window, from which the librarian opens the other windows. Two tables
 * tie captions to handlers, and buildMenus() turns them into actions; the handlers reach the other
 * windows through program-wide pointers, so those must be created before an item is chosen. The
 * free area, Client, sends its mouse and drag events through eventFilter(), which starts drags,
 * moves the picture and opens the popup menu. The status bar holds the hint in panel 0 and the
 * clock's texts in panels 1 to 3. Closing first settles unsaved changes, then closes the splash
 * window.
 */
#include "Menu1.h"
#include "books/Knigi19.h"
#include "books/PoiskK11.h"
#include "circulation/KObarotS13.h"
#include "circulation/KObarotV15.h"
#include "readers/Chitatel20.h"
#include "readers/PoiskCh12.h"
#include "readers/ProsmCh6.h"
#include "reflists/Spravochniki21.h"
#include "reports/Otchot122.h"
#include "reports/Otchot223.h"
#include "reports/Statistika29.h"
#include "Forms.h"
#include "Pictures.h"
#include "data/Query.h"
#include "SpravkAvt14.h"
#include "Zastavka.h"
#include "controls/DBGrid.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/Messages.h"
#include "data/Text.h"
#include "data/Backup.h"
#include "data/UDM.h"
#include "stocktaking/Inventarizatsiia26.h"
#include "holds/Broni31.h"

#include <QCloseEvent>
#include <QColorDialog>
#include <QDate>
#include <QDesktopServices>
#include <QDir>
#include <QDrag>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QCoreApplication>
#include <QDropEvent>
#include <QFontDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QWindow>

// The threshold is Info, so the clock's debug lines stay silent until a logging rule switches this
// category's debug output on.
Q_LOGGING_CATEGORY(lcClock, "foliarii.clock", QtInfoMsg)

TForm1* Form1 = nullptr;

namespace {

// One item of a menu: its name, its caption, the menu-bar item it sits under
// (none for the menu bar's own items and the popup menu's) and its handler.
// Every handler writes its status hint first, then acts.
struct MenuItem {
    // Becomes the object name of the action or sub-menu, and is what "under" of other rows refers
    // to.
    const char* name;
    const char* caption;
    const char* under;
    void (TForm1::*click)();
};

// Order matters: a row must come after the one it names in "under", because buildMenus() looks the
// sub-menu up while walking the table once. N28 works because N27 stands before it. N9 has neither
// a parent nor rows under it, so it becomes a plain action on the bar.
const MenuItem MainMenu1[] = {
    {"N27", "Файл", nullptr, &TForm1::MenuBarClick},
    {"N28", "Книги", "N27", &TForm1::N28Click},
    {"N29", "Читатели", "N27", &TForm1::N29Click},
    {"N7", "Справочники", "N27", &TForm1::N7Click},
    {"N30", "Резервная копия базы…", "N27", &TForm1::N30Click},
    {"N23", "Книгооборот", nullptr, &TForm1::MenuBarClick},
    {"N24", "Выдача книг", "N23", &TForm1::N24Click},
    {"N6", "Возврат книг", "N23", &TForm1::N6Click},
    {"N31", "Инвентаризация", "N23", &TForm1::N31Click},
    {"N33", "Брони", "N23", &TForm1::N33Click},
    {"N5", "Поиск", nullptr, &TForm1::MenuBarClick},
    {"N19", "Книг", "N5", &TForm1::N19Click},
    {"N20", "Читателей", "N5", &TForm1::N20Click},
    {"N1", "Отчёты", nullptr, &TForm1::MenuBarClick},
    {"N2", "Выдача книг на дату", "N1", &TForm1::N2Click},
    {"N3", "Список литературы находящейся на руках у читателей", "N1", &TForm1::N3Click},
    {"N4", "Выдача информации на читателя", "N1", &TForm1::N4Click},
    {"N32", "Статистика", "N1", &TForm1::N32Click},
    {"N8", "Справка", nullptr, &TForm1::MenuBarClick},
    {"N21", "Помощь", "N8", &TForm1::N21Click},
    {"N22", "О авторе", "N8", &TForm1::N22Click},
    {"N10", "Настройка", "N8", &TForm1::N10Click},
    {"N9", "Выход", nullptr, &TForm1::N9Click},
};

// The first five rows share their handlers with the main menu, so a change to N28Click, for one,
// affects both menus.
const MenuItem PopupMenu1[] = {
    {"N11", "Книги", nullptr, &TForm1::N28Click},
    {"N12_1", "Читатели", nullptr, &TForm1::N29Click},
    {"N13_1", "Выдача книг", nullptr, &TForm1::N24Click},
    {"N14_1", "Возврат книг", nullptr, &TForm1::N6Click},
    {"N15_1", "Поиск", nullptr, &TForm1::N19Click},
    {"N12", "Настройка фона", nullptr, &TForm1::N12Click},
};

// Tells a sub-menu from a direct action on the bar: "N8" gives true because of N21, "N9" gives
// false.
bool hasItemsUnder(const char* name)
{
    for (const MenuItem& m : MainMenu1)
        if (m.under && qstrcmp(m.under, name) == 0) return true;
    return false;
}

// What a drag from the main window carries: the name of the control it left.
const QString DragFormat = QStringLiteral("application/x-foliarii-control");

// Tahoma, or a sans of like width where it is not installed.
QFont tahoma(int pixels)
{
    QFont f;
    f.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                   QStringLiteral("Nimbus Sans")});
    // Pixels, not points: the labels stand at fixed pixel positions, and a size in points would
    // change with the screen's resolution.
    f.setPixelSize(pixels);
    return f;
}

// The help document beside the current directory, as a program started from
// its own folder finds it; otherwise the one installed with the program.
QString helpDocument()
{
    const QString relative = QStringLiteral("Help/Start.html");
    const QString here = QDir::current().absoluteFilePath(relative);
    if (QFileInfo::exists(here)) return here;
    // Relative to the executable: a program in /usr/bin looks for
    // /usr/share/foliarii/Help/Start.html. cleanPath() then removes the ".." from the result.
    const QString installed =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../share/foliarii/") + relative);
    if (QFileInfo::exists(installed)) return QDir::cleanPath(installed);
    const QString found = QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("foliarii/") + relative);
    // When no document is found the path in the current directory is returned, so the result is
    // never empty but may name a file that does not exist.
    return found.isEmpty() ? here : found;
}

} // namespace

// ---------------------------------------------------------------------------

TStatusBar::TStatusBar(const QList<int>& widths, QWidget* parent) : QStatusBar(parent), widths_(widths)
{
    // The last panel reaches the right edge, where the size grip would otherwise stand.
    setSizeGripEnabled(false);
    for (int i = 0; i < widths_.size(); ++i) {
        // The labels are not added to the status bar's own layout; resizeEvent() places them.
        // panels_ and widths_ run in parallel, one label for each width.
        auto* panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        // Hints are shown literally; with the default format a text that looks like HTML would be
        // rendered as markup.
        panel->setTextFormat(Qt::PlainText);
        panel->setIndent(2);
        panels_ << panel;
    }
    setFixedHeight(fontMetrics().height() + 8);
}

// The panel number must lie between 0 and the number of widths minus 1; at() does not tolerate
// others.
QString TStatusBar::panelText(int panel) const { return panels_.at(panel)->text(); }

void TStatusBar::setPanelText(int panel, const QString& text) { panels_.at(panel)->setText(text); }

QRect TStatusBar::panelRect(int panel) const
{
    // The left edge is the sum of the widths before the panel, and the last panel takes what
    // remains, but not less than its own width. With widths 650, 200, 150, 25 in a bar 1280 wide,
    // panel 2 starts at 850 and is 150 wide, panel 3 starts at 1000 and is 280 wide.
    int left = 0;
    for (int i = 0; i < panel; ++i) left += widths_.at(i);
    const bool last = panel == widths_.size() - 1;
    return QRect(left, 0, last ? qMax(widths_.at(panel), width() - left) : widths_.at(panel), height());
}

void TStatusBar::resizeEvent(QResizeEvent* e)
{
    QStatusBar::resizeEvent(e);
    // Two pixels are left free above each panel and two at its right, which separates neighbours.
    for (int i = 0; i < panels_.size(); ++i) panels_.at(i)->setGeometry(panelRect(i).adjusted(0, 2, -2, 0));
}

// ---------------------------------------------------------------------------

TForm1::TForm1(QWidget* parent) : QMainWindow(parent), chosenFont_(tahoma(11))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(Msg::AppTitle);

    Client = new QWidget(this);
    Client->setObjectName(QStringLiteral("Client"));
    // Without this a plain child widget does not paint its own palette's background, and the
    // colour chosen in N12Click() would not show.
    Client->setAutoFillBackground(true);
    QPalette pal = Client->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));  // the button-face colour
    Client->setPalette(pal);
    Client->setAcceptDrops(true);
    // The right button opens the popup menu when it is released, not on press.
    Client->setContextMenuPolicy(Qt::PreventContextMenu);
    Client->installEventFilter(this);
    Events::onSurfaceMouseMove(Client, [this] { FormMouseMove(); });
    setCentralWidget(Client);

    const auto label = [this](const char* name, const QString& text, int pixels, QPoint at) {
        auto* l = new QLabel(text, Client);
        l->setObjectName(QLatin1String(name));
        l->setFont(tahoma(pixels));
        l->move(at);
        // No layout manages the labels, so each must be sized to its text by hand, here and again
        // after a change of font.
        l->adjustSize();
        // The window's mouse events are those of its free area only.
        l->setAttribute(Qt::WA_NoMousePropagation);
        return l;
    };
    Label1 = label("Label1", QStringLiteral("ФОЛИАРИЙ"), 64, {16, 8});
    Label2 = label("Label2", QStringLiteral("ХРАНЕНИЕ ДАННЫХ О КНИГАХ"), 21, {24, 96});
    Label3 = label("Label3", QStringLiteral("ХРАНЕНИЕ ДАННЫХ О ЧИТАТЕЛЯХ"), 21, {24, 144});
    Label4 = label("Label4", QStringLiteral("ПОЛУЧЕНИЕ ОТЧЕТОВ"), 21, {24, 192});

    Image1 = new TImage(Client);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(352, 56, 361, 320);
    Image1->setProportional(true);
    Image1->setPicture(Pictures::books(QSize(361, 320)));
    Image1->setAttribute(Qt::WA_NoMousePropagation);
    // The same filter serves both widgets; eventFilter() tells them apart by the watched object.
    Image1->installEventFilter(this);

    StatusBar1 = new TStatusBar({650, 200, 150, 25}, this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    setStatusBar(StatusBar1);
    // The hint target keeps a pointer to this window, so it must be cleared before the window
    // goes; the destructor does so.
    StatusHint::setTarget([this](const QString& text) { StatusBar1->setPanelText(0, text); });

    FontDialog1 = new QFontDialog(this);
    FontDialog1->setObjectName(QStringLiteral("FontDialog1"));
    ColorDialog1 = new QColorDialog(this);
    ColorDialog1->setObjectName(QStringLiteral("ColorDialog1"));

    buildMenus();

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    onSignal(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // The first timeout comes a second after the start, so the date, weekday and time panels are
    // empty until then.
    Timer1->start();

    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* now) { focusMoved(now); });

    resize(828, 484);  // the design size, until the window is fitted to the screen
    fitToWorkArea();
}

// Hints shown by windows that outlive this one must not reach the destroyed status bar.
TForm1::~TForm1() { StatusHint::setTarget({}); }

void TForm1::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("MainMenu1"));
    // Sub-menus by the name of their row, filled as the table is walked. value() gives a null
    // pointer for a name not yet inserted, and the call on it would crash.
    QHash<QByteArray, QMenu*> menus;
    for (const MenuItem& m : MainMenu1) {
        const QString caption = QString::fromUtf8(m.caption);
        const auto click = m.click;
        if (m.under) {
            QAction* a = menus.value(m.under)->addAction(caption);
            a->setObjectName(QLatin1String(m.name));
            onSignal(a, &QAction::triggered, this, [this, click] { (this->*click)(); });
        } else if (hasItemsUnder(m.name)) {
            // A menu-bar item writes its hint when its sub-menu opens.
            QMenu* sub = bar->addMenu(caption);
            sub->setObjectName(QLatin1String(m.name));
            // The action that stands for the sub-menu on the bar gets the same name, so a search
            // for either object type finds it.
            sub->menuAction()->setObjectName(QLatin1String(m.name));
            onSignal(sub, &QMenu::aboutToShow, this, [this, click] { (this->*click)(); });
            menus.insert(m.name, sub);
        } else {
            QAction* a = bar->addAction(caption);
            a->setObjectName(QLatin1String(m.name));
            onSignal(a, &QAction::triggered, this, [this, click] { (this->*click)(); });
        }
    }

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // The leading :: picks the table; inside the class the plain name means the member menu just
    // created.
    for (const MenuItem& m : ::PopupMenu1) {
        QAction* a = PopupMenu1->addAction(QString::fromUtf8(m.caption));
        a->setObjectName(QLatin1String(m.name));
        const auto click = m.click;
        onSignal(a, &QAction::triggered, this, [this, click] { (this->*click)(); });
    }
}

// --- menu handlers ----------------------------------------------------------

void TForm1::MenuBarClick() { StatusHint::show(QStringLiteral("Выбирите нужный пункт меню  ")); }

void TForm1::N28Click()
{
    StatusHint::show(QStringLiteral("Книжный фонд "));
    Form19->ShowModal();
}

void TForm1::N29Click()
{
    StatusHint::show(QStringLiteral("Читательские карточки"));
    Form20->ShowModal();
}

void TForm1::N7Click()
{
    StatusHint::show(QStringLiteral("Справочники "));
    // The grids are made visible before each opening, so one hidden earlier does not stay hidden
    // here.
    for (DBGrid* g : {Form21->DBGrid1, Form21->DBGrid2, Form21->DBGrid3}) g->setVisible(true);
    Form21->ShowModal();
}

// The librarian names the backup file; an empty name is a cancelled dialog.
std::function<QString(QWidget*, const QString&)> TForm1::chooseBackupFile =
    [](QWidget* parent, const QString& suggested) {
        return QFileDialog::getSaveFileName(parent, QStringLiteral("Резервная копия базы"), suggested,
                                            QStringLiteral("База данных Фолиарий (*.sqlite);;Все файлы (*)"));
    };

void TForm1::N30Click()
{
    StatusHint::show(QStringLiteral("Резервная копия базы данных в файл  "));
    // The suggestion is a full path in the home directory; the function is a replaceable static
    // member, so the handler does not depend on a dialog being shown.
    const QString file = chooseBackupFile(this, QDir::home().filePath(Backup::suggestedName()));
    if (file.isEmpty()) return;
    // The success message comes after the write, so an exception from write() leaves it unsaid.
    Backup::write(*DM->ADOConnection1, file);
    Msg::plain(QStringLiteral("Резервная копия базы записана в файл %1").arg(QFileInfo(file).absoluteFilePath()));
}

void TForm1::N24Click()
{
    StatusHint::show(QStringLiteral("Вывдача книг читателям  "));
    Form15->ShowModal();
}

void TForm1::N6Click()
{
    StatusHint::show(QStringLiteral("Возврат книг от читателя"));
    Form13->ShowModal();
}

void TForm1::N31Click()
{
    StatusHint::show(QStringLiteral("Инвентаризация: сверка полок с инвентарной книгой"));
    Form26->ShowModal();
}

void TForm1::N33Click()
{
    StatusHint::show(QStringLiteral("Брони: очередь читателей на выданные книги"));
    Form31->ShowModal();
}

void TForm1::N19Click()
{
    StatusHint::show(QStringLiteral("Поиск книг "));
    Form11->ShowModal();
}

void TForm1::N20Click()
{
    StatusHint::show(QStringLiteral("Поиск читателей  "));
    Form12->ShowModal();
}

void TForm1::N2Click()
{
    StatusHint::show(QStringLiteral("Отчёт1  "));
    Form22->ShowModal();
}

void TForm1::N3Click()
{
    StatusHint::show(QStringLiteral("Отчёт 2  "));
    Form23->ShowModal();
}

void TForm1::N4Click()
{
    StatusHint::show(QStringLiteral("Отчёт3  "));
    Form6->ShowModal();
}

void TForm1::N32Click()
{
    StatusHint::show(QStringLiteral("Статистика библиотеки за период  "));
    Form29->ShowModal();
}

void TForm1::N21Click()
{
    StatusHint::show(QStringLiteral("Ссылка на справочный HTML документ  "));
    // Whether the desktop could open the document is not looked at.
    QDesktopServices::openUrl(QUrl::fromLocalFile(helpDocument()));
}

void TForm1::N22Click()
{
    StatusHint::show(QStringLiteral("Информация о авторе этого программного продукта  "));
    Form14->ShowModal();
}

void TForm1::N10Click()
{
    FontDialog1->setCurrentFont(chosenFont_);
    if (FontDialog1->exec() != QDialog::Accepted) return;
    // Remembered so that the next opening of the dialog starts from it; until a first choice it is
    // the 11-pixel font set in the constructor.
    chosenFont_ = FontDialog1->selectedFont();
    // All four labels take the chosen face and size alike, so the 64-pixel title and the 21-pixel
    // lines become equal in size.
    for (QLabel* l : {Label1, Label2, Label3, Label4}) {
        l->setFont(chosenFont_);
        l->adjustSize();
    }
}

void TForm1::N12Click()
{
    // The dialog starts from the colour last chosen (at first the button face).
    ColorDialog1->setCurrentColor(Client->palette().color(QPalette::Window));
    if (ColorDialog1->exec() != QDialog::Accepted) return;
    // Only the Window colour is changed on a copy of the palette; the other colours stay as they
    // were.
    QPalette pal = Client->palette();
    pal.setColor(QPalette::Window, ColorDialog1->selectedColor());
    Client->setPalette(pal);
}

// Goes through closeEvent(), so leaving by the menu asks about unsaved changes just as the
// window's close button does.
void TForm1::N9Click() { close(); }

// --- window events ----------------------------------------------------------

void TForm1::FormActivate()
{
    // A splash window already closed stays closed.
    if (Form18 && Form18->isVisible()) Form18->showMinimized();
}

void TForm1::FormClose()
{
    // FormActivate() only minimizes the splash window. Left open, it would still count as a
    // window, and Qt by default quits when the last one is closed.
    if (Form18) Form18->close();
}

void TForm1::FormMouseMove() { StatusHint::show(QStringLiteral("Воспользуйтесь меню для работы с программой  ")); }

void TForm1::FormMouseDown() { StatusHint::show(QStringLiteral("Воспользуйтесь меню для работы с программой  ")); }

void TForm1::Timer1Timer()
{
    // Date and weekday are rewritten on each tick as well as the time, so they follow midnight
    // within about a second.
    const QLocale loc = Text::locale();
    const QString date = loc.toString(QDate::currentDate(), QStringLiteral("dd MMMM yyyy "));
    StatusBar1->setPanelText(1, date + QStringLiteral("г"));
    const QString weekday = loc.toString(QDate::currentDate(), QStringLiteral("dddd "));
    StatusBar1->setPanelText(2, weekday);
    const QString time = loc.toString(QTime::currentTime(), QLocale::ShortFormat) + u' ';
    StatusBar1->setPanelText(3, time);
    qCDebug(lcClock).noquote() << date;
    qCDebug(lcClock).noquote() << weekday;
    qCDebug(lcClock).noquote() << time;
}

// With the picture where the constructor puts it, x 352 to 712 and y 56 to 375, a drop at (400,
// 100) is refused and one at (20, 300) is taken.
bool TForm1::FormDragOver(const QPoint& clientPoint) const
{
    // Labels and the picture take no drops; the status bar is not part of the surface.
    return Client->rect().contains(clientPoint) && !Client->childAt(clientPoint);
}

// The picture's top left corner lands on the drop point, wherever on the picture the drag began.
void TForm1::FormDragDrop(const QPoint& clientPoint) { Image1->move(clientPoint); }

void TForm1::startDrag(QWidget* source)
{
    // Qt deletes the drag object itself once the drag is over, and the drag owns its mime data, so
    // neither is deleted here.
    auto* drag = new QDrag(source);
    auto* mime = new QMimeData;
    mime->setData(DragFormat, source->objectName().toUtf8());
    drag->setMimeData(mime);
    // Only the picture is dragged under the hand cursor; a drag of the free area keeps the
    // system's.
    if (source == Image1) drag->setDragCursor(Pictures::hand(), Qt::MoveAction);
    // exec() returns only when the drag ends; in the meantime the drag events come back into
    // eventFilter().
    drag->exec(Qt::MoveAction);
}

bool TForm1::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Image1) {
        // Only the left press is used up; other events return false and go on to the picture
        // itself.
        if (e->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
            startDrag(Image1);
            return true;
        }
        return false;
    }
    if (watched != Client) return false;
    switch (e->type()) {
    case QEvent::DragEnter:
        // Taken everywhere on the surface; the moves that follow at once decide.
        static_cast<QDragEnterEvent*>(e)->acceptProposedAction();
        // A widget that does not accept the enter event gets no move or drop events, so refusing
        // here would shut out the free spots too.
        return true;
    case QEvent::DragMove: {
        auto* d = static_cast<QDragMoveEvent*>(e);
        if (FormDragOver(d->position().toPoint()))
            d->acceptProposedAction();
        else
            d->ignore();
        return true;
    }
    case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(e);
        const QPoint p = d->position().toPoint();
        // The drop point is tested on its own, as for the moves, so the picture never lands on a
        // label or on itself.
        if (!FormDragOver(p)) {
            d->ignore();
            return true;
        }
        guarded([&] { FormDragDrop(p); });
        d->acceptProposedAction();
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        // A left press starts a drag and writes no hint; the other buttons go to FormMouseDown().
        if (m->button() == Qt::LeftButton) {
            startDrag(Client);
            return true;
        }
        guarded([this] { FormMouseDown(); });
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() != Qt::RightButton) return false;
        // The menu needs screen coordinates, not those of Client. popup() returns at once and the
        // chosen action arrives later through its signal.
        PopupMenu1->popup(m->globalPosition().toPoint());
        return true;
    }
    default: return false;
    }
}

// A change typed into a list and not yet written is not lost at the end:
// the librarian saves it, drops it or stays in the program.
bool TForm1::pendingChangesSettled()
{
    // Everything pending is gathered first, so one question covers all windows. A query is found
    // only if it is a descendant of one of the windows in AllForms().
    QList<Query*> pending;
    for (QWidget* window : AllForms())
        for (Query* q : window->findChildren<Query*>())
            if (q->Unsaved()) pending << q;
    if (pending.isEmpty()) return true;
    const Msg::Button answer = Msg::show({Msg::Icon::Question, Msg::AppTitle, QStringLiteral("Сохранить изменения?"),
                                          {Msg::Button::Yes, Msg::Button::No, Msg::Button::Cancel}});
    // Nothing has been written or dropped yet, so the librarian returns to the lists as they were.
    if (answer == Msg::Button::Cancel) return false;
    // Queries are settled one by one. If the second of three cannot be posted, the first stays
    // written, the second and third stay pending, and false keeps the program open.
    for (Query* q : pending) {
        if (answer == Msg::Button::No) q->Cancel();
        else if (!guarded([q] { q->Post(); })) return false;  // the change stays pending
    }
    return true;
}

void TForm1::closeEvent(QCloseEvent* e)
{
    if (!pendingChangesSettled()) {
        e->ignore();
        return;
    }
    // The result of guarded() is not looked at: a failure while closing the splash window does not
    // keep this window open.
    guarded([this] { FormClose(); });
    e->accept();
}

// --- activation and size ----------------------------------------------------

void TForm1::focusMoved(QWindow* now)
{
    // Returning here leaves focusWasOnSplash_ as it was, so going from the splash window to
    // another program and then to this window still counts as coming from the splash.
    if (!now) return;  // the program lost the focus to another one
    // The old value is taken before the next line overwrites it. Splash, then main window gives
    // true and calls FormActivate(); main window, a dialog, main window gives false and does not.
    const bool fromSplash = focusWasOnSplash_;
    focusWasOnSplash_ = Form18 && now == Form18->windowHandle();
    // Activated from the splash window, not when a box or window opened from
    // here closes.
    if (now == windowHandle() && fromSplash) guarded([this] { FormActivate(); });
}

QMargins TForm1::frameMargins() const
{
    // Thickness of the frame on each side: a frame starting at (99, 100) around contents at (100,
    // 130) gives left 1 and top 30. While no frame is known the margins are zero.
    const QRect f = frameGeometry(), g = geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

void TForm1::fitToWorkArea()
{
    QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!s) return;
    const QRect area = s->availableGeometry();
    // Stored before the size and position change, because move() can bring moveEvent() in at once;
    // it then finds equal margins and does not fit again.
    fittedMargins_ = frameMargins();
    // The size set is that of the contents, so the frame is taken off: a work area of 1920 by 1040
    // with margins 1, 30, 1, 1 gives 1918 by 1009. Being fixed, it cannot be changed by dragging
    // the border.
    setFixedSize(area.size().shrunkBy(fittedMargins_));
    move(area.topLeft());
}

void TForm1::showEvent(QShowEvent* e)
{
    // Repeated at each showing, since the work area may have changed after the constructor
    // measured it.
    fitToWorkArea();
    QMainWindow::showEvent(e);
}

void TForm1::moveEvent(QMoveEvent* e)
{
    QMainWindow::moveEvent(e);
    // The window manager's frame becomes known only after the window is shown.
    if (isVisible() && frameMargins() != fittedMargins_) fitToWorkArea();
}
