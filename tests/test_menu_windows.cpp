// The main menu and the popup menu open the working windows, all created once
// at start-up in their fixed order.
#include "Fixture.h"
#include "app/Menu1.h"
#include "books/Knigi19.h"
#include "books/PoiskK11.h"
#include "controls/Events.h"

#include <QAction>
#include <QtTest>

// Checks menu items by triggering their QAction and recording what opens. Each data row gives the
// action's object name, the expected window title and the expected status hint, and the test body
// runs once per row with fresh forms. The hint is sampled inside the recorder's callback, not
// after the trigger returns.
class MenuWindowsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void itemsOpenTheirWindows_data();
    void itemsOpenTheirWindows();
};

void MenuWindowsTest::itemsOpenTheirWindows_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("hint");
    // The blank ending this hint counts: QCOMPARE matches strings exactly.
    QTest::newRow("Файл → Книги") << "N28" << "Книги" << "Книжный фонд ";
    QTest::newRow("popup Книги") << "N11" << "Книги" << "Книжный фонд ";
    QTest::newRow("Поиск → Книг") << "N19" << "Поиск книг" << "Поиск книг ";
    QTest::newRow("popup Поиск") << "N15_1" << "Поиск книг" << "Поиск книг ";
    QTest::newRow("Книгооборот → Инвентаризация")
        << "N31" << "Инвентаризация" << "Инвентаризация: сверка полок с инвентарной книгой";
    QTest::newRow("Книгооборот → Брони") << "N33" << "Брони" << "Брони: очередь читателей на выданные книги";
}

void MenuWindowsTest::itemsOpenTheirWindows()
{
    QFETCH(QString, item);
    QFETCH(QString, window);
    QFETCH(QString, hint);
    StartedForms forms;
    BoxRecorder boxes;
    // Declared before the recorder whose callback writes to it by reference, so it outlives that
    // recorder.
    QString hintWhenShown;
    ModalRecorder modal([&](TFormBase*) {
        hintWhenShown = StatusHint::current();
        return 0;
    });
    auto* action = Form1->findChild<QAction*>(item);
    // A name not found ends this row here, before the null pointer is used.
    QVERIFY(action);
    action->trigger();
    // Also guards first() below, which needs a non-empty list.
    QCOMPARE(modal.shown.size(), 1);
    QCOMPARE(modal.shown.first()->windowTitle(), window);
    QCOMPARE(hintWhenShown, hint);  // written before the window is shown
    QVERIFY(boxes.shown.isEmpty());
}

QTEST_MAIN(MenuWindowsTest)
#include "test_menu_windows.moc"
