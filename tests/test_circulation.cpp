// The circulation windows driven as the librarian drives them, on a real
// database: Issue books lends a book to a reader, Return books marks the loan
// returned.
#include "Fixture.h"
#include "WindowClicks.h"

#include "circulation/KObarotS13.h"
#include "circulation/KObarotV15.h"
#include "controls/Choosers.h"
#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "data/Holds.h"
#include "data/Query.h"
#include "data/UDM.h"
#include "data/Text.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCompleter>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

// The program's windows on a fresh database, with rows written as another
// program would write them.
struct Circulation : StartedForms {
    void book(int num, int inv, const QString& surname, const QString& title) const
    {
        db.sql(QStringLiteral("insert into inventarnaia_kniga1 values(?,1,'2008-01-10',?,?,'Иван','Иванович',?,2000,100,0)"),
               {num, inv, surname, title});
    }
    void reader(int num, int ticket, const QString& surname) const
    {
        db.sql(QStringLiteral("insert into formuliar_chitatelia2 values(?,?,?,'Пётр','Петрович','Цех 1','Город',"
                              "'Улица',1,2,3,4,'ОВД')"),
               {num, ticket, surname});
    }
    void issue(int num, int inv, int ticket, const QString& state) const
    {
        db.sql(QStringLiteral("insert into vidacha_knig31 values(?,?,?,'01.02.2008','2008-02-11',?)"),
               {num, inv, ticket, state});
    }
    // Every issue row as "num|inv_num|num_chit_b|data_vid|data_vozvr|coctoianie", by number.
    QVariantList issues() const
    {
        return db.sql(QStringLiteral("select num || '|' || inv_num || '|' || num_chit_b || '|' || data_vid || '|' || "
                                     "data_vozvr || '|' || coctoianie from vidacha_knig31 order by num"));
    }
    QVariantList states() const
    {
        return db.sql(QStringLiteral("select coctoianie from vidacha_knig31 order by num"));
    }
    QVariantList holds() const { return holdRows(db); }
};

// With FOLIARII_WINDOW_PICTURES set, a picture of the window as it stands.
void picture(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("FOLIARII_WINDOW_PICTURES");
    if (folder.isEmpty()) return;
    QCoreApplication::processEvents();
    window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace

// ======================================================================= Issue books

class TestIssueBooks : public QObject {
    Q_OBJECT
    std::unique_ptr<Circulation> w;
    std::unique_ptr<BoxRecorder> boxes;

    void search(QLineEdit* box, const QString& text)
    {
        box->setFocus();
        box->selectAll();
        typeText(box, text);
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<Circulation>();
        boxes = std::make_unique<BoxRecorder>();
        w->book(0, 301, QStringLiteral("Пушкин"), QStringLiteral("Стихи"));
        w->book(1, 302, QStringLiteral("Лермонтов"), QStringLiteral("Парус"));
        w->reader(0, 55, QStringLiteral("Иванов"));
        w->reader(1, 66, QStringLiteral("Петров"));
    }
    void cleanup()
    {
        Form15->hide();
        Form13->hide();
        boxes.reset();
        w.reset();
    }

    // Two issues in one showing on an empty table: numbers 0 and 1, the book
    // and reader current in the lists, the issue date as the short date text
    // of the Russian settings, the due date ten days later as a date, the
    // state "Долг"; the loans list shows each new row at once.
    void recordsIssuesNumberedFromZero()
    {
        QVERIFY(activate(Form15));
        QCOMPARE(Form15->Label7->text(), QStringLiteral("0"));
        QVERIFY(!Form15->Label7->isVisible());
        // Both dates start on the day the program starts.
        QCOMPARE(Form15->DateTimePicker1->date(), QDate::currentDate());
        QCOMPARE(Form15->DateTimePicker2->date(), QDate::currentDate().addDays(10));
        picture(Form15, QStringLiteral("Form15-start"));
        QVERIFY(Form15->DBEdit1->isReadOnly());
        QVERIFY(Form15->DBEdit2->isReadOnly());
        QCOMPARE(Form15->DBEdit2->text(), QStringLiteral("301"));
        QCOMPARE(Form15->DBEdit1->text(), QStringLiteral("55"));

        // The number fields follow the current rows of the lists.
        moveTo(Form15->DBGrid1, 1);
        Form15->DBGrid3->setCurrentIndex(Form15->DBGrid3->model()->index(1, 0));  // its one column
        QCOMPARE(Form15->DBEdit2->text(), QStringLiteral("302"));
        QCOMPARE(Form15->DBEdit1->text(), QStringLiteral("66"));

        // Any key in the book's number field leads on to the issue date.
        Form15->DBEdit2->setFocus();
        typeText(Form15->DBEdit2, QStringLiteral("7"));
        QVERIFY(Form15->DateTimePicker1->hasFocus());
        QCOMPARE(Form15->DBEdit2->text(), QStringLiteral("302"));

        // A due date chosen by hand is set back by the pointer on its way to "Записать".
        Form15->DateTimePicker1->setDate(QDate(2008, 3, 5));
        Form15->DateTimePicker2->setDate(QDate(2008, 4, 1));
        mouseOver(Form15->Button2);
        QCOMPARE(Form15->DateTimePicker2->date(), QDate(2008, 3, 15));
        Form15->Button2->click();

        QCOMPARE(boxes->shown.size(), 0);
        QCOMPARE(w->issues(), QVariantList{"0|302|66|05.03.2008|2008-03-15|Долг"});
        QCOMPARE(Form15->Label7->text(), QStringLiteral("1"));
        QCOMPARE(fieldValues(Form15->ADOQuery6, "num"), QVariantList{0});

        // A second press lends the same book to the same reader again.
        Form15->Button2->click();
        QCOMPARE(w->issues(), (QVariantList{"0|302|66|05.03.2008|2008-03-15|Долг",
                                            "1|302|66|05.03.2008|2008-03-15|Долг"}));
        QCOMPARE(Form15->Label7->text(), QStringLiteral("2"));
        QCOMPARE(Form15->ADOQuery6->RecordCount(), 2);
        QCOMPARE(Form15->DBEdit2->text(), QStringLiteral("302"));

        // The dates stay for the next showing, which reads the next number again.
        w->issue(9, 301, 55, QStringLiteral("Долг"));
        Form15->hide();
        QVERIFY(activate(Form15));
        QCOMPARE(Form15->DateTimePicker1->date(), QDate(2008, 3, 5));
        QCOMPARE(Form15->DateTimePicker2->date(), QDate(2008, 3, 15));
        QCOMPARE(Form15->Label7->text(), QStringLiteral("10"));
        QCOMPARE(Form15->ADOQuery6->RecordCount(), 3);
        picture(Form15, QStringLiteral("Form15-rows"));
    }

    // Each of the due-date events sets the due date ten days after the issue
    // date, whatever was chosen by hand.
    void dueDateFollowsIssueDate_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("pointer over Записать") << "move";
        QTest::newRow("click on the issue date") << "click1";
        QTest::newRow("click on the due date") << "click2";
        QTest::newRow("key in the issue date") << "key1";
    }
    void dueDateFollowsIssueDate()
    {
        QFETCH(QString, event);
        QVERIFY(activate(Form15));
        Form15->DateTimePicker1->setDate(QDate(2008, 12, 25));
        Form15->DateTimePicker2->setDate(QDate(2008, 12, 26));
        if (event == "move") mouseOver(Form15->Button2);
        if (event == "click1")
            QTest::mouseClick(Form15->DateTimePicker1->findChild<QLineEdit*>(), Qt::LeftButton, {}, QPoint(5, 5));
        if (event == "click2")
            QTest::mouseClick(Form15->DateTimePicker2->findChild<QLineEdit*>(), Qt::LeftButton, {}, QPoint(5, 5));
        if (event == "key1") {
            Form15->DateTimePicker1->setFocus();
            pressKey(QApplication::focusWidget(), Qt::Key_Shift);
        }
        if (QWidget* calendar = QApplication::activePopupWidget()) calendar->close();
        QCOMPARE(Form15->DateTimePicker2->date(), QDate(2009, 1, 4));
        QCOMPARE(Form15->DateTimePicker1->date(), QDate(2008, 12, 25));
        QCOMPARE(boxes->shown.size(), 0);
    }

    // A search that matches no book or no reader leaves its number field
    // empty: "Записать" reports the number it cannot read and writes nothing.
    void emptyNumberWritesNothing_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::newRow("no reader") << "Edit4";
        QTest::newRow("no book") << "Edit2";
    }
    void emptyNumberWritesNothing()
    {
        QFETCH(QString, boxName);
        QVERIFY(activate(Form15));
        search(Form15->findChild<QLineEdit*>(boxName), QStringLiteral("Щукин"));
        QCOMPARE((boxName == "Edit4" ? Form15->DBEdit1 : Form15->DBEdit2)->text(), QString());

        Form15->Button2->click();
        QCOMPARE(boxes->texts(), QStringList{"'' is not a valid floating point value."});
        QCOMPARE(boxes->shown[0].icon, Msg::Icon::Error);
        QCOMPARE(boxes->shown[0].caption, QStringLiteral("Фолиарий"));
        QCOMPARE(w->issues(), QVariantList{});
        QCOMPARE(Form15->Label7->text(), QStringLiteral("0"));
    }

    // The two searches narrow their lists by the beginning of the surname,
    // letter case ignored; a later showing keeps them. A loan recorded right
    // after start-up, the dates untouched, is issued today and due in ten days.
    void searchesNarrowTheLists()
    {
        const QDate today = QDate::currentDate();
        w->book(2, 303, QStringLiteral("ПУШКОВ"), QStringLiteral("Очерки"));
        QVERIFY(activate(Form15));
        search(Form15->Edit2, QStringLiteral("пуш"));
        QCOMPARE(fieldValues(Form15->ADOQuery3, "inv_nomer"), (QVariantList{301, 303}));
        search(Form15->Edit4, QStringLiteral(" пет "));
        QCOMPARE(fieldValues(Form15->ADOQuery4, "num_chit_b"), QVariantList{66});
        QCOMPARE(Form15->DBEdit1->text(), QStringLiteral("66"));

        Form15->Button2->click();
        QCOMPARE(w->issues(), QVariantList{QStringLiteral("0|301|66|%1|%2|Долг")
                                                .arg(today.toString("dd.MM.yyyy"),
                                                     today.addDays(10).toString(Qt::ISODate))});

        w->book(3, 304, QStringLiteral("Пушкарёв"), QStringLiteral("Проза"));
        Form15->Button1->click();
        QVERIFY(!Form15->isVisible());
        QVERIFY(activate(Form15));
        QCOMPARE(Form15->Edit2->text(), QStringLiteral("пуш"));
        QCOMPARE(fieldValues(Form15->ADOQuery3, "inv_nomer"), (QVariantList{301, 303}));
        QCOMPARE(fieldValues(Form15->ADOQuery4, "num_chit_b"), QVariantList{66});
    }

    // A loan returned in the Return books window is gone from the loans list
    // the next time the Issue books window is shown.
    void returnedLoanLeavesTheList()
    {
        w->issue(0, 301, 55, QStringLiteral("Долг"));
        w->issue(1, 302, 66, QStringLiteral("Долг"));
        QVERIFY(activate(Form15));
        QCOMPARE(fieldValues(Form15->ADOQuery6, "num"), (QVariantList{0, 1}));
        Form15->Button1->click();

        QVERIFY(activate(Form13));
        moveTo(Form13->DBGrid1, 0);
        Form13->DBComboBox1->setFocus();
        pressKey(Form13->DBComboBox1, Qt::Key_Down);
        Form13->DBNavigator2->button(DBNavigator::Post)->click();
        Form13->Button1->click();
        QCOMPARE(w->states(), (QVariantList{"Сдана", "Долг"}));

        QVERIFY(activate(Form15));
        QCOMPARE(fieldValues(Form15->ADOQuery6, "num"), QVariantList{1});
        QCOMPARE(Form15->DBGrid2->model()->rowCount(), 1);
        QCOMPARE(boxes->shown.size(), 0);
    }

    // A number and Enter in a search box makes the book with exactly that
    // inventory number (the reader with exactly that card number) the one
    // row of its list; "Записать" then lends that book to that reader on the
    // dates the pickers show (today's, as they start). Letters after a scan
    // search by surname again.
    void scanFindsTheExactNumber()
    {
        w->book(2, 123, QStringLiteral("Гоголь"), QStringLiteral("Нос"));
        w->book(3, 1234, QStringLiteral("Гончаров"), QStringLiteral("Обрыв"));
        w->book(4, 12, QStringLiteral("Гаршин"), QStringLiteral("Сигнал"));
        w->reader(2, 45, QStringLiteral("Сидоров"));
        w->reader(3, 456, QStringLiteral("Смирнов"));
        QVERIFY(activate(Form15));
        const int books = Form15->ADOQuery3->RecordCount();

        // The digits on their way search nothing: the list stays whole.
        Form15->Edit2->setFocus();
        typeText(Form15->Edit2, QStringLiteral("123"));
        QCOMPARE(Form15->ADOQuery3->RecordCount(), books);
        pressKey(Form15->Edit2, Qt::Key_Return);
        QCOMPARE(fieldValues(Form15->ADOQuery3, "inv_nomer"), QVariantList{123});
        QCOMPARE(Form15->DBEdit2->text(), QStringLiteral("123"));
        QCOMPARE(Form15->Edit2->selectedText(), QStringLiteral("123"));
        QVERIFY(Form15->Edit2->hasFocus());

        // The next scan replaces the number the last one left.
        typeText(Form15->Edit2, QStringLiteral("1234"));
        pressKey(Form15->Edit2, Qt::Key_Return);
        QCOMPARE(Form15->Edit2->text(), QStringLiteral("1234"));
        QCOMPARE(fieldValues(Form15->ADOQuery3, "inv_nomer"), QVariantList{1234});

        Form15->Edit4->setFocus();
        typeText(Form15->Edit4, QStringLiteral(" 45"));
        pressKey(Form15->Edit4, Qt::Key_Enter);
        QCOMPARE(fieldValues(Form15->ADOQuery4, "num_chit_b"), QVariantList{45});
        QCOMPARE(Form15->DBEdit1->text(), QStringLiteral("45"));
        picture(Form15, QStringLiteral("Form15-scanned"));

        Form15->Button2->click();
        const QDate today = Text::today();
        QCOMPARE(w->issues(), QVariantList{QStringLiteral("0|1234|45|%1|%2|Долг")
                                                .arg(today.toString("dd.MM.yyyy"),
                                                     today.addDays(10).toString(Qt::ISODate))});
        QCOMPARE(boxes->shown.size(), 0);

        Form15->Edit2->setFocus();
        Form15->Edit2->selectAll();
        typeText(Form15->Edit2, QStringLiteral("гон"));
        QCOMPARE(fieldValues(Form15->ADOQuery3, "inv_nomer"), QVariantList{1234});
        pressKey(Form15->Edit2, Qt::Key_Backspace);
        QCOMPARE(fieldValues(Form15->ADOQuery3, "inv_nomer"), (QVariantList{123, 1234}));
        QCOMPARE(boxes->shown.size(), 0);
    }

    // A number found nowhere is named in a message, also where it begins or
    // continues a number that is there (30 and 3011 beside books 301 and 302,
    // 5 and 556 beside card 55); the list is left empty, so "Записать" lends
    // nothing.
    void scanOfAnUnknownNumber_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("book") << "Edit2" << "30" << "Книга с инвентарным номером 30 не найдена.";
        QTest::newRow("book, a longer number") << "Edit2" << "3011" << "Книга с инвентарным номером 3011 не найдена.";
        QTest::newRow("book, past every integer") << "Edit2" << "99999999999999999999"
                                                  << "Книга с инвентарным номером 99999999999999999999 не найдена.";
        QTest::newRow("reader") << "Edit4" << "5" << "Читатель с номером читательского билета 5 не найден.";
        QTest::newRow("reader, a longer number") << "Edit4" << "556"
                                                 << "Читатель с номером читательского билета 556 не найден.";
    }
    void scanOfAnUnknownNumber()
    {
        QFETCH(QString, boxName);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QVERIFY(activate(Form15));
        auto* box = Form15->findChild<QLineEdit*>(boxName);
        box->setFocus();
        typeText(box, typed);
        pressKey(box, Qt::Key_Return);
        QCOMPARE(boxes->texts(), QStringList{message});
        QCOMPARE(box->text(), typed);
        QCOMPARE(box->selectedText(), typed);
        QCOMPARE((boxName == "Edit2" ? Form15->ADOQuery3 : Form15->ADOQuery4)->RecordCount(), 0);

        Form15->Button2->click();
        QCOMPARE(boxes->shown.size(), 2);
        QCOMPARE(w->issues(), QVariantList{});
    }

    // A number refused at Enter stays in the box, selected; after a click on
    // the loans list and back into the box (through the window, moving the
    // focus as a click does) the next scan still replaces it.
    void nextScanReplacesARefusedNumber_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("scanned");
        QTest::newRow("book") << "Edit2" << "30" << "302";
        QTest::newRow("reader") << "Edit4" << "5" << "66";
    }
    void nextScanReplacesARefusedNumber()
    {
        QFETCH(QString, boxName);
        QFETCH(QString, refused);
        QFETCH(QString, scanned);
        w->issue(0, 301, 55, QStringLiteral("Долг"));
        QVERIFY(activate(Form15));
        auto* box = Form15->findChild<QLineEdit*>(boxName);
        windowClick(box);
        typeText(box, refused);
        pressKey(box, Qt::Key_Return);
        QCOMPARE(boxes->shown.size(), 1);
        windowClickRow(Form15->DBGrid2, 0);
        QVERIFY(!box->hasFocus());
        windowClick(box);
        typeText(box, scanned);
        pressKey(box, Qt::Key_Return);
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(box->text(), scanned);
        QCOMPARE((boxName == "Edit2" ? Form15->DBEdit2 : Form15->DBEdit1)->text(), scanned);
    }
};

// ======================================================================= Return books

class TestReturnBooks : public QObject {
    Q_OBJECT
    std::unique_ptr<Circulation> w;
    std::unique_ptr<BoxRecorder> boxes;

    QAbstractButton* item(int i) { return Form13->RadioGroup1->findChild<QAbstractButton*>(QStringLiteral("item%1").arg(i)); }
    QToolButton* post() { return Form13->DBNavigator2->button(DBNavigator::Post); }
    void type(const QString& text)
    {
        QLineEdit* e = Form13->DBComboBox1->lineEdit();
        e->setFocus();
        e->selectAll();
        typeText(e, text);
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<Circulation>();
        boxes = std::make_unique<BoxRecorder>();
        w->issue(0, 301, 55, QStringLiteral("Долг"));
        w->issue(1, 302, 55, QStringLiteral("Сдана"));
        w->issue(2, 303, 66, QStringLiteral("Долг"));
    }
    void cleanup()
    {
        Form13->hide();
        Form15->hide();
        Text::setToday(QDate());
        boxes.reset();
        w.reset();
    }

    // Every showing starts with all issues; the filters list by state.
    void filtersByState()
    {
        QVERIFY(activate(Form13));
        QCOMPARE(Form13->RadioGroup1->ItemIndex(), 2);
        QCOMPARE(fieldValues(Form13->ADOQuery1, "num"), (QVariantList{0, 1, 2}));
        QCOMPARE(Form13->DBComboBox1->currentText(), QStringLiteral("Долг"));
        QVERIFY(!post()->isEnabled());

        item(0)->click();
        QCOMPARE(fieldValues(Form13->ADOQuery1, "num"), (QVariantList{0, 2}));
        item(1)->click();
        QCOMPARE(fieldValues(Form13->ADOQuery1, "num"), QVariantList{1});
        QCOMPARE(Form13->DBComboBox1->currentText(), QStringLiteral("Сдана"));

        Form13->Button1->click();
        QVERIFY(!Form13->isVisible());
        QVERIFY(!Form13->ADOQuery1->Active());
        QVERIFY(activate(Form13));
        QCOMPARE(Form13->RadioGroup1->ItemIndex(), 2);
        QCOMPARE(fieldValues(Form13->ADOQuery1, "num"), (QVariantList{0, 1, 2}));
        picture(Form13, QStringLiteral("Form13-rows"));
        QCOMPARE(boxes->shown.size(), 0);
    }

    // "Сдана" picked for a row is written by the Post button or by moving to
    // another row; the row stays listed under the "Долг" filter until a filter
    // is chosen again.
    void returnIsWritten_data()
    {
        QTest::addColumn<bool>("byPost");
        QTest::newRow("Post button") << true;
        QTest::newRow("another row") << false;
    }
    void returnIsWritten()
    {
        QFETCH(bool, byPost);
        QVERIFY(activate(Form13));
        item(0)->click();
        moveTo(Form13->DBGrid1, 1);
        Form13->DBComboBox1->setFocus();
        pressKey(Form13->DBComboBox1, Qt::Key_Down);
        QCOMPARE(Form13->DBComboBox1->currentText(), QStringLiteral("Сдана"));
        QVERIFY(post()->isEnabled());
        QCOMPARE(w->states(), (QVariantList{"Долг", "Сдана", "Долг"}));

        if (byPost)
            post()->click();
        else
            moveTo(Form13->DBGrid1, 0);
        QCOMPARE(w->states(), (QVariantList{"Долг", "Сдана", "Сдана"}));
        QVERIFY(!post()->isEnabled());
        QCOMPARE(fieldValues(Form13->ADOQuery1, "coctoianie"), (QVariantList{"Долг", "Сдана"}));
        item(0)->click();
        QCOMPARE(fieldValues(Form13->ADOQuery1, "num"), QVariantList{0});
        QCOMPARE(boxes->shown.size(), 0);
    }

    // "Закрыть" before the change is written drops it.
    void closeDropsUnwrittenReturn()
    {
        QVERIFY(activate(Form13));
        moveTo(Form13->DBGrid1, 0);
        type(QStringLiteral("Сдана"));
        QVERIFY(Form13->ADOQuery1->Modified());
        Form13->Button1->click();
        QCOMPARE(w->states(), (QVariantList{"Долг", "Сдана", "Долг"}));
        QVERIFY(activate(Form13));
        QCOMPARE(Form13->DBComboBox1->currentText(), QStringLiteral("Долг"));
        QCOMPARE(boxes->shown.size(), 0);
    }

    // A state other than "Долг" or "Сдана" is refused, by the Post button and
    // by moving to another row alike: the table keeps the old state, the
    // change stays pending and the grid stays on its row until it is put
    // right. The box keeps the text as typed, also after it loses the focus
    // or Enter is pressed in it: the drop-down never puts its own item in its
    // place, so a second press of Post is refused as the first was.
    void refusesOtherStates_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enter");
        QTest::newRow("lower case, focus leaves") << "сдана" << false;
        QTest::newRow("lower case, Enter") << "сдана" << true;
        QTest::newRow("upper case, focus leaves") << "ДОЛГ" << false;
        QTest::newRow("other word, Enter") << "xyz" << true;
        QTest::newRow("trailing blank, focus leaves") << "Сдана " << false;
    }
    void refusesOtherStates()
    {
        QFETCH(QString, typed);
        QFETCH(bool, enter);
        QVERIFY(activate(Form13));
        moveTo(Form13->DBGrid1, 0);
        type(typed);
        if (enter) pressKey(Form13->DBComboBox1->lineEdit(), Qt::Key_Return);
        Form13->DBGrid1->setFocus();
        QVERIFY(!Form13->DBComboBox1->hasFocus());
        QCOMPARE(Form13->DBComboBox1->currentText(), typed);
        QVERIFY(post()->isEnabled());
        const QString refusal = QStringLiteral("Состояние выдачи может быть только «Долг» или «Сдана», а не «%1». "
                                               "Изменение не записано.")
                                    .arg(typed);

        for (int press = 1; press <= 2; ++press) {
            post()->click();
            QCOMPARE(boxes->texts(), QStringList(press, refusal));
            QCOMPARE(boxes->shown.last().icon, Msg::Icon::Error);
            QVERIFY(Form13->ADOQuery1->Modified());
            QCOMPARE(Form13->DBComboBox1->currentText(), typed);
            QCOMPARE(w->states(), (QVariantList{"Долг", "Сдана", "Долг"}));
        }

        moveTo(Form13->DBGrid1, 2);
        QCOMPARE(boxes->texts(), QStringList(3, refusal));
        QCOMPARE(Form13->ADOQuery1->RecNo(), 0);
        QCOMPARE(Form13->DBGrid1->currentIndex().row(), 0);
        QCOMPARE(Form13->DBComboBox1->currentText(), typed);
        QCOMPARE(w->states(), (QVariantList{"Долг", "Сдана", "Долг"}));
        // Nothing typed joins the list.
        QCOMPARE(Form13->DBComboBox1->count(), 2);

        // The word typed exactly is written.
        type(QStringLiteral("Сдана"));
        Form13->DBGrid1->setFocus();
        post()->click();
        QCOMPARE(boxes->shown.size(), 3);
        QCOMPARE(w->states(), (QVariantList{"Сдана", "Сдана", "Долг"}));
        QCOMPARE(Form13->DBComboBox1->currentText(), QStringLiteral("Сдана"));
    }
    // The state typed into the box, then a click, as the window system gives
    // it: "Сдана" typed whole opens no list, and the first click on the Post
    // button, or on another row, writes it. A text that begins an item opens
    // the list under the box; a click on the Post button closes the list and
    // is a press of the button all the same (here refused, as that text is
    // no state).
    void typedStateIsWrittenByTheFirstClick_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("listOpen");
        QTest::addColumn<bool>("onPost");  // else on the next row
        QTest::addColumn<QString>("message");
        QTest::addColumn<QVariantList>("states");
        const QVariantList returned{"Сдана", "Сдана", "Долг"};
        const QVariantList unchanged{"Долг", "Сдана", "Долг"};
        QTest::newRow("Сдана, the Post button") << "Сдана" << false << true << QString() << returned;
        QTest::newRow("Сдана, another row") << "Сдана" << false << false << QString() << returned;
        QTest::newRow("the list open, the Post button")
            << "Сд" << true << true
            << "Состояние выдачи может быть только «Долг» или «Сдана», а не «Сд». Изменение не записано." << unchanged;
    }
    void typedStateIsWrittenByTheFirstClick()
    {
        QFETCH(QString, typed);
        QFETCH(bool, listOpen);
        QFETCH(bool, onPost);
        QFETCH(QString, message);
        QFETCH(QVariantList, states);
        QVERIFY(activate(Form13));
        moveTo(Form13->DBGrid1, 0);
        type(typed);
        QAbstractItemView* list = Form13->DBComboBox1->completer()->popup();
        QCOMPARE(list->isVisible(), listOpen);
        if (listOpen) picture(Form13, QStringLiteral("Form13-suggestions"));

        if (onPost)
            windowClick(post());
        else
            windowClickRow(Form13->DBGrid1, 1);
        QVERIFY(!list->isVisible());
        QCOMPARE(boxes->texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(w->states(), states);
        QCOMPARE(Form13->ADOQuery1->RecNo(), onPost ? 0 : 1);
        QCOMPARE(post()->isEnabled(), listOpen);
    }

    // "Продлить" on a loan on loan: due ten days after the later of its due
    // date and today, across month and year ends, written at once through
    // the list's row (the grid shows the new date); a second renewal counts
    // from the new due date. The other loans and the state stay as they were.
    void renewalMovesTheDueDate_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("renewed");
        QTest::addColumn<QString>("again");
        QTest::newRow("due tomorrow, over a month end") << QDate(2024, 1, 30) << "2024-01-31" << "2024-02-10"
                                                         << "2024-02-20";
        QTest::newRow("overdue, over the end of a leap February") << QDate(2024, 2, 25) << "2024-02-10"
                                                                   << "2024-03-06" << "2024-03-16";
        QTest::newRow("due in the future, over a year end") << QDate(2024, 12, 20) << "2024-12-28" << "2025-01-07"
                                                             << "2025-01-17";
        QTest::newRow("overdue, over a year end") << QDate(2024, 12, 27) << "2024-12-25" << "2025-01-06"
                                                   << "2025-01-16";
        QTest::newRow("due today") << QDate(2024, 3, 15) << "2024-03-15" << "2024-03-25" << "2024-04-04";
        QTest::newRow("overdue for years") << QDate(2024, 3, 15) << "2008-02-11" << "2024-03-25" << "2024-04-04";
        QTest::newRow("due later than ten days on") << QDate(2024, 3, 1) << "2024-03-20" << "2024-03-30"
                                                     << "2024-04-09";
    }
    void renewalMovesTheDueDate()
    {
        QFETCH(QDate, today);
        QFETCH(QString, due);
        QFETCH(QString, renewed);
        QFETCH(QString, again);
        Text::setToday(today);
        w->db.sql(QStringLiteral("update vidacha_knig31 set data_vozvr=? where num=2"), {due});
        QVERIFY(activate(Form13));
        moveTo(Form13->DBGrid1, 2);

        Form13->Button3->click();
        QCOMPARE(boxes->texts(), QStringList{});
        QCOMPARE(w->issues(), (QVariantList{"0|301|55|01.02.2008|2008-02-11|Долг", "1|302|55|01.02.2008|2008-02-11|Сдана",
                                            "2|303|66|01.02.2008|" + renewed + "|Долг"}));
        QVERIFY(!Form13->ADOQuery1->Modified());
        QCOMPARE(Form13->ADOQuery1->RecNo(), 2);
        const QModelIndex cell = Form13->DBGrid1->model()->index(2, gridColumn(Form13->DBGrid1, "data_vozvr"));
        QCOMPARE(cell.data().toString(), QDate::fromString(renewed, Qt::ISODate).toString("dd.MM.yyyy"));
        picture(Form13, QStringLiteral("Form13-renewed"));

        Form13->Button3->click();
        QCOMPARE(w->issues().last(), QVariant("2|303|66|01.02.2008|" + again + "|Долг"));
        QCOMPARE(boxes->texts(), QStringList{});
    }

    // A loan that is not on loan is not renewed, nor one whose state was
    // changed and not yet written, nor nothing: a message says why and the
    // table stays as it was (a pending change stays pending).
    void renewalRefused_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("returned") << "returned"
                                  << "Книга с инвентарным номером 302 уже сдана: продлить можно только выдачу в "
                                     "состоянии «Долг».";
        QTest::newRow("return picked, not written")
            << "pending"
            << "Состояние выдачи книги с инвентарным номером 301 изменено, но не записано. Запишите изменение "
               "кнопкой «Записать изменения» или отмените его, закрыв окно, и продлите выдачу снова.";
        QTest::newRow("no loan in the list") << "empty" << "Выберите в списке выдачу, которую нужно продлить.";
    }
    void renewalRefused()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        Text::setToday(QDate(2008, 3, 1));
        if (setup == "empty") w->db.sql(QStringLiteral("delete from vidacha_knig31"));
        const QVariantList before = w->issues();
        QVERIFY(activate(Form13));
        if (setup == "returned") moveTo(Form13->DBGrid1, 1);
        if (setup == "pending") {
            moveTo(Form13->DBGrid1, 0);
            Form13->DBComboBox1->setFocus();
            pressKey(Form13->DBComboBox1, Qt::Key_Down);
            QCOMPARE(Form13->DBComboBox1->currentText(), QStringLiteral("Сдана"));
        }
        Form13->Button3->click();
        QCOMPARE(boxes->texts(), QStringList{message});
        QCOMPARE(boxes->shown[0].icon, Msg::Icon::Error);
        QCOMPARE(w->issues(), before);
        QCOMPARE(Form13->ADOQuery1->Modified(), setup == "pending");
        if (setup == "pending") {
            // Written, the change is a return; the renewal is then refused as for any returned loan.
            post()->click();
            Form13->Button3->click();
            QCOMPARE(boxes->shown.size(), 2);
            QCOMPARE(w->states(), (QVariantList{"Сдана", "Сдана", "Долг"}));
            QCOMPARE(w->issues()[0].toString().section(u'|', 4, 4), QStringLiteral("2008-02-11"));
        }
    }

    // The number of a book with a returned loan and a loan on loan, and
    // Enter: the loan on loan is selected under every filter ("Сдано",
    // which cannot show it, turns to "Долг"); the box keeps the number and
    // the focus, and one Enter more writes the return of that loan alone.
    void scanSelectsTheOpenLoan_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<int>("filterAfter");
        QTest::addColumn<int>("row");
        QTest::newRow("Долг") << 0 << 0 << 2;
        QTest::newRow("Сдано") << 1 << 0 << 2;
        QTest::newRow("Все") << 2 << 2 << 3;
    }
    void scanSelectsTheOpenLoan()
    {
        QFETCH(int, filter);
        QFETCH(int, filterAfter);
        QFETCH(int, row);
        w->issue(3, 302, 66, QStringLiteral("Долг"));  // 302 again, after its return as loan 1
        QVERIFY(activate(Form13));
        QCOMPARE(Form13->Label1->buddy(), Form13->Edit1);  // a screen reader says "Инвентарный №"
        QVERIFY(Form13->Edit1->hasFocus());
        item(filter)->click();
        moveTo(Form13->DBGrid1, 0);
        Form13->Edit1->setFocus();

        typeText(Form13->Edit1, QStringLiteral("302"));
        pressKey(Form13->Edit1, Qt::Key_Return);
        QCOMPARE(boxes->texts(), QStringList{});
        QCOMPARE(Form13->RadioGroup1->ItemIndex(), filterAfter);
        QCOMPARE(Form13->ADOQuery1->RecNo(), row);
        QCOMPARE(Form13->DBGrid1->currentIndex().row(), row);
        QCOMPARE(Form13->ADOQuery1->FieldByName("num"), QVariant(3));
        QCOMPARE(Form13->Edit1->selectedText(), QStringLiteral("302"));
        QVERIFY(Form13->Edit1->hasFocus());
        QCOMPARE(w->states(), (QVariantList{"Долг", "Сдана", "Долг", "Долг"}));
        if (filter == 1) picture(Form13, QStringLiteral("Form13-scanned"));

        pressKey(Form13->Edit1, Qt::Key_Return);
        QCOMPARE(boxes->texts(), QStringList{});
        QCOMPARE(w->states(), (QVariantList{"Долг", "Сдана", "Долг", "Сдана"}));
        QCOMPARE(Form13->ADOQuery1->RecNo(), row);
        QCOMPARE(Form13->DBComboBox1->currentText(), QStringLiteral("Сдана"));
        QCOMPARE(Form13->Edit1->text(), QString());
        QVERIFY(Form13->Edit1->hasFocus());
    }

    // A book scanned twice is selected twice, not returned; a loan issued
    // after the list was read is found; "Сдана" returns the selected loan
    // and refuses one already returned.
    void scanAndReturn()
    {
        QVERIFY(activate(Form13));
        Form13->Edit1->setFocus();
        for (int scan = 0; scan < 2; ++scan) {
            typeText(Form13->Edit1, QStringLiteral("303"));
            pressKey(Form13->Edit1, Qt::Key_Return);
            QCOMPARE(Form13->ADOQuery1->RecNo(), 2);
        }
        QCOMPARE(w->states(), (QVariantList{"Долг", "Сдана", "Долг"}));
        pressKey(Form13->Edit1, Qt::Key_Return);
        QCOMPARE(w->states(), (QVariantList{"Долг", "Сдана", "Сдана"}));

        w->issue(4, 304, 55, QStringLiteral("Долг"));
        typeText(Form13->Edit1, QStringLiteral("304"));
        pressKey(Form13->Edit1, Qt::Key_Return);
        QCOMPARE(Form13->ADOQuery1->RecordCount(), 4);
        QCOMPARE(Form13->ADOQuery1->FieldByName("num"), QVariant(4));
        Form13->Button2->click();
        QCOMPARE(w->states(), (QVariantList{"Долг", "Сдана", "Сдана", "Сдана"}));
        QCOMPARE(boxes->texts(), QStringList{});
        Form13->Button2->click();
        QCOMPARE(boxes->texts(), QStringList{"Книга с инвентарным номером 304 уже сдана."});

        // Picked in the list, a loan is returned by the button as well.
        moveTo(Form13->DBGrid1, 0);
        Form13->Button2->click();
        QCOMPARE(w->states(), (QVariantList{"Сдана", "Сдана", "Сдана", "Сдана"}));
        QCOMPARE(boxes->shown.size(), 1);
    }

    // A number refused at Enter stays in the box, selected; after a click on
    // the list and back into the box the next scan still replaces it.
    void nextScanReplacesARefusedNumber()
    {
        QVERIFY(activate(Form13));
        windowClick(Form13->Edit1);
        typeText(Form13->Edit1, QStringLiteral("999"));
        pressKey(Form13->Edit1, Qt::Key_Return);
        QCOMPARE(boxes->shown.size(), 1);
        windowClickRow(Form13->DBGrid1, 0);
        QVERIFY(!Form13->Edit1->hasFocus());
        windowClick(Form13->Edit1);
        typeText(Form13->Edit1, QStringLiteral("303"));
        pressKey(Form13->Edit1, Qt::Key_Return);
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(Form13->ADOQuery1->FieldByName("num"), QVariant(2));
        QCOMPARE(Form13->Edit1->selectedText(), QStringLiteral("303"));
    }

    // A number with no loan on loan is named in a message, and so is a text
    // that is no number; nothing is written and the selection stays.
    void scanWithoutOpenLoan_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("returned") << "302"
                                  << "Книга с инвентарным номером 302 не на руках: выдачи в состоянии «Долг» у неё нет.";
        QTest::newRow("unknown") << "999" << "Книга с инвентарным номером 999 не найдена.";
        QTest::newRow("the start of a number on loan") << "30" << "Книга с инвентарным номером 30 не найдена.";
        QTest::newRow("past every integer") << "123456789012345678901"
                                            << "Книга с инвентарным номером 123456789012345678901 не найдена.";
        QTest::newRow("letters") << "пуш" << "«пуш» — не инвентарный номер: наберите номер книги цифрами.";
    }
    void scanWithoutOpenLoan()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        w->book(0, 301, QStringLiteral("Пушкин"), QStringLiteral("Стихи"));
        QVERIFY(activate(Form13));
        moveTo(Form13->DBGrid1, 2);
        Form13->Edit1->setFocus();
        typeText(Form13->Edit1, typed);
        pressKey(Form13->Edit1, Qt::Key_Return);
        QCOMPARE(boxes->texts(), QStringList{message});
        QCOMPARE(Form13->Edit1->selectedText(), typed);
        QCOMPARE(Form13->ADOQuery1->RecNo(), 2);
        QCOMPARE(Form13->RadioGroup1->ItemIndex(), 2);
        // Enter once more looks the number up again: nothing is returned.
        pressKey(Form13->Edit1, Qt::Key_Return);
        QCOMPARE(boxes->shown.size(), 2);
        QCOMPARE(w->states(), (QVariantList{"Долг", "Сдана", "Долг"}));
    }
};

// ======================================================================= Holds at the desk

// A title out on loan that another reader waits for: its return offers him
// the copy, its issue and renewal respect the queue.
class TestHoldsAtTheDesk : public QObject {
    Q_OBJECT
    std::unique_ptr<Circulation> w;
    std::unique_ptr<BoxRecorder> boxes;

    static Connection* conn() { return DM->ADOConnection1; }
    void scanReturn(const QString& inv)
    {
        Form13->Edit1->setFocus();
        typeText(Form13->Edit1, inv);
        pressKey(Form13->Edit1, Qt::Key_Return);
        pressKey(Form13->Edit1, Qt::Key_Return);
    }
    // The Issue books window with the book inv and the reader ticket current.
    void choose(int inv, int ticket)
    {
        QVERIFY(activate(Form15));
        for (auto [box, number] : {std::pair{Form15->Edit2, inv}, std::pair{Form15->Edit4, ticket}}) {
            box->setFocus();
            box->selectAll();
            typeText(box, QString::number(number));
            pressKey(box, Qt::Key_Return);
        }
        QCOMPARE(Form15->DBEdit2->text(), QString::number(inv));
        QCOMPARE(Form15->DBEdit1->text(), QString::number(ticket));
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<Circulation>();
        boxes = std::make_unique<BoxRecorder>();
        w->book(0, 301, QStringLiteral("Пушкин"), QStringLiteral("Стихи"));
        w->book(1, 302, QStringLiteral("Пушкин"), QStringLiteral("Стихи"));
        w->reader(0, 55, QStringLiteral("Иванов"));
        w->reader(1, 66, QStringLiteral("Петров"));
        w->reader(2, 77, QStringLiteral("Сидоров"));
        w->issue(0, 301, 55, QStringLiteral("Долг"));
        w->issue(1, 302, 77, QStringLiteral("Долг"));
        Holds::place(conn(), 66, 301, Text::today());
    }
    void cleanup()
    {
        Form13->hide();
        Form15->hide();
        FileChooser::setResponder({});
        boxes.reset();
        w.reset();
    }

    // "Сдана" by the button, by a scan, by the state box and Post or a move
    // to another row: the message
    // names the reader waiting; "Да" (the default) keeps the copy for him,
    // "Нет" leaves him waiting.
    void returnOffersTheCopy_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("keep");
        for (const char* how : {"button", "scan", "state box", "another row"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, kept").arg(how))) << how << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, not kept").arg(how))) << how << false;
        }
    }
    void returnOffersTheCopy()
    {
        QFETCH(QString, how);
        QFETCH(bool, keep);
        QVERIFY(activate(Form13));
        boxes->answers = {keep ? Msg::Button::Yes : Msg::Button::No, Msg::Button::No};
        if (how == "scan") {
            scanReturn(QStringLiteral("301"));
        } else {
            moveTo(Form13->DBGrid1, 0);
            if (how == "button") {
                Form13->Button2->click();
            } else {
                Form13->DBComboBox1->setFocus();
                pressKey(Form13->DBComboBox1, Qt::Key_Down);
                if (how == "state box") Form13->DBNavigator2->button(DBNavigator::Post)->click();
                else moveTo(Form13->DBGrid1, 1);
            }
        }
        QCOMPARE(w->states(), (QVariantList{"Сдана", "Долг"}));
        QVERIFY(boxes->shown.size() >= 1);
        const Msg::Box asked = boxes->shown.first();
        QCOMPARE(asked.text, QStringLiteral("Книгу Пушкин И. И. «Стихи» ждёт Петров Пётр Петрович, билет № 66, "
                                            "отдел «Цех 1».\rОтложить для читателя?"));
        QCOMPARE(asked.defaultButton, std::optional(Msg::Button::Yes));
        if (!keep) {
            QCOMPARE(boxes->shown.size(), 1);
            QCOMPARE(w->holds(), QVariantList{"ждёт|66|"});
            QVERIFY(!Form13->Button4->isEnabled());
            return;
        }
        QCOMPARE(w->holds(), QVariantList{"отложена|66|301"});
        QCOMPARE(boxes->texts().value(1),
                 QStringLiteral("Экземпляр № 301 отложен для читателя Петров Пётр Петрович до %1.\r"
                                "Напечатать листок для полки броней?")
                     .arg(Text::shortDate(Text::today().addDays(Holds::settings().keepDays))));
        QVERIFY(Form13->Button4->isEnabled());
        QCOMPARE(boxes->shown.size(), 2);
        // The next return of the title finds nobody waiting: no message.
        boxes->clear();
        scanReturn(QStringLiteral("302"));
        QCOMPARE(w->states(), (QVariantList{"Сдана", "Сдана"}));
        QCOMPARE(boxes->shown.size(), 0);
    }

    // The slip of the copy kept is saved as a PDF the librarian can read back.
    void slipSavedAsPdf()
    {
        QVERIFY(activate(Form13));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("листок.pdf"));
        QString suggested;
        FileChooser::setResponder([&](const QString&, const QString& s) {
            suggested = s;
            return path;
        });
        boxes->answers = {Msg::Button::Yes, Msg::Button::No};
        scanReturn(QStringLiteral("301"));
        picture(Form13, QStringLiteral("Form13-kept"));
        Form13->Button4->click();
        QCOMPARE(boxes->shown.size(), 2);
        QVERIFY(QFileInfo(suggested).fileName().startsWith(QStringLiteral("Бронь 1")));
        QProcess text;
        text.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        if (!text.waitForFinished()) QSKIP("pdftotext is not installed");
        const QString slip = QString::fromUtf8(text.readAllStandardOutput());
        for (const QString& line : {QStringLiteral("Петров Пётр Петрович"), QStringLiteral("№ 66"),
                                    QStringLiteral("Цех 1"), QStringLiteral("«Стихи»"), QStringLiteral("301"),
                                    Text::shortDate(Text::today().addDays(Holds::settings().keepDays))})
            QVERIFY2(slip.contains(line), qPrintable(slip));
    }

    // A copy kept for another reader is lent only on "Да" ("Нет" is the
    // default); its reader's hold then waits again. Lent to its own reader,
    // the hold is "выдана".
    void issueOfAKeptCopy_data()
    {
        QTest::addColumn<int>("ticket");
        QTest::addColumn<QList<Msg::Button>>("answers");
        QTest::addColumn<int>("asked");
        QTest::addColumn<QVariantList>("holds");
        QTest::addColumn<int>("loans");
        QTest::newRow("another reader, no") << 77 << QList<Msg::Button>{Msg::Button::No} << 1
                                            << QVariantList{"отложена|66|301"} << 2;
        QTest::newRow("another reader, yes") << 77 << QList<Msg::Button>{Msg::Button::Yes} << 1
                                             << QVariantList{"ждёт|66|"} << 3;
        QTest::newRow("its reader") << 66 << QList<Msg::Button>{} << 0 << QVariantList{"выдана|66|301"} << 3;
    }
    void issueOfAKeptCopy()
    {
        QFETCH(int, ticket);
        QFETCH(QList<Msg::Button>, answers);
        QFETCH(int, asked);
        QFETCH(QVariantList, holds);
        QFETCH(int, loans);
        w->db.sql(QStringLiteral("update vidacha_knig31 set coctoianie = 'Сдана' where num = 0"));
        const auto waiting = Holds::waitingFor(conn(), 301);
        QVERIFY(waiting);
        Holds::keep(conn(), waiting->hold, 301, Text::today());
        choose(301, ticket);
        boxes->answers = answers;
        Form15->Button2->click();
        QCOMPARE(boxes->shown.size(), asked);
        if (asked) {
            QCOMPARE(boxes->shown.first().defaultButton, std::optional(Msg::Button::No));
            QCOMPARE(boxes->shown.first().text,
                     QStringLiteral("Экземпляр № 301 отложен до %1 для читателя Петров Пётр Петрович, билет № 66, "
                                    "отдел «Цех 1».\rВыдать его другому читателю?")
                         .arg(Text::shortDate(Text::today().addDays(Holds::settings().keepDays))));
        }
        QCOMPARE(w->holds(), holds);
        QCOMPARE(w->issues().size(), loans);
    }

    // Any copy of the title lent to the reader who waits fulfils his hold.
    void issueToTheWaitingReader()
    {
        w->db.sql(QStringLiteral("update vidacha_knig31 set coctoianie = 'Сдана' where num = 1"));
        choose(302, 66);
        Form15->Button2->click();
        QCOMPARE(boxes->shown.size(), 0);
        QCOMPARE(w->holds(), QVariantList{"выдана|66|302"});
        QCOMPARE(w->issues().size(), 3);
    }

    // The loan and the hold land together: a hold that cannot be marked
    // takes the loan back with it.
    void failedHoldTakesTheLoanBack()
    {
        w->db.sql(QStringLiteral("update vidacha_knig31 set coctoianie = 'Сдана' where num = 1"));
        choose(302, 66);
        w->db.sql(QStringLiteral("create trigger refuse_holds before update on broni "
                                 "begin select raise(abort, 'бронь занята'); end"));
        Form15->Button2->click();
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(w->holds(), QVariantList{"ждёт|66|"});
        QCOMPARE(w->issues().size(), 2);
        QCOMPARE(Form15->ADOQuery6->RecordCount(), 1);
    }

    // The boxes as the librarian sees them, each answered by Enter (its
    // default button): the copy kept, the slip sent to a printer there is
    // not, the kept copy not lent to another reader. With
    // FOLIARII_WINDOW_PICTURES set, each box is pictured.
    void realBoxesAnsweredByTheirDefaults()
    {
        Msg::setResponder({});
        const QString folder = qEnvironmentVariable("FOLIARII_WINDOW_PICTURES");
        QStringList texts;
        QTimer answerer;
        connect(&answerer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            if (!folder.isEmpty())
                box->grab().save(QDir(folder).filePath(QStringLiteral("box-holds-%1.png").arg(texts.size() + 1)));
            texts << box->text();
            QTest::keyClick(box, Qt::Key_Return);
        });
        answerer.start(20);
        QVERIFY(activate(Form13));
        scanReturn(QStringLiteral("301"));
        QCOMPARE(w->holds(), QVariantList{"отложена|66|301"});
        Form13->hide();
        choose(301, 77);
        Form15->Button2->click();
        answerer.stop();
        QCOMPARE(texts.size(), 4);
        QVERIFY(texts[0].endsWith(QStringLiteral("Отложить для читателя?")));
        QVERIFY(texts[1].endsWith(QStringLiteral("Напечатать листок для полки броней?")));
        QVERIFY(texts[3].endsWith(QStringLiteral("Выдать его другому читателю?")));
        QCOMPARE(w->holds(), QVariantList{"отложена|66|301"});
        QCOMPARE(w->issues().size(), 2);
        boxes = std::make_unique<BoxRecorder>();
    }

    // A renewal is refused while a reader waits for the title.
    void renewalRefusedWhileWaited()
    {
        QVERIFY(activate(Form13));
        moveTo(Form13->DBGrid1, 0);
        Form13->Button3->click();
        QCOMPARE(boxes->texts(), QStringList{QStringLiteral("Продлить нельзя: эту книгу ждут — в очереди 1 читатель.")});
        QCOMPARE(w->issues().first(), QVariant(QStringLiteral("0|301|55|01.02.2008|2008-02-11|Долг")));
        QVERIFY(!Form13->ADOQuery1->Modified());
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int failed = 0;
    {
        TestIssueBooks t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        TestReturnBooks t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        TestHoldsAtTheDesk t;
        failed += QTest::qExec(&t, argc, argv);
    }
    return failed;
}

#include "test_circulation.moc"
