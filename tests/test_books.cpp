// The book windows driven as the librarian drives them, on a real database:
// the Books window, Add book, Edit / Delete / View books and Book search.
#include "Fixture.h"

#include "books/DobavK2.h"
#include "books/Knigi19.h"
#include "books/PoiskK11.h"
#include "books/ProsmK5.h"
#include "books/RedaktK7.h"
#include "books/UdalK9.h"
#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "controls/Events.h"
#include "data/Query.h"
#include "data/Text.h"
#include "holds/Bron32.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

// The program's windows on a fresh database, as start-up creates them.
struct BookWindows : StartedForms {
    // A book as another program would write it.
    void add(int num, int inv, const QString& surname, const QString& title = QStringLiteral("Книга"),
             int year = 2000, int price = 100, int kinv = 1, const QString& name = QStringLiteral("Иван")) const
    {
        db.sql(QStringLiteral("insert into inventarnaia_kniga1 values(?,?,?,?,?,?,?,?,?,?,0)"),
               {num, kinv, QStringLiteral("2008-03-05"), inv, surname, name, QStringLiteral("Иванович"), title, year,
                price});
    }
    int count() const { return db.sql(QStringLiteral("select count(*) from inventarnaia_kniga1")).value(0).toInt(); }
};

} // namespace

// ======================================================================= Add book

class TestAddBook : public QObject {
    Q_OBJECT
    std::unique_ptr<BookWindows> w;
    std::unique_ptr<BoxRecorder> boxes;

    QLineEdit* box(const char* name) { return Form2->findChild<QLineEdit*>(name); }

    void fill(const QStringList& texts)  // Edit1 .. Edit8
    {
        for (int i = 0; i < texts.size(); ++i) box(qPrintable(QStringLiteral("Edit%1").arg(i + 1)))->setText(texts[i]);
    }
    QStringList boxTexts()
    {
        QStringList t;
        for (int i = 1; i <= 8; ++i) t << box(qPrintable(QStringLiteral("Edit%1").arg(i)))->text();
        return t;
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<BookWindows>();
        boxes = std::make_unique<BoxRecorder>();
    }
    void cleanup()
    {
        Form2->hide();
        Form19->hide();
        boxes.reset();
        w.reset();
    }

    // Enter in a number box runs the whole-number check; a failure shows the
    // plain box with the text appended, empties the box and keeps the focus.
    void enterChecksNumbers_data()
    {
        QTest::addColumn<QString>("boxName");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");  // empty: accepted
        QTest::addColumn<QString>("focusAfter");

        QTest::newRow("empty Edit1") << "Edit1" << "" << "Ошибка\rввода" << "Edit1";
        QTest::newRow("19a5 in Edit7") << "Edit7" << "19a5" << "Ошибка\rввода 19a5" << "Edit7";
        QTest::newRow("leading blank") << "Edit1" << " 12" << "" << "DateTimePicker1";
        QTest::newRow("trailing blank") << "Edit1" << "12 " << "Ошибка\rввода12 " << "Edit1";
        QTest::newRow("beyond 32 bits in Edit8") << "Edit8" << "2147483648" << "Ошибка\rввода 2147483648" << "Edit8";
        QTest::newRow("beyond 32 bits in Edit2") << "Edit2" << "2147483648" << "Ошибка\rввода2147483648" << "Edit2";
        QTest::newRow("negative in Edit2") << "Edit2" << "-5" << "" << "Edit3";
        QTest::newRow("largest in Edit8") << "Edit8" << "2147483647" << "" << "Button2";
        QTest::newRow("year in Edit7") << "Edit7" << "1999" << "" << "Edit8";
    }
    void enterChecksNumbers()
    {
        QFETCH(QString, boxName);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, focusAfter);
        QVERIFY(activate(Form2));
        QLineEdit* e = box(qPrintable(boxName));
        checkEnterStep(*boxes, e, typed, message, focusAfter);
    }

    // Enter walks the boxes in order and, on "Записать", presses it.
    void enterWalksToSave()
    {
        QVERIFY(activate(Form2));
        const QStringList typed = {"7", "", "301", "Пушкин", "Александр", "Сергеевич", "Стихи", "1950", "80"};
        const QStringList order = {"Edit1", "DateTimePicker1", "Edit2", "Edit3", "Edit4", "Edit5", "Edit6", "Edit7", "Edit8"};
        box("Edit1")->setFocus();
        for (int i = 0; i < order.size(); ++i) {
            QWidget* f = QApplication::focusWidget();
            QCOMPARE(f->objectName(), order[i]);
            typeText(f, typed[i]);
            pressKey(f, Qt::Key_Return);
        }
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Button2"));
        pressKey(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(boxes->texts(), QStringList{"Вы действительно хотите добавить запись?"});
        QCOMPARE(w->db.sql("select nazvanie from inventarnaia_kniga1 where inv_nomer = 301"), QVariantList{"Стихи"});
    }

    void enterRefusesTakenInventoryNumber()
    {
        w->add(5, 500, "Толстой");
        QVERIFY(activate(Form2));
        QLineEdit* e = box("Edit2");
        e->setFocus();
        typeText(e, "500");
        pressKey(e, Qt::Key_Return);
        QCOMPARE(boxes->texts(), QStringList{"Номер уже существует!"});
        QCOMPARE(boxes->shown[0].icon, Msg::Icon::Error);
        QCOMPARE(e->text(), QStringLiteral("500"));
        QCOMPARE(QApplication::focusWidget(), e);
    }

    // Two books in one showing: numbers 0 and 1 on an empty table, each row
    // written as typed (texts trimmed, no act number), the window cleared and
    // the Books window's list read again.
    void savesTwoBooksInOneShowing()
    {
        QVERIFY(activate(Form19));
        QCOMPARE(Form19->ADOQuery2->RecordCount(), 0);
        QVERIFY(activate(Form2));
        QCOMPARE(Form2->Label13->text(), QStringLiteral("0"));

        Form2->DateTimePicker1->setDate(QDate(2008, 3, 5));
        fill({"12", " 301 ", "  Пушкин ", "", "Сергеевич", " Стихи", "1950", "80"});
        Form2->Button2->click();
        QCOMPARE(boxes->texts(), QStringList{"Вы действительно хотите добавить запись?"});
        QCOMPARE(boxes->shown[0].icon, Msg::Icon::Question);

        const QList<QVariant> row = w->db.sql(
            "select num || '|' || num_v_kinv || '|' || dat_zap_k || '|' || inv_nomer || '|' || fam_avtor || '|' || "
            "imia_avtor || '|' || otch_avtor || '|' || nazvanie || '|' || god_izdan || '|' || cena || '|' || "
            "num_ac_vib from inventarnaia_kniga1");
        QCOMPARE(row, QVariantList{"0|12|2008-03-05|301|Пушкин||Сергеевич|Стихи|1950|80|0"});
        QCOMPARE(boxTexts(), QStringList(8, QString()));
        QCOMPARE(Form2->DateTimePicker1->date(), QDate::currentDate());
        QCOMPARE(Form2->Label13->text(), QStringLiteral("1"));
        QCOMPARE(fieldValues(Form19->ADOQuery2, "inv_nomer"), QVariantList{301});

        fill({"13", "302", "Лермонтов", "Михаил", "Юрьевич", "Парус", "1960", "90"});
        Form2->Button2->click();
        QCOMPARE(w->db.sql("select num from inventarnaia_kniga1 order by num"), (QVariantList{0, 1}));
        QCOMPARE(Form2->Label13->text(), QStringLiteral("2"));
        QCOMPARE(Form19->ADOQuery2->RecordCount(), 2);

        // The total counts both books.
        Form19->SpeedButton3->click();
        QCOMPARE(Form19->Sum_L->text(), QStringLiteral("170"));
    }

    void recordNumberFollowsTheHighest()
    {
        w->add(41, 1, "А");
        w->add(7, 2, "Б");
        QVERIFY(activate(Form2));
        QCOMPARE(Form2->Label13->text(), QStringLiteral("42"));
    }

    // A search in force in the Books window keeps a new book that does not
    // match it out of the re-read list.
    void booksListKeepsItsSearchAfterSave()
    {
        w->add(0, 1, "Толстой");
        QVERIFY(activate(Form19));
        typeText(Form19->Edit3, "Т");
        QCOMPARE(Form19->ADOQuery2->RecordCount(), 1);
        QVERIFY(activate(Form2));
        fill({"1", "2", "Чехов", "", "", "", "1900", "10"});
        Form2->Button2->click();
        QCOMPARE(w->count(), 2);
        QCOMPARE(fieldValues(Form19->ADOQuery2, "fam_avtor"), QVariantList{"Толстой"});
    }

    void saveRefusesTakenInventoryNumber()
    {
        w->add(0, 500, "Толстой");
        QVERIFY(activate(Form2));
        const QStringList typed = {"1", "500", "Чехов", "", "", "", "1900", "10"};
        fill(typed);
        Form2->Button2->click();
        QCOMPARE(boxes->texts(), QStringList{"Номер уже существует!"});
        QCOMPARE(w->count(), 1);
        QCOMPARE(boxTexts(), typed);
        QCOMPARE(QApplication::focusWidget(), box("Edit2"));
    }

    void noAtConfirmationWritesNothing()
    {
        QVERIFY(activate(Form2));
        const QStringList typed = {"1", "2", "Чехов", "Антон", "Павлович", "Степь", "1900", "10"};
        fill(typed);
        boxes->answers << Msg::Button::No;
        Form2->Button2->click();
        QCOMPARE(boxes->texts(), QStringList{"Вы действительно хотите добавить запись?"});
        QCOMPARE(w->count(), 0);
        QCOMPARE(boxTexts(), typed);
        QCOMPARE(Form2->Label13->text(), QStringLiteral("0"));
    }

    // A number box that does not read as a whole number at saving stops the
    // save with the default error box naming the text; nothing is written and
    // every box keeps its text. The inventory number is read before the
    // confirmation, the others after it.
    void saveRefusesUnreadableNumbers_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QStringList>("expectedBoxes");
        const QString ask = QStringLiteral("Вы действительно хотите добавить запись?");
        QTest::newRow("empty inventory number")
            << QStringList{"1", "", "Ч", "", "", "", "1900", "10"}
            << QStringList{"'' is not a valid floating point value."};
        QTest::newRow("letters in the year")
            << QStringList{"1", "2", "Ч", "", "", "", "19a5", "10"}
            << QStringList{ask, "'19a5' is not a valid floating point value."};
        QTest::newRow("empty number in the inventory book")
            << QStringList{"", "2", "Ч", "", "", "", "1900", "10"}
            << QStringList{ask, "'' is not a valid floating point value."};
        QTest::newRow("fractional price") << QStringList{"1", "2", "Ч", "", "", "", "1900", "12,5"}
                                          << QStringList{ask, "Значение «12,5» не является целым числом."};
        QTest::newRow("fractional inventory number") << QStringList{"1", "2,5", "Ч", "", "", "", "1900", "10"}
                                                     << QStringList{"Значение «2,5» не является целым числом."};
    }
    void saveRefusesUnreadableNumbers()
    {
        QFETCH(QStringList, typed);
        QFETCH(QStringList, expectedBoxes);
        QVERIFY(activate(Form19));
        QVERIFY(activate(Form2));
        fill(typed);
        Form2->Button2->click();
        QCOMPARE(boxes->texts(), expectedBoxes);
        QCOMPARE(boxes->shown.last().icon, Msg::Icon::Error);
        QCOMPARE(w->count(), 0);
        QCOMPARE(boxTexts(), typed);
        QCOMPARE(Form2->Label13->text(), QStringLiteral("0"));
    }

    // Numbers at saving are read in the locale's notation: an exponent is a
    // whole number too.
    void saveReadsLocaleNumbers()
    {
        QVERIFY(activate(Form2));
        fill({"1", "2", "Ч", "", "", "", "1,9e3", "1e2"});
        Form2->Button2->click();
        QCOMPARE(w->db.sql("select god_izdan || '/' || cena from inventarnaia_kniga1"), QVariantList{"1900/100"});
    }
};

// ======================================================================= Books window

class TestBooksWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<BookWindows> w;
    std::unique_ptr<BoxRecorder> boxes;

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<BookWindows>();
        boxes = std::make_unique<BoxRecorder>();
    }
    void cleanup()
    {
        Form19->hide();
        boxes.reset();
        w.reset();
    }

    void activationListsTheFund()
    {
        w->add(0, 11, "Толстой");
        QVERIFY(activate(Form19));
        QCOMPARE(Form19->windowTitle(), QStringLiteral("Книги"));
        QCOMPARE(gridTitles(Form19->DBGrid1),
                 (QStringList{"Инвентарный №", "Название", "Фамилия", "Имя", "Отчество", "Год издания", "Цена",
                              "Дата записи в инвентарную книгу"}));
        QCOMPARE(Form19->ADOQuery2->FieldCount(), 8);
        QCOMPARE(Form19->DBGrid1->model()->data(Form19->DBGrid1->model()->index(0, 7)).toString(),
                 Text::shortDate(QDate(2008, 3, 5)));
        QCOMPARE(Form19->RadioGroup1->ItemIndex(), 0);
        QCOMPARE(QApplication::focusWidget(), Form19->Edit3);
    }

    // The search upper-cases both sides: a Cyrillic prefix in lower case finds
    // any mix of cases at the start of the column, not later in it.
    void searchBySurnameIgnoresCase()
    {
        w->add(0, 1, "Иванов");
        w->add(1, 2, "ИВАНОВА");
        w->add(2, 3, "иванченко");
        w->add(3, 4, "Петров-Иванов");
        w->add(4, 5, "Сидоров");
        QVERIFY(activate(Form19));
        typeText(Form19->Edit3, "ив");
        QCOMPARE(fieldValues(Form19->ADOQuery2, "inv_nomer"), (QVariantList{1, 2, 3}));

        // The query now holds every column of the table; the grid keeps its eight.
        QCOMPARE(Form19->ADOQuery2->FieldCount(), 11);
        QCOMPARE(Form19->ADOQuery2->FieldName(0), QStringLiteral("num"));
        QCOMPARE(Form19->DBGrid1->model()->columnCount(), 8);
        QCOMPARE(gridTitles(Form19->DBGrid1).first(), QStringLiteral("Инвентарный №"));
        QCOMPARE(Form19->DBGrid1->model()->data(Form19->DBGrid1->model()->index(0, 0)).toString(), QStringLiteral("1"));

        // An apostrophe is data, not a syntax error.
        typeText(Form19->Edit3, "'");
        QCOMPARE(boxes->shown.size(), 0);
        QCOMPARE(Form19->ADOQuery2->RecordCount(), 0);
    }

    void searchByTitleAfterChoosingIt()
    {
        w->add(0, 1, "Иванов", "Война и мир");
        w->add(1, 2, "Войнович", "Шапка");
        QVERIFY(activate(Form19));
        typeText(Form19->Edit3, "Вой");
        QCOMPARE(fieldValues(Form19->ADOQuery2, "inv_nomer"), (QVariantList{2}));
        // Choosing the title criterion alone changes nothing; the next key does.
        Form19->RadioGroup1->findChild<QAbstractButton*>("item1")->click();
        QCOMPARE(fieldValues(Form19->ADOQuery2, "inv_nomer"), (QVariantList{2}));
        QCOMPARE(QApplication::focusWidget(), Form19->Edit3);
        pressKey(Form19->Edit3, Qt::Key_Shift);
        QCOMPARE(fieldValues(Form19->ADOQuery2, "inv_nomer"), (QVariantList{1}));
    }

    // Each key released in the box replaces the grid's rows in one reset of
    // its model, whether the rows change, stay or are none, also for a key
    // that changes no text.
    void eachKeyResetsTheGridOnce()
    {
        w->add(0, 1, "Иванов");
        w->add(1, 2, "Петров");
        QVERIFY(activate(Form19));
        QAbstractItemModel* model = Form19->DBGrid1->model();
        QSignalSpy aboutToReset(model, &QAbstractItemModel::modelAboutToBeReset);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        const QList<QPair<int, QVariantList>> keys = {{Qt::Key_Shift, {1, 2}}, {0, {1}}, {0, {1}}, {0, {}},
                                                      {Qt::Key_Backspace, {1}}, {Qt::Key_Left, {1}}};
        const QString letters = "ивщ";
        int typed = 0;
        for (int k = 0; k < keys.size(); ++k) {
            if (keys[k].first == 0) typeText(Form19->Edit3, letters.mid(typed++, 1));
            else pressKey(Form19->Edit3, keys[k].first);
            QCOMPARE(fieldValues(Form19->ADOQuery2, "inv_nomer"), keys[k].second);
            QCOMPARE(aboutToReset.count(), k + 1);
            QCOMPARE(reset.count(), k + 1);
        }
    }

    void showingAgainKeepsTheSearch()
    {
        w->add(0, 1, "Иванов", "Абв");
        w->add(1, 2, "Петров", "Иван");
        QVERIFY(activate(Form19));
        Form19->RadioGroup1->setItemIndex(1);
        typeText(Form19->Edit3, "Ив");
        QCOMPARE(fieldValues(Form19->ADOQuery2, "inv_nomer"), (QVariantList{2}));
        Form19->Button1->click();
        QVERIFY(!Form19->isVisible());
        w->add(2, 3, "Ивлев");

        QVERIFY(activate(Form19));
        QCOMPARE(Form19->Edit3->text(), QStringLiteral("Ив"));
        QCOMPARE(fieldValues(Form19->ADOQuery2, "inv_nomer"), (QVariantList{2}));
        QCOMPARE(Form19->RadioGroup1->ItemIndex(), 0);
    }

    void totalCost_data()
    {
        QTest::addColumn<QList<int>>("prices");
        QTest::addColumn<QString>("shown");
        QTest::newRow("empty fund") << QList<int>{} << "0";
        QTest::newRow("2500") << QList<int>{1000, 1500} << "2500";
        QTest::newRow("no thousands separator") << QList<int>{1234567} << "1234567";
    }
    void totalCost()
    {
        QFETCH(QList<int>, prices);
        QFETCH(QString, shown);
        for (int i = 0; i < prices.size(); ++i) w->add(i, i, "А", "Б", 2000, prices[i]);
        QVERIFY(activate(Form19));
        QCOMPARE(Form19->Sum_L->text(), QString());
        Form19->SpeedButton3->click();
        QCOMPARE(Form19->Sum_L->text(), shown);
        QCOMPARE(boxes->shown.size(), 0);
    }

    // The total covers the whole table, whatever the grid shows.
    void totalIgnoresTheSearch()
    {
        w->add(0, 1, "Иванов", "А", 2000, 300);
        w->add(1, 2, "Петров", "Б", 2000, 200);
        QVERIFY(activate(Form19));
        typeText(Form19->Edit3, "Пет");
        Form19->SpeedButton3->click();
        QCOMPARE(Form19->Sum_L->text(), QStringLiteral("500"));
    }

    // "Обновить данные" re-reads the Add book window's list, not this grid.
    void refreshRereadsOnlyTheAllBooksQuery()
    {
        QVERIFY(activate(Form19));
        w->add(0, 1, "Иванов");
        QCOMPARE(Form2->ADOQuery2->RecordCount(), 0);
        Form19->Button2->click();
        QCOMPARE(Form2->ADOQuery2->RecordCount(), 1);
        QCOMPARE(Form19->ADOQuery2->RecordCount(), 0);
    }

    void buttonsOpenTheBookWindows_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("window");
        QTest::newRow("Добавление") << "SpeedButton2" << "Form2";
        QTest::newRow("Редактирование") << "Button3" << "Form7";
        QTest::newRow("Подробный просмотр") << "Button5" << "Form5";
    }
    void buttonsOpenTheBookWindows()
    {
        QFETCH(QString, button);
        QFETCH(QString, window);
        ModalRecorder modal;
        QVERIFY(activate(Form19));
        Form19->findChild<QAbstractButton*>(button)->click();
        QCOMPARE(modal.shown.size(), 1);
        QCOMPARE(modal.shown[0]->objectName(), window);
        QVERIFY(Form19->isVisible());
    }

    // Closing the Delete books window closes the Books window too, with Abort.
    void deleteButtonClosesTheBooksWindow()
    {
        w->add(0, 1, "Иванов");
        bool booksShownMeanwhile = false;
        ModalRecorder modal([&](TFormBase*) {
            booksShownMeanwhile = Form19->isVisible();
            return 0;
        });
        QVERIFY(activate(Form19));
        Form19->BitBtn1->click();
        QCOMPARE(modal.shown, QList<TFormBase*>{Form9});
        QVERIFY(booksShownMeanwhile);
        QVERIFY(!Form19->isVisible());
        QCOMPARE(Form19->result(), 3);
    }

    void statusHints()
    {
        QVERIFY(activate(Form19));
        StatusHint::show(QStringLiteral("-"));
        mouseOver(Form19->Edit3);
        QCOMPARE(StatusHint::current(), QStringLiteral("-"));
        const QList<QPair<QWidget*, QString>> hints = {
            {Form19->Sum_L, "Поле для поиска книг"},
            {Form19->Button6, "Для перевода информации из таблицы в Excel "},
            {Form19->DBGrid1, "Книжный фонд"},
            {Form19->Button3, "Редактирование книжного фонда"},
            {Form19->Button5, "Подробный просмотр информации о книге из книжном фонда"},
            {Form19->Button1, "Закрытие книжного фонда"},
        };
        for (const auto& [widget, text] : hints) {
            mouseOver(widget);
            QCOMPARE(StatusHint::current(), text);
        }
    }
};

// ======================================================================= Edit, delete, view

class TestBookEditing : public QObject {
    Q_OBJECT
    std::unique_ptr<BookWindows> w;
    std::unique_ptr<BoxRecorder> boxes;

    QString surnameOf(int inv) const
    {
        return w->db.sql("select fam_avtor from inventarnaia_kniga1 where inv_nomer = ?", {inv}).value(0).toString();
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<BookWindows>();
        boxes = std::make_unique<BoxRecorder>();
        w->add(0, 1, "Иванов");
        w->add(1, 2, "Петров");
        w->add(2, 3, "Сидоров");
    }
    void cleanup()
    {
        for (QWidget* f : QList<QWidget*>{Form5, Form7, Form9}) f->hide();
        boxes.reset();
        w.reset();
    }

    // "Редактировать" unlocks the grid and shows "ОК"; "ОК" locks it again
    // but a change already typed is written when the row is left.
    void editWindowLocksAndUnlocks()
    {
        QVERIFY(activate(Form7));
        QCOMPARE(gridTitles(Form7->DBGrid1).size(), 10);
        QVERIFY(Form7->DBGrid1->isColumnHidden(9));
        QVERIFY(!Form7->Button3->isVisible());
        QVERIFY(Form7->DBGrid1->isReadOnly());
        QCOMPARE(QApplication::focusWidget(), Form7->Edit1);

        Form7->Button2->click();
        QVERIFY(Form7->Button3->isVisible());
        typeIntoCell(Form7->DBGrid1, 0, "fam_avtor", "Иванова");
        QCOMPARE(surnameOf(1), QStringLiteral("Иванов"));
        Form7->Button3->click();
        QVERIFY(!Form7->Button3->isVisible());
        QVERIFY(Form7->DBGrid1->isReadOnly());
        QCOMPARE(surnameOf(1), QStringLiteral("Иванов"));
        moveTo(Form7->DBGrid1, 1);
        QCOMPARE(surnameOf(1), QStringLiteral("Иванова"));

        // Locked: typing into the grid opens no editor.
        const QModelIndex ix = Form7->DBGrid1->model()->index(1, gridColumn(Form7->DBGrid1, "fam_avtor"));
        QVERIFY(!(Form7->DBGrid1->model()->flags(ix) & Qt::ItemIsEditable));
        Form7->DBGrid1->setFocus();
        typeText(Form7->DBGrid1, "Х");
        QCOMPARE(QApplication::focusWidget(), Form7->DBGrid1);

        // A new showing locks the grid again.
        Form7->Button2->click();
        Form7->hide();
        QVERIFY(activate(Form7));
        QVERIFY(Form7->DBGrid1->isReadOnly());
        QVERIFY(!Form7->Button3->isVisible());
    }

    // A key released in the search box replaces the statement: the change
    // typed just before is dropped, not written.
    void searchKeystrokeDropsPendingEdit()
    {
        QVERIFY(activate(Form7));
        Form7->Button2->click();
        typeIntoCell(Form7->DBGrid1, 1, "fam_avtor", "Петрова");
        QVERIFY(Form7->ADOQuery1->Modified());
        typeText(Form7->Edit1, "П");
        QCOMPARE(surnameOf(2), QStringLiteral("Петров"));
        QCOMPARE(fieldValues(Form7->ADOQuery1, "fam_avtor"), QVariantList{"Петров"});
        QCOMPARE(boxes->shown.size(), 0);
    }

    // A value its column cannot hold is refused when the row is posted: the
    // box says so, the grid stays on the row and the change stays pending.
    // (Date cells are edited in a date editor, which takes no impossible day.)
    void gridRefusesValuesTheColumnCannotHold_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::newRow("letters in the year") << "god_izdan" << "19a5";
        QTest::newRow("letters in the price") << "cena" << "дорого";
    }
    void gridRefusesValuesTheColumnCannotHold()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        const QVariantList before = w->db.sql("select " + field + " from inventarnaia_kniga1 order by inv_nomer");
        QVERIFY(activate(Form7));
        Form7->Button2->click();
        typeIntoCell(Form7->DBGrid1, 0, field, typed);
        moveTo(Form7->DBGrid1, 1);
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown[0].icon, Msg::Icon::Error);
        // The file's engine names the column, the server the value.
        QVERIFY2(boxes->shown[0].text.contains(onServer() ? typed : field), qPrintable(boxes->shown[0].text));
        QCOMPARE(Form7->ADOQuery1->RecNo(), 0);
        QCOMPARE(Form7->DBGrid1->currentIndex().row(), 0);
        QVERIFY(Form7->ADOQuery1->Modified());
        QCOMPARE(w->db.sql("select " + field + " from inventarnaia_kniga1 order by inv_nomer"), before);
    }

    // Of two identical rows the navigator deletes exactly the current one,
    // after "Delete record?"; Cancel keeps it.
    void navigatorDeletesExactlyTheCurrentRow()
    {
        w->add(1, 2, "Петров");  // the same as the second row
        QVERIFY(activate(Form9));
        QCOMPARE(QApplication::focusWidget(), Form9->Edit1);
        QToolButton* del = Form9->DBNavigator1->button(DBNavigator::Delete);
        moveTo(Form9->DBGrid1, 3);

        boxes->answers << Msg::Button::Cancel;
        del->click();
        QCOMPARE(boxes->texts(), QStringList{"Delete record?"});
        QCOMPARE(boxes->shown[0].buttons, (QList<Msg::Button>{Msg::Button::Ok, Msg::Button::Cancel}));
        QCOMPARE(w->count(), 4);

        del->click();
        QCOMPARE(w->count(), 3);
        QCOMPARE(w->db.sql("select count(*) from inventarnaia_kniga1 where fam_avtor = 'Петров'"), QVariantList{1});
        QCOMPARE(Form9->ADOQuery1->RecordCount(), 3);
        // The other windows keep their rows until they read again.
        QVERIFY(activate(Form5));
        QCOMPARE(Form5->ADOQuery2->RecordCount(), 3);
    }

    void navigatorPostsAndCancels()
    {
        QVERIFY(activate(Form9));
        QToolButton* post = Form9->DBNavigator1->button(DBNavigator::Post);
        QToolButton* cancel = Form9->DBNavigator1->button(DBNavigator::Cancel);
        QVERIFY(!post->isEnabled() && !cancel->isEnabled());

        typeIntoCell(Form9->DBGrid1, 0, "fam_avtor", "Иванова");
        QVERIFY(post->isEnabled() && cancel->isEnabled());
        cancel->click();
        QCOMPARE(fieldValues(Form9->ADOQuery1, "fam_avtor").first(), QVariant("Иванов"));
        QCOMPARE(surnameOf(1), QStringLiteral("Иванов"));

        typeIntoCell(Form9->DBGrid1, 0, "fam_avtor", "Иванова");
        post->click();
        QCOMPARE(surnameOf(1), QStringLiteral("Иванова"));
        QVERIFY(!post->isEnabled());

        // A refused post keeps the change pending, and cancel drops it.
        typeIntoCell(Form9->DBGrid1, 0, "god_izdan", "тысяча");
        post->click();
        QCOMPARE(boxes->shown.size(), 1);
        QVERIFY(Form9->ADOQuery1->Modified());
        cancel->click();
        QVERIFY(!Form9->ADOQuery1->Modified());
        QCOMPARE(w->db.sql("select god_izdan from inventarnaia_kniga1 where inv_nomer = 1"), QVariantList{2000});
    }

    void deleteWindowSearchesBySurname()
    {
        QVERIFY(activate(Form9));
        typeText(Form9->Edit1, "сид");
        QCOMPARE(fieldValues(Form9->ADOQuery1, "inv_nomer"), QVariantList{3});
        Form9->Button1->click();
        QVERIFY(!Form9->isVisible());
        QVERIFY(activate(Form9));
        QCOMPARE(Form9->Edit1->text(), QStringLiteral("сид"));
        QCOMPARE(Form9->ADOQuery1->RecordCount(), 1);
    }

    // The six detail values follow the current row and are blank when the
    // search finds nothing.
    void viewWindowDetailsFollowTheRow()
    {
        w->db.sql("update inventarnaia_kniga1 set num_v_kinv = 77, god_izdan = 1987, cena = 45, "
                  "imia_avtor = 'Пётр', otch_avtor = 'Ильич' where inv_nomer = 2");
        QVERIFY(activate(Form5));
        QCOMPARE(QApplication::focusWidget(), Form5->Edit1);
        QCOMPARE(gridTitles(Form5->DBGrid1).size(), 11);
        QCOMPARE(Form5->DBGrid1->isColumnHidden(3), false);
        QCOMPARE(Form5->DBGrid1->isColumnHidden(5), true);

        const auto details = [] {
            return QStringList{Form5->DBText1->text(), Form5->DBText2->text(), Form5->DBText5->text(),
                               Form5->DBText3->text(), Form5->DBText4->text(), Form5->DBText6->text()};
        };
        QCOMPARE(details().at(0), QStringLiteral("1"));
        // (On the server the row written has moved to the end of the list.)
        moveTo(Form5->DBGrid1, int(fieldValues(Form5->ADOQuery2, "inv_nomer").indexOf(2)));
        QCOMPARE(details(), (QStringList{"77", Text::shortDate(QDate(2008, 3, 5)), "1987", "Пётр", "Ильич", "45"}));

        typeText(Form5->Edit1, "Я");
        QCOMPARE(Form5->ADOQuery2->RecordCount(), 0);
        QCOMPARE(details(), QStringList(6, QString()));
    }
};

// ======================================================================= Book search

class TestBookSearch : public QObject {
    Q_OBJECT
    std::unique_ptr<BookWindows> w;
    std::unique_ptr<BoxRecorder> boxes;

    QVariantList found() const { return fieldValues(Form11->ADOQuery1, "inv_nomer"); }
    void search(int criterion, const QString& text)
    {
        Form11->RadioGroup1->setItemIndex(criterion);
        Form11->Edit1->setText(text);
        pressKey(Form11->Edit1, Qt::Key_End);
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<BookWindows>();
        boxes = std::make_unique<BoxRecorder>();
        //      num inv  surname     title            year  price kinv
        w->add(0, 101, "Пушкин", "Евгений Онегин", 1979, 50, 7);
        w->add(1, 102, "Лермонтов", "Парус", 1980, 60, 8);
        w->add(2, 103, "пушкарёв", "Онегин и другие", 2001, 70, 7);
        QVERIFY(activate(Form11));
    }
    void cleanup()
    {
        Form11->hide();
        boxes.reset();
        w.reset();
    }

    void activation()
    {
        QCOMPARE(Form11->RadioGroup1->ItemIndex(), 0);
        QCOMPARE(found(), (QVariantList{101, 102, 103}));
        QCOMPARE(gridTitles(Form11->DBGrid1),
                 (QStringList{"№", "№ в инв-ой книге", "Дата записи в инв-ую книгу", "Инвентарный №", "Фамилия",
                              "Имя", "Отчество", "Название", "Год издания", "Цена"}));
    }

    void searches_data()
    {
        QTest::addColumn<int>("criterion");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariantList>("expected");
        QTest::newRow("inventory number") << 0 << "102" << QVariantList{102};
        QTest::newRow("inventory number, blanks around") << 0 << " 103 " << QVariantList{103};
        QTest::newRow("inventory number nobody has") << 0 << "999" << QVariantList{};
        QTest::newRow("inventory number, empty box") << 0 << "" << QVariantList{101, 102, 103};
        QTest::newRow("surname prefix, any case") << 1 << "пушк" << QVariantList{101, 103};
        QTest::newRow("surname, not inside") << 1 << "онт" << QVariantList{};
        QTest::newRow("title prefix") << 2 << "онегин" << QVariantList{103};
        QTest::newRow("number in the inventory book") << 3 << "7" << QVariantList{101, 103};
        QTest::newRow("number in the inventory book, empty") << 3 << "" << QVariantList{101, 102, 103};
    }
    void searches()
    {
        QFETCH(int, criterion);
        QFETCH(QString, typed);
        QFETCH(QVariantList, expected);
        Form11->Button1->click();  // a list button's statement first: the search replaces it whole
        search(criterion, typed);
        QCOMPARE(found(), expected);
        QCOMPARE(boxes->shown.size(), 0);
    }

    // A text that is not a number under a number criterion: the default error
    // box, and the grid is empty until the next search.
    void numberCriterionRefusesText_data()
    {
        QTest::addColumn<int>("criterion");
        QTest::addColumn<QString>("typed");
        QTest::newRow("12a") << 0 << "12a";
        QTest::newRow("blanks alone") << 3 << "  ";
    }
    void numberCriterionRefusesText()
    {
        QFETCH(int, criterion);
        QFETCH(QString, typed);
        Form11->Edit1->setText(typed);
        Form11->RadioGroup1->setItemIndex(criterion);
        pressKey(Form11->Edit1, Qt::Key_End);
        QCOMPARE(boxes->texts(), QStringList{QStringLiteral("'%1' is not a valid floating point value.").arg(typed)});
        QCOMPARE(Form11->ADOQuery1->RecordCount(), 0);
        QCOMPARE(Form11->DBGrid1->model()->rowCount(), 0);
        Form11->RadioGroup1->setItemIndex(0);
        Form11->Edit1->setText("101");
        pressKey(Form11->Edit1, Qt::Key_End);
        QCOMPARE(found(), QVariantList{101});
    }

    // The fixed year 1980: a book of 1979 is listed, one of 1980 is not.
    void olderBooksBefore1980()
    {
        Form11->Button1->click();
        QCOMPARE(found(), QVariantList{101});
        Form11->Button3->click();
        QCOMPARE(found(), (QVariantList{101, 102, 103}));
    }

    // Changing the criterion alone, or a list button, leaves the box and the
    // other's result alone.
    void criterionAloneChangesNothing()
    {
        search(1, "лер");
        QCOMPARE(found(), QVariantList{102});
        Form11->RadioGroup1->findChild<QAbstractButton*>("item3")->click();
        QCOMPARE(found(), QVariantList{102});
        QCOMPARE(QApplication::focusWidget(), Form11->Edit1);
        Form11->Button3->click();
        QCOMPARE(Form11->Edit1->text(), QStringLiteral("лер"));
        QCOMPARE(Form11->RadioGroup1->ItemIndex(), 3);

        // Showing again keeps the result and the text; the criterion is reset.
        Form11->hide();
        QVERIFY(activate(Form11));
        QCOMPARE(found(), (QVariantList{101, 102, 103}));
        QCOMPARE(Form11->RadioGroup1->ItemIndex(), 0);
    }
};

// ======================================================================= Holds from the books windows

// "Бронь" in Books, View books and Book search: the reader's card number
// typed (or scanned) and Enter place a hold on the current book's title.
class TestHoldFromBooks : public QObject {
    Q_OBJECT
    std::unique_ptr<BookWindows> w;
    std::unique_ptr<BoxRecorder> boxes;

    // Opens the window, presses its "Бронь" and types each card number and
    // Enter into the hold window; returns the answers it showed.
    QStringList placeFrom(TFormBase* window, const char* button, const QStringList& tickets, const QString& picture = {})
    {
        QStringList answers;
        ModalRecorder modal([&](TFormBase* f) {
            if (f != Form32) return 0;
            for (const QString& ticket : tickets) {
                Form32->Edit1->setFocus();
                typeText(Form32->Edit1, ticket);
                pressKey(Form32->Edit1, Qt::Key_Return);
                answers << Form32->Label4->text();
            }
            const QString folder = qEnvironmentVariable("FOLIARII_WINDOW_PICTURES");
            if (!folder.isEmpty() && !picture.isEmpty()) {
                QCoreApplication::processEvents();
                Form32->grab().save(QDir(folder).filePath(picture + QStringLiteral(".png")));
            }
            return 0;
        });
        if (!activate(window)) return {QStringLiteral("not activated")};
        window->findChild<QAbstractButton*>(QLatin1String(button))->click();
        if (modal.shown != QList<TFormBase*>{Form32}) return {QStringLiteral("no hold window")};
        return answers;
    }
    QVariantList holds() const { return holdRows(w->db); }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<BookWindows>();
        boxes = std::make_unique<BoxRecorder>();
        w->add(0, 11, QStringLiteral("Толстой"), QStringLiteral("Война и мир"));
        w->add(1, 12, QStringLiteral("Толстой"), QStringLiteral("Война и мир"));
        for (const auto& [num, ticket, surname] : {std::tuple{0, 55, "Иванов"}, {1, 66, "Петров"}, {2, 77, "Сидоров"}})
            w->db.sql(QStringLiteral("insert into formuliar_chitatelia2 values(?,?,?,'Пётр','Петрович','Цех 1','Город',"
                                     "'Улица',1,2,3,4,'ОВД')"),
                      {num, ticket, QString::fromUtf8(surname)});
        w->db.sql(QStringLiteral("insert into vidacha_knig31 values(0,11,55,'01.02.2008','2008-02-11','Долг')"));
    }
    void cleanup()
    {
        for (TFormBase* f : {static_cast<TFormBase*>(Form19), static_cast<TFormBase*>(Form5),
                             static_cast<TFormBase*>(Form11), static_cast<TFormBase*>(Form32)})
            f->hide();
        boxes.reset();
        w.reset();
    }

    // The reader holding the title is refused; with a copy on the shelf the
    // next is told to take it off; the one after waits first in the queue.
    void holdsPlacedByCard_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("button");
        QTest::newRow("Книги") << "Form19" << "Button8";
        QTest::newRow("Просмотр книг") << "Form5" << "Button3";
        QTest::newRow("Поиск книг") << "Form11" << "Button4";
    }
    void holdsPlacedByCard()
    {
        QFETCH(QString, window);
        QFETCH(QString, button);
        TFormBase* form = window == "Form19" ? static_cast<TFormBase*>(Form19)
                          : window == "Form5" ? static_cast<TFormBase*>(Form5)
                                              : static_cast<TFormBase*>(Form11);
        QStringList answers = placeFrom(form, qPrintable(button), {QStringLiteral("55"), QStringLiteral("66"),
                                                                           QStringLiteral(" 77 ")},
                                              QStringLiteral("Form32-") + window);
        QCOMPARE(Form32->windowTitle(), QStringLiteral("Бронь"));
        QCOMPARE(Form32->Label1->text(), QStringLiteral("Книга: Толстой И. И. «Война и мир»"));
        QVERIFY(!Form32->DBGrid1->isVisibleTo(Form32));
        QCOMPARE(answers.size(), 3);
        // The reader who has the book on loan is refused, in the message box.
        QCOMPARE(answers.takeFirst(), QString());
        QCOMPARE(boxes->shown.size(), 1);
        QVERIFY2(answers[0].endsWith(QStringLiteral("Экземпляр № 12 на полке: снимите его с полки и отложите до %1.")
                                         .arg(Text::shortDate(Text::today().addDays(5)))),
                 qPrintable(answers[0]));
        QVERIFY2(answers[1].endsWith(QStringLiteral("Место в очереди: 1. Экземпляров: 2, выдано: 1.")),
                 qPrintable(answers[1]));
        QVERIFY2(answers[1].contains(QStringLiteral("Сидоров Пётр Петрович, билет № 77")), qPrintable(answers[1]));
        QCOMPARE(holds(), (QVariantList{"отложена|66|12", "ждёт|77|"}));
    }

    // What is no card's number is refused with the words the holds give.
    void unknownCardsRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("no such card") << "99" << "Читателя с билетом № 99 нет: проверьте номер билета.";
        QTest::newRow("letters") << "абв" << "«абв» — не номер читательского билета: в нём могут быть только цифры.";
    }
    void unknownCardsRefused()
    {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        const QStringList answers = placeFrom(Form19, "Button8", {typed});
        QCOMPARE(answers, QStringList{QString()});
        QCOMPARE(boxes->texts(), QStringList{message});
        QCOMPARE(holds(), QVariantList{});
    }

    // Without a current book there is nothing to hold.
    void noBookNoHold()
    {
        w->db.sql(QStringLiteral("delete from vidacha_knig31"));
        w->db.sql(QStringLiteral("delete from inventarnaia_kniga1"));
        ModalRecorder modal;
        QVERIFY(activate(Form19));
        Form19->Button8->click();
        QCOMPARE(modal.shown.size(), 0);
        QCOMPARE(boxes->texts(), QStringList{QStringLiteral("Выберите в списке книгу, которую ждёт читатель.")});
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int failed = 0;
    {
        TestAddBook t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        TestBooksWindow t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        TestBookEditing t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        TestBookSearch t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        TestHoldFromBooks t;
        failed += QTest::qExec(&t, argc, argv);
    }
    return failed;
}

#include "test_books.moc"
