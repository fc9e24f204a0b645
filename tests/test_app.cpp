// The application shell as the librarian meets it: the splash window and its
// button, the main window's menus, status hints, clock, drag and drop, font
// and colour settings, help document, About window and the way out.
#include "BarWatch.h"
#include "Fixture.h"
#include "app/Menu1.h"
#include "app/Pictures.h"
#include "app/SpravkAvt14.h"
#include "app/Zastavka.h"
#include "books/RedaktK7.h"
#include "controls/Events.h"
#include "data/Connection.h"
#include "data/Query.h"
#include "data/Schema.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDir>
#include <QFontDialog>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

namespace {

// The two spaces at the end belong to the text, since the panel is compared exactly.
const QString FreeAreaHint = QStringLiteral("Воспользуйтесь меню для работы с программой  ");

// Runs fn on the next modal widget that appears (a box or dialog the code
// under test opens and waits for).
void onNextModal(std::function<void(QWidget*)> fn)
{
    // On the heap because this function returns at once and the timer fires later, inside the loop
    // that the dialog runs. The call must therefore come before the code that opens the dialog,
    // which blocks until fn closes it.
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, fn] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) return;
        // Stopped before fn runs, so that an event loop inside fn cannot bring a second call.
        // Deletion is put off because this lambda is still running on the timer's own signal.
        poll->stop();
        poll->deleteLater();
        fn(w);
    });
    poll->start();
}

// Finds the action by object name among all descendants of the main window, popup menu items
// included. The result is null for an unknown name, and callers use it unchecked.
QAction* action(const char* name) { return Form1->findChild<QAction*>(QLatin1String(name)); }

// The main window shown by the splash button, as the librarian opens it.
void showMainWindow()
{
    if (!Form18->isVisible()) Form18->show();
    // Calls the button's handler directly, so the splash needs neither focus nor an unminimised
    // window for this.
    Form18->SpeedButton1Click();
    QVERIFY(QTest::qWaitForWindowActive(Form1));
}

// Drags over w to a point of w and drops there; true when w took the drop.
bool dropOn(QWidget* w, QPoint at)
{
    // The three events only point at this data, so it has to live until the last has been handled.
    // sendEvent handles each before it returns, which makes a local object enough.
    QMimeData data;
    data.setText(QStringLiteral("книга"));
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(w, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(w, &move);
    // A refused move ends the drag here without a drop event, as a real drag over a refusing
    // control would. The answer to the enter event is not looked at.
    if (!move.isAccepted()) return false;
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(w, &drop);
    return drop.isAccepted();
}

// A drop at a point of a window, delivered as the windowing system delivers
// it: to the innermost control under the point that takes drops, or its
// nearest parent that does.
bool dropAt(QWidget* window, QPoint at)
{
    QWidget* w = window->childAt(at);
    // childAt gives null where no child lies under the point, and the window itself is then the
    // start. The climb ends at the window, so a point where nothing takes drops gives false.
    if (!w) w = window;
    while (w && !w->acceptDrops()) w = w->isWindow() ? nullptr : w->parentWidget();
    // The point is given in the window's coordinates and is turned into those of the control that
    // gets the events.
    return w && dropOn(w, w->mapFrom(window, at));
}

// Centred: the same point to within the frame's width.
bool near(QPoint a, QPoint b) { return (a - b).manhattanLength() <= 8; }

} // namespace

// Takes the desktop's "open this document" requests instead of a real program.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // QDesktopServices calls this slot by the name given in initTestCase, so renaming it means
    // changing that text as well.
    void open(const QUrl& url) { urls << url; }
};

// The tests share one set of windows and one database, built in initTestCase, and Qt Test runs the
// slots in the order they are declared. Some depend on that order: the first two need windows
// nobody has used and a clock that has not ticked, the font test needs untouched labels, and the
// last one closes the program's windows.
class TestApp : public QObject {
    Q_OBJECT
    std::unique_ptr<StartedForms> forms;
    UrlRecorder desktop;

private slots:
    void initTestCase()
    {
        // Registered before the windows exist, so that no file link can reach a real program.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &desktop, "open");
        forms = std::make_unique<StartedForms>();
    }

    void cleanupTestCase()
    {
        // The windows go first, while the recorder is still registered; the handler is then
        // removed because desktop dies with this test object.
        forms.reset();
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    }

    void startupShowsOnlyTheSplashWindow()
    {
        QVERIFY(Form18->isVisible());
        QCOMPARE(Form18->windowTitle(), QStringLiteral("Фолиарий"));
        QVERIFY(!Form1->isVisible());
        QVERIFY(!Form14->isVisible());
        // The available area leaves out panels and task bars, so the centre meant is that of the
        // work area, not of the whole screen.
        const QRect area = Form18->screen()->availableGeometry();
        QVERIFY(near(Form18->frameGeometry().center(), area.center()));
        QVERIFY(!(Form18->windowFlags() & Qt::WindowCloseButtonHint));
    }

    void clockIsEmptyUntilTheFirstTickThenShowsDateWeekdayAndTime()
    {
        // Panel 0 holds the hint, and panels 1 to 3 hold date, weekday and time. No event loop has
        // run long enough for a tick yet, which is why this test stands so early.
        for (int panel = 1; panel <= 3; ++panel) QCOMPARE(Form1->StatusBar1->panelText(panel), QString());
        QTRY_VERIFY(!Form1->StatusBar1->panelText(3).isEmpty());

        // Russian names: the month as it stands after a day number.
        static const char* months[] = {"января", "февраля", "марта",    "апреля",  "мая",    "июня",
                                       "июля",   "августа", "сентября", "октября", "ноября", "декабря"};
        static const char* weekdays[] = {"понедельник", "вторник", "среда",      "четверг",
                                         "пятница",     "суббота", "воскресенье"};
        // The day is padded to two digits: 5 March 2024 gives "05 марта 2024 г". Months count from
        // 1 and the array from 0, hence the minus one.
        const auto expectDate = [](const QDate& d) {
            return QStringLiteral("%1 %2 %3 г")
                .arg(d.day(), 2, 10, QLatin1Char('0'))
                .arg(QString::fromUtf8(months[d.month() - 1]))
                .arg(d.year());
        };
        // Today's date is taken both before and after the panels are read, and either may match,
        // so midnight passing between the two does not fail the test.
        const QDate before = QDate::currentDate();
        const QString date = Form1->StatusBar1->panelText(1), weekday = Form1->StatusBar1->panelText(2),
                      time = Form1->StatusBar1->panelText(3);
        const QDate after = QDate::currentDate();
        QVERIFY2(date == expectDate(before) || date == expectDate(after), qPrintable(date));
        // dayOfWeek() is 1 for Monday, which is index 0 here. The panel's text ends with a space.
        QVERIFY2(weekday == QString::fromUtf8(weekdays[before.dayOfWeek() - 1]) + u' '
                     || weekday == QString::fromUtf8(weekdays[after.dayOfWeek() - 1]) + u' ',
                 qPrintable(weekday));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d{2} $")).match(time).hasMatch(), qPrintable(time));
    }

    void clockTextsGoToTheLogOnlyWhenAskedFor()
    {
        QVERIFY(!lcClock().isDebugEnabled());

        // Static because a message handler is a plain function pointer: the lambda below cannot
        // capture anything, yet it can reach a static variable.
        static QStringList logged;
        logged.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("foliarii.clock.debug=true"));
        const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& c, const QString& m) {
            if (QByteArray(c.category) == "foliarii.clock") logged << m;
        });
        // One tick, called directly. No event loop runs while the handler is installed, so the
        // timer cannot add a tick of its own and exactly three lines are expected.
        Form1->Timer1Timer();
        // The handler and the filter rules are put back before the checks, because a failing
        // QCOMPARE leaves the function at once and would let them affect later tests.
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());

        // Date, weekday, time, in that order; the date without the letter "г".
        QCOMPARE(logged.size(), 3);
        QCOMPARE(logged[0] + QStringLiteral("г"), Form1->StatusBar1->panelText(1));
        QCOMPARE(logged[1], Form1->StatusBar1->panelText(2));
        QCOMPARE(logged[2], Form1->StatusBar1->panelText(3));
    }

    void splashButtonShowsTheOneMainWindowFillingTheWorkArea()
    {
        const auto mainWindows = [] {
            int n = 0;
            // Adds 1 for a visible TForm1 and 0 for other windows, so a second main window made by
            // a second click would be counted.
            for (QWidget* w : QApplication::topLevelWidgets()) n += qobject_cast<TForm1*>(w) && w->isVisible();
            return n;
        };
        // The splash must be the active window first: the minimising checked below belongs to the
        // step from the splash to the main window.
        Form18->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form18));
        QTest::mouseClick(Form18->SpeedButton1, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QCOMPARE(Form1->frameGeometry(), Form1->screen()->availableGeometry());
        // Retried, because the minimising may come after the main window has become active.
        QTRY_VERIFY(Form18->isMinimized());
        QCOMPARE(Form18->SpeedButton1->cursor().shape(), Qt::PointingHandCursor);

        // Again with the main window already shown: the same window comes to the front.
        Form18->showNormal();
        Form18->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form18));
        QTest::mouseClick(Form18->SpeedButton1, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QCOMPARE(mainWindows(), 1);
        QTRY_VERIFY(Form18->isMinimized());
    }

    // The splash window is minimised when the main window is reached from it,
    // not when a box or window opened from the main window closes.
    void closingABoxOrWindowOpenedFromTheMainWindowLeavesTheSplashAlone()
    {
        showMainWindow();
        Form18->showNormal();  // restored by the user, the main window still active
        QVERIFY(QApplication::activeWindow() == Form1);

        const auto returnToMainWindow = [] {
            // The activation is asked for when the closed window did not hand it back by itself.
            if (QApplication::activeWindow() != Form1) Form1->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(Form1));
            // Gives late activation events time to arrive. Without the wait, the check that the
            // splash is not minimised could pass merely because it came too early.
            QTest::qWait(50);
        };

        // No BoxRecorder is alive here, so Msg::plain opens a real box and waits in it; the poll
        // set up beforehand closes it.
        onNextModal([](QWidget* w) { w->close(); });
        Msg::plain(QStringLiteral("Сообщение"));
        returnToMainWindow();
        QVERIFY(!Form18->isMinimized());

        onNextModal([](QWidget* w) { QCOMPARE(w, Form14); w->close(); });
        action("N22")->trigger();
        returnToMainWindow();
        QVERIFY(!Form18->isMinimized());

        // The dialog is rejected, so the labels keep the fonts that the font test later expects to
        // find.
        onNextModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
        action("N10")->trigger();
        returnToMainWindow();
        QVERIFY(!Form18->isMinimized());

        // Moving from the splash window to the main window minimises it.
        Form18->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form18));
        Form1->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1));
        QTRY_VERIFY(Form18->isMinimized());
    }

    void menuItemsWriteTheirStatusHint_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("hint");
        const QString choose = QStringLiteral("Выбирите нужный пункт меню  ");
        // A null hint stands for the general text in choose. Thus N27, a menu that opens a
        // sub-menu, expects choose, while N28 inside it expects its own text. The hints are
        // compared exactly, with their trailing spaces.
        const struct {
            const char* item;
            const char* hint;
        } rows[] = {
            // the main menu, in menu order
            {"N27", nullptr}, {"N28", "Книжный фонд "}, {"N29", "Читательские карточки"}, {"N7", "Справочники "},
            {"N23", nullptr}, {"N24", "Вывдача книг читателям  "}, {"N6", "Возврат книг от читателя"},
            {"N31", "Инвентаризация: сверка полок с инвентарной книгой"},
            {"N33", "Брони: очередь читателей на выданные книги"},
            {"N5", nullptr}, {"N19", "Поиск книг "}, {"N20", "Поиск читателей  "},
            {"N1", nullptr}, {"N2", "Отчёт1  "}, {"N3", "Отчёт 2  "}, {"N4", "Отчёт3  "},
            {"N32", "Статистика библиотеки за период  "},
            {"N8", nullptr}, {"N21", "Ссылка на справочный HTML документ  "},
            {"N22", "Информация о авторе этого программного продукта  "},
            // the popup menu
            {"N11", "Книжный фонд "}, {"N12_1", "Читательские карточки"}, {"N13_1", "Вывдача книг читателям  "},
            {"N14_1", "Возврат книг от читателя"}, {"N15_1", "Поиск книг "},
        };
        for (const auto& r : rows)
            QTest::newRow(r.item) << QString::fromLatin1(r.item) << (r.hint ? QString::fromUtf8(r.hint) : choose);
    }

    void menuItemsWriteTheirStatusHint()
    {
        QFETCH(QString, item);
        QFETCH(QString, hint);
        // Replaces the modal loop, so an item that opens a modal window returns from trigger()
        // instead of waiting for a user.
        ModalRecorder modal;
        // Overwrites the hint left by the row before. Several rows share a text, and an item that
        // wrote nothing would otherwise pass on the old one.
        StatusHint::show(QStringLiteral("прежняя подсказка"));
        // The names of the menu-bar items belong to QMenu objects, whose hint comes with opening;
        // the other names are found as actions and triggered.
        if (auto* sub = Form1->menuBar()->findChild<QMenu*>(item)) {
            sub->popup(QPoint(10, 10));  // a menu-bar item: its sub-menu opens
            sub->hide();
        } else {
            QAction* a = Form1->findChild<QAction*>(item);
            QVERIFY2(a, qPrintable(item));
            a->trigger();
        }
        QCOMPARE(Form1->StatusBar1->panelText(0), hint);
    }

    void menusHoldTheirItemsInOrder()
    {
        // Each menu becomes one line of name=text pairs with its own title first, so an item
        // added, renamed or moved makes the comparison fail. The expected list has to change
        // together with the menus.
        QStringList bar;
        for (QAction* a : Form1->menuBar()->actions()) {
            QStringList entry{a->objectName() + u'=' + a->text()};
            if (a->menu())
                for (QAction* s : a->menu()->actions()) entry << s->objectName() + u'=' + s->text();
            bar << entry.join(u'|');
        }
        QCOMPARE(bar, (QStringList{
                          QStringLiteral("N27=Файл|N28=Книги|N29=Читатели|N7=Справочники|N30=Резервная копия базы…"),
                          QStringLiteral("N23=Книгооборот|N24=Выдача книг|N6=Возврат книг|N31=Инвентаризация|N33=Брони"),
                          QStringLiteral("N5=Поиск|N19=Книг|N20=Читателей"),
                          QStringLiteral("N1=Отчёты|N2=Выдача книг на дату|N3=Список литературы находящейся на "
                                         "руках у читателей|N4=Выдача информации на читателя|N32=Статистика"),
                          QStringLiteral("N8=Справка|N21=Помощь|N22=О авторе|N10=Настройка"),
                          QStringLiteral("N9=Выход"),
                      }));
        QStringList popup;
        for (QAction* a : Form1->PopupMenu1->actions()) popup << a->objectName() + u'=' + a->text();
        QCOMPARE(popup, (QStringList{"N11=Книги", "N12_1=Читатели", "N13_1=Выдача книг", "N14_1=Возврат книг",
                                     "N15_1=Поиск", "N12=Настройка фона"}));
    }

    void hintStaysAfterTheWindowItOpenedCloses()
    {
        showMainWindow();
        // Closes the window from inside the hook, as its user would, to show that the closing does
        // not replace the hint.
        ModalRecorder modal([](TFormBase* f) {
            f->Close();
            return 0;
        });
        action("N22")->trigger();
        QCOMPARE(modal.shown, QList<TFormBase*>{Form14});
        QCOMPARE(Form1->StatusBar1->panelText(0), QStringLiteral("Информация о авторе этого программного продукта  "));

        // Moving over a label, the picture or the status bar keeps it; the free area replaces it.
        QTest::mouseMove(Form1->Label3, QPoint(5, 5));
        QTest::mouseMove(Form1->Image1, QPoint(100, 100));
        QTest::mouseMove(Form1->StatusBar1, QPoint(700, 5));
        QCOMPARE(Form1->StatusBar1->panelText(0), QStringLiteral("Информация о авторе этого программного продукта  "));
        QTest::mouseMove(Form1->Client, QPoint(100, 400));
        // Retried because the hint may be written only on a later turn of the event loop.
        QTRY_COMPARE(Form1->StatusBar1->panelText(0), FreeAreaHint);
    }

    void rightButtonWritesTheHintAndOpensThePopupMenuOnRelease()
    {
        showMainWindow();
        StatusHint::show(QStringLiteral("прежняя подсказка"));
        // Press and release are sent apart, so the state between them can be checked: the hint is
        // already written, but the menu is not yet open.
        QTest::mousePress(Form1->Client, Qt::RightButton, {}, QPoint(100, 400));
        QCOMPARE(Form1->StatusBar1->panelText(0), FreeAreaHint);
        QVERIFY(!Form1->PopupMenu1->isVisible());
        QTest::mouseRelease(Form1->Client, Qt::RightButton, {}, QPoint(100, 400));
        QVERIFY(Form1->PopupMenu1->isVisible());
        // An open popup takes the mouse input of the application, so it is closed before the next
        // click.
        Form1->PopupMenu1->hide();

        StatusHint::show(QStringLiteral("прежняя подсказка"));
        // The middle button writes the hint as the right one does, but opens no menu.
        QTest::mouseClick(Form1->Client, Qt::MiddleButton, {}, QPoint(120, 420));
        QCOMPARE(Form1->StatusBar1->panelText(0), FreeAreaHint);
        QVERIFY(!Form1->PopupMenu1->isVisible());

        // Not on a label or the picture: they are not the free area.
        StatusHint::show(QStringLiteral("прежняя подсказка"));
        // The casts give both pointers the same type, which a braced list in a range-for needs.
        for (QWidget* w : {static_cast<QWidget*>(Form1->Label1), static_cast<QWidget*>(Form1->Image1)}) {
            QTest::mouseClick(w, Qt::RightButton, {}, QPoint(5, 5));
            QCOMPARE(Form1->StatusBar1->panelText(0), QStringLiteral("прежняя подсказка"));
            QVERIFY(!Form1->PopupMenu1->isVisible());
        }
    }

    void dropMovesThePictureToTheDropPoint_data()
    {
        // Only the rows dropped on Client move the picture; the others name controls where the
        // drop must be refused and the picture stay.
        QTest::addColumn<QString>("onto");
        QTest::addColumn<QPoint>("at");  // in the control's coordinates
        QTest::addColumn<bool>("moves");
        QTest::newRow("free area") << "Client" << QPoint(60, 300) << true;
        QTest::newRow("free area, right of the picture") << "Client" << QPoint(740, 20) << true;
        QTest::newRow("a label") << "Label2" << QPoint(10, 8) << false;
        QTest::newRow("the picture itself") << "Image1" << QPoint(30, 30) << false;
        QTest::newRow("the status bar") << "StatusBar1" << QPoint(100, 5) << false;
    }

    void dropMovesThePictureToTheDropPoint()
    {
        QFETCH(QString, onto);
        QFETCH(QPoint, at);
        QFETCH(bool, moves);
        showMainWindow();
        // A fixed start, since an earlier row may have moved the picture. It is also the position
        // expected when the drop is refused.
        Form1->Image1->move(352, 56);
        QWidget* target = Form1->findChild<QWidget*>(onto);
        QVERIFY(target);
        // dropAt wants a point of the window, so the control's point is mapped up to Form1 first.
        QCOMPARE(dropAt(Form1, target->mapTo(Form1, at)), moves);
        // The picture's place is compared in Client's coordinates: a drop at (60, 300) on Client
        // puts its corner at exactly (60, 300), while a refused drop leaves (352, 56).
        QCOMPARE(Form1->Image1->pos(), moves ? target->mapTo(Form1->Client, at) : QPoint(352, 56));
    }

    void leftPressOnTheFreeAreaOrPictureStartsADragNotAHint()
    {
        showMainWindow();
        StatusHint::show(QStringLiteral("прежняя подсказка"));
        // The same point where the right and middle buttons write the free-area hint; with the
        // left button the old hint must survive both the press and the release.
        QTest::mousePress(Form1->Client, Qt::LeftButton, {}, QPoint(100, 400));
        QTest::mouseRelease(Form1->Client, Qt::LeftButton, {}, QPoint(100, 400));
        QTest::mousePress(Form1->Image1, Qt::LeftButton, {}, QPoint(30, 30));
        QTest::mouseRelease(Form1->Image1, Qt::LeftButton, {}, QPoint(30, 30));
        QCOMPARE(Form1->StatusBar1->panelText(0), QStringLiteral("прежняя подсказка"));
    }

    void dropOnTheSplashWindowMovesItToTheDropPointsClientCoordinates_data()
    {
        // The points are in the splash window's coordinates and were chosen to lie on the named
        // controls.
        QTest::addColumn<QString>("onto");
        QTest::addColumn<QPoint>("at");
        QTest::newRow("picture") << "Image1" << QPoint(100, 50);
        QTest::newRow("credit line") << "Label1" << QPoint(20, 12);
        QTest::newRow("button") << "SpeedButton1" << QPoint(460, 230);
    }

    void dropOnTheSplashWindowMovesItToTheDropPointsClientCoordinates()
    {
        QFETCH(QString, onto);
        QFETCH(QPoint, at);
        // Earlier tests may leave the splash minimised, so it is restored before it is moved.
        Form18->showNormal();
        Form18->move(250, 180);
        QWidget* under = Form18->childAt(at);
        QVERIFY(under);
        // Proves that the point really hits the control the row names. A change of layout fails
        // here rather than quietly testing another control.
        QCOMPARE(under->objectName(), onto);
        QVERIFY(dropAt(Form18, at));
        // The drop's client coordinates are used as the new screen position, without adding the
        // old one: dropping at (100, 50) in a window at (250, 180) moves it to (100, 50), not to
        // (350, 230).
        QCOMPARE(Form18->pos(), at);
    }

    void fontSettingChangesAllFourLabelsOrNothing()
    {
        showMainWindow();
        const QList<QLabel*> labels{Form1->Label1, Form1->Label2, Form1->Label3, Form1->Label4};
        const auto fonts = [&] {
            QList<QFont> f;
            for (QLabel* l : labels) f << l->font();
            return f;
        };
        const QList<QFont> before = fonts();
        // The fonts the labels start with. This holds only as long as no earlier test accepts a
        // font.
        QCOMPARE(before[0].pixelSize(), 64);
        QCOMPARE(before[1].pixelSize(), 21);
        StatusHint::show(QStringLiteral("прежняя подсказка"));

        // Cancel, after picking another font in the dialog: nothing changes.
        QFont initial;
        // Capturing locals by reference is sound here because trigger() below does not return
        // until the dialog has closed.
        onNextModal([&](QWidget* w) {
            auto* d = qobject_cast<QFontDialog*>(w);
            initial = d->currentFont();
            d->setCurrentFont(QFont(QStringLiteral("DejaVu Serif"), 20));
            d->reject();
        });
        action("N10")->trigger();
        QCOMPARE(fonts(), before);
        // QFontInfo describes the font really used, so the check holds even when the family asked
        // for is replaced by another.
        QCOMPARE(QFontInfo(initial).pixelSize(), 11);  // Tahoma or what stands for it here
        QCOMPARE(Form1->StatusBar1->panelText(0), QStringLiteral("прежняя подсказка"));

        // Confirm: all four labels get the chosen font and fit their text.
        onNextModal([](QWidget* w) {
            auto* d = qobject_cast<QFontDialog*>(w);
            d->setCurrentFont(QFont(QStringLiteral("DejaVu Serif"), 14));
            d->accept();
        });
        action("N10")->trigger();
        for (QLabel* l : labels) {
            QCOMPARE(l->font().family(), QStringLiteral("DejaVu Serif"));
            QCOMPARE(l->font().pointSize(), 14);
            // A larger font in a label of the old size would be cut off, so the labels must be
            // resized along with the font.
            QCOMPARE(l->size(), l->sizeHint());
        }

        // The dialog opens on the last choice; cancelling it keeps that choice.
        QFont reopened;
        // This dialog is opened only to read its starting font and is then rejected, which must
        // not bring back the fonts from before the choice.
        onNextModal([&](QWidget* w) {
            auto* d = qobject_cast<QFontDialog*>(w);
            reopened = d->currentFont();
            d->reject();
        });
        action("N10")->trigger();
        QCOMPARE(reopened.family(), QStringLiteral("DejaVu Serif"));
        QCOMPARE(reopened.pointSize(), 14);
        QCOMPARE(Form1->Label4->font().family(), QStringLiteral("DejaVu Serif"));
    }

    void backgroundSettingColoursTheWindowBehindTheLabelsOrNothing()
    {
        showMainWindow();
        // Draws Client with its children into an image and reads one pixel, so the test sees the
        // painted result and not just a stored colour.
        const auto pixelAt = [](QPoint p) { return Form1->Client->grab().toImage().pixelColor(p); };
        const QPoint free(300, 450);
        // One pixel in from the label's corner, to meet its background rather than its letters. It
        // must match the free area before and after the change, which shows that the label has no
        // colour of its own.
        const QPoint inLabel = Form1->Label4->geometry().topLeft() + QPoint(1, 1);
        const QColor start = pixelAt(free);
        QCOMPARE(pixelAt(inLabel), start);

        // Picks red and then cancels, so a colour applied while the dialog is still open, and not
        // taken back, would show in the pixel.
        onNextModal([](QWidget* w) {
            auto* d = qobject_cast<QColorDialog*>(w);
            d->setCurrentColor(Qt::red);
            d->reject();
        });
        Form1->findChild<QAction*>("N12")->trigger();
        QCOMPARE(pixelAt(free), start);

        onNextModal([](QWidget* w) {
            auto* d = qobject_cast<QColorDialog*>(w);
            d->setCurrentColor(QColor(0x20, 0x40, 0xa0));
            d->accept();
        });
        Form1->findChild<QAction*>("N12")->trigger();
        QCOMPARE(pixelAt(free), QColor(0x20, 0x40, 0xa0));
        QCOMPARE(pixelAt(inLabel), QColor(0x20, 0x40, 0xa0));

        // The dialog remembers the last colour chosen.
        QColor reopened;
        onNextModal([&](QWidget* w) {
            reopened = qobject_cast<QColorDialog*>(w)->currentColor();
            qobject_cast<QDialog*>(w)->reject();
        });
        Form1->findChild<QAction*>("N12")->trigger();
        QCOMPARE(reopened, QColor(0x20, 0x40, 0xa0));
    }

    void helpOpensTheDocumentBesideTheCurrentDirectoryAndReportsNothing()
    {
        QTemporaryDir elsewhere;
        const QString was = QDir::currentPath();
        // The document's path depends on the current directory, so an empty one is used: the link
        // expected is Help/Start.html below it.
        QDir::setCurrent(elsewhere.path());
        BoxRecorder boxes;
        // The hint test has already triggered N21, so the recorder may hold a link from then.
        desktop.urls.clear();
        action("N21")->trigger();
        // Put back before the checks, which may leave the function early; the temporary directory
        // is deleted at its end and must not stay current.
        QDir::setCurrent(was);
        QCOMPARE(desktop.urls,
                 QList<QUrl>{QUrl::fromLocalFile(QDir(elsewhere.path()).absoluteFilePath("Help/Start.html"))});
        QVERIFY(boxes.shown.isEmpty());  // the document does not exist there: no message
    }

    void aboutWindowIsShownModally()
    {
        showMainWindow();
        QRect shownAt;
        // The position is read inside the hook, while the window is shown; by the time trigger()
        // returns it is hidden again, as the last check confirms.
        ModalRecorder modal([&](TFormBase* f) {
            shownAt = f->frameGeometry();
            return 0;
        });
        action("N22")->trigger();
        QCOMPARE(modal.shown, QList<TFormBase*>{Form14});
        QVERIFY(near(shownAt.center(), Form14->screen()->availableGeometry().center()));
        QCOMPARE(Form14->windowTitle(), QStringLiteral("Справка о авторе"));
        QCOMPARE(Form14->size(), QSize(335, 144));
        QVERIFY(!Form14->isVisible());
    }

    void statusBarPanels_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("weekdaySeen");
        QTest::addColumn<bool>("timeSeen");
        // The panels start at 0, 650, 850 and 1000, the running sums of the widths 650, 200 and
        // 150. One is seen when its start is below the bar's width: at 900 the weekday (850) is
        // and the time (1000) is not; at 800 neither is.
        QTest::newRow("wide screen") << 1400 << true << true;
        QTest::newRow("narrower than 1000") << 900 << true << false;
        QTest::newRow("narrower than 850") << 800 << false << false;
    }

    void statusBarPanels()
    {
        QFETCH(int, width);
        QFETCH(bool, weekdaySeen);
        QFETCH(bool, timeSeen);
        TStatusBar bar({650, 200, 150, 25}, nullptr);
        bar.resize(width, 20);
        bar.show();
        // The bar is a window of its own here, and its panels are measured once it is on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        const auto panel = [&](int i) { return bar.findChild<QLabel*>(QStringLiteral("Panel%1").arg(i))->geometry(); };
        QCOMPARE(panel(0).left(), 0);
        QCOMPARE(panel(1).left(), 650);
        QCOMPARE(panel(2).left(), 850);
        QCOMPARE(panel(3).left(), 1000);
        QCOMPARE(panel(2).left() < width, weekdaySeen);
        QCOMPARE(panel(3).left() < width, timeSeen);
        // right() is the last pixel inside, one less than left plus width. For a bar of 1400 that
        // edge is 1399, and the gap of 2 leaves 1397.
        if (timeSeen) QCOMPARE(panel(3).right(), width - 1 - 2);  // to the right edge, less the panel gap
    }

    // A change typed into a list and not yet written, at the way out.
    void pendingChangeAtTheEnd_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("stillPending");
        // Yes writes the new year and No drops it, and both let the program end. Cancel keeps the
        // change pending and the program running. A Yes whose text is no number cannot be written,
        // so it ends like Cancel with 2000 still stored.
        QTest::newRow("Да") << "1999" << int(Msg::Button::Yes) << true << "1999" << false;
        QTest::newRow("Нет") << "1999" << int(Msg::Button::No) << true << "2000" << false;
        QTest::newRow("Отмена") << "1999" << int(Msg::Button::Cancel) << false << "2000" << true;
        QTest::newRow("Да, refused") << "19x9" << int(Msg::Button::Yes) << false << "2000" << true;
    }

    void pendingChangeAtTheEnd()
    {
        QFETCH(QString, typed);
        QFETCH(int, answer);
        QFETCH(bool, ends);
        QFETCH(QString, stored);
        QFETCH(bool, stillPending);
        // Each row starts from a single record with the year 2000, written over the second
        // connection. The query keeps its own snapshot, so it is closed and opened again to see
        // that record.
        forms->db.sql("delete from inventarnaia_kniga1");
        forms->db.sql("insert into inventarnaia_kniga1 (num, inv_nomer, fam_avtor, god_izdan) values (0, 1, 'А', 2000)");
        Query* q = Form7->ADOQuery1;
        q->Close();
        q->Open();
        BoxRecorder boxes;
        QVERIFY(Form1->pendingChangesSettled());  // nothing pending: no question
        QVERIFY(boxes.shown.isEmpty());
        // Sets the field as typed input would, without writing it, which leaves the record
        // modified.
        q->SetFieldValue(q->FieldIndex("god_izdan"), Query::FromInput(ColumnType::Integer, typed));
        boxes.answers = {Msg::Button(answer)};
        QCOMPARE(Form1->pendingChangesSettled(), ends);
        // Only the first box is checked, so a refused write may show a message of its own after
        // the question.
        QCOMPARE(boxes.shown.first().text, QString("Сохранить изменения?"));
        QCOMPARE(boxes.shown.first().buttons,
                 (QList<Msg::Button>{Msg::Button::Yes, Msg::Button::No, Msg::Button::Cancel}));
        // Read over the second connection, so this is what the database holds and not the query's
        // unsaved value.
        QCOMPARE(forms->db.sql("select god_izdan from inventarnaia_kniga1").value(0).toString(), stored);
        QCOMPARE(q->Modified(), stillPending);
        if (!ends) {
            // The main window's close is refused the same way and the program goes on.
            boxes.answers = {Msg::Button::Cancel};
            // The change is still pending, so closing asks again and takes the Cancel queued
            // above.
            QVERIFY(!Form1->close());
        }
        // Drops whatever is still pending; otherwise the next row, or the closing in the last
        // test, would meet the question again.
        q->Cancel();
    }

    // A large library of an older version is moved at start-up at the
    // splash window, under a bar that moves while the desk answers.
    // "Отмена" stops the move before its end: the file stays as it was byte
    // for byte, no copy is left beside it, and a box says that the library
    // stays at its version and was not opened. Let run, the move ends and
    // the library opens at the current version, its copy beside it.
    void aSchemaMoveAtTheSplashWindowStopsWhenAsked()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QLatin1String(Connection::FileName));
        QStringList making;
        for (const TableDef& t : Schema::tables()) making << Schema::createStatement(t);
        // Marks the new file as version 1 and fills one table with 1,500,000 rows. The size gives
        // the watch time to work: it looks every 15 ms and presses at the fourth look at the
        // earliest. On a much smaller table the move could end before the press.
        sqliteTool(file, making.join(u';')
                             + QStringLiteral("; PRAGMA application_id=%1; PRAGMA user_version=1; insert into "
                                              "vidacha_knig31 select n, n % 5000, n % 700, '01.02.2003', '2003-02-11', "
                                              "'Сдана' from (with recursive t(n) as (select 1 union all select n + 1 "
                                              "from t where n < 1500000) select n from t)")
                                   .arg(Connection::ApplicationId));
        QCOMPARE(Connection::olderVersion(dir.path()), std::optional<int>(1));
        const QByteArray before = fileContents(file);
        BoxRecorder boxes;
        {
            TForm18 splash;
            splash.show();
            // Made before MoveLibrary, which blocks until the move has ended; the timer can look
            // only because events are handled meanwhile. The watch dies with this block, so it
            // cannot cancel the second run.
            BarWatch watch;
            QVERIFY(!splash.MoveLibrary(dir.path()));
            QVERIFY(watch.shown && watch.modal && watch.cancelled);
            QCOMPARE(watch.caption, QStringLiteral("Перевод библиотеки на новую версию"));
            // Either label may be the first one seen, since the copying may be over before the
            // first look.
            QVERIFY2(watch.label.startsWith(QStringLiteral("Копия библиотеки перед переводом на версию 6\n"))
                         || watch.label.startsWith(QStringLiteral("Перевод библиотеки на версию 6\n")),
                     qPrintable(watch.label));
            // Both numbers stay as they were when the button was pressed, so this shows that the
            // press came before the bar's end.
            QVERIFY(watch.moved && watch.lastValue < watch.maximum);
        }
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Перевод библиотеки %1 на версию 6 отменён: библиотека "
                                                           "осталась в прежней версии (1), копия не записана. "
                                                           "Библиотека не открыта, программа завершает работу.")
                                                .arg(file)});
        QVERIFY(fileContents(file) == before);
        // Hidden files are listed too, so a leftover of any name is noticed; retried in case one
        // disappears a little later.
        QTRY_COMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QLatin1String(Connection::FileName)});

        boxes.clear();
        {
            TForm18 splash;
            splash.show();
            // No watch this time, so nothing presses the button and the move runs to its end.
            QVERIFY(splash.MoveLibrary(dir.path()));
        }
        QCOMPARE(boxes.texts(), QStringList());
        // The temporary Connection closes at the end of this statement, before the files are
        // listed below.
        QCOMPARE(Connection(dir.path()).schemaVersion(), Connection::SchemaVersion);
        const QStringList files = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        // Exactly the library and its copy; the copy is known by a part of its name only.
        QCOMPARE(files.size(), 2);
        QVERIFY2(files.contains(QLatin1String(Connection::FileName)) && files.join(u' ').contains(QStringLiteral("foliarii-до-обновления-")),
                 qPrintable(files.join(u' ')));
    }

    // Last: ends the windows' event loop. Each way ends it with exit code 0.
    void theProgramEndsWhenTheSplashWindowCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Выход") << "N9";
        QTest::newRow("main window's frame button") << "frame";
        QTest::newRow("splash window closed") << "splash";
    }

    void theProgramEndsWhenTheSplashWindowCloses()
    {
        QFETCH(QString, how);
        // An earlier row has closed the windows, so each row brings both back first.
        showMainWindow();
        Form18->showNormal();
        // Runs at the first turn of the loop started by exec() below. Closing the windows before
        // exec() would come too early to end a loop that is not yet running.
        QTimer::singleShot(0, [how] {
            if (how == u"N9")
                action("N9")->trigger();
            else if (how == u"frame")
                Form1->close();
            else
                Form18->close();
        });
        QTimer stuck;
        stuck.setSingleShot(true);
        // If the windows do not end the loop within 10 seconds, it is ended with 99, so a program
        // that will not end fails the comparison with 0 instead of hanging the tests.
        connect(&stuck, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        stuck.start(10000);
        QCOMPARE(QApplication::exec(), 0);
        stuck.stop();
        QVERIFY(!Form18->isVisible());
        // After closing the splash directly, only the splash is checked; the other two ways must
        // leave both windows hidden.
        if (how != u"splash") QVERIFY(!Form1->isVisible());
    }
};

// Supplies main() with a QApplication, which the windows need. The .moc is included below because
// classes with Q_OBJECT are defined in this source file itself.
QTEST_MAIN(TestApp)
#include "test_app.moc"
