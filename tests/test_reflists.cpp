// The reference lists and the Add reader window driven as the librarian
// drives them, on a real database: the Reference lists window with its
// searches, its add, edit and delete windows, and the card entry that picks
// its department, city and passport office from those lists.
#include "Fixture.h"

#include "app/Menu1.h"
#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "controls/Events.h"
#include "data/Query.h"
#include "readers/DobavCh3.h"
#include "reflists/DobavSpr4.h"
#include "reflists/RedakSpr16.h"
#include "reflists/Spravochniki21.h"
#include "reflists/UdalSpr.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

// The program's windows on a fresh database, as start-up creates them, with
// the three lists filled as another program would fill them.
struct RefWindows : StartedForms {
    void departments(const QStringList& names) const { fill("razd", names); }
    void cities(const QStringList& names) const { fill("Goroda4", names); }
    void offices(const QStringList& names) const { fill("kem_vidan", names); }
    void fill(const QString& table, const QStringList& names) const
    {
        for (const QString& n : names) db.sql(QStringLiteral("insert into %1 values(?)").arg(table), {n});
    }
    QVariantList column(const QString& statement) const { return db.sql(statement); }
};

// Makes row the current row of a grid, whatever its number of columns.
void selectRow(DBGrid* g, int row)
{
    g->setFocus();
    g->setCurrentIndex(g->model()->index(row, g->model()->columnCount() - 1));
}

void hideAll()
{
    for (TFormBase* f : std::initializer_list<TFormBase*>{Form3, Form4, Form16, Form17, Form21}) f->hide();
}

} // namespace

// ======================================================================= Reference lists

class TestReferenceLists : public QObject {
    Q_OBJECT
    std::unique_ptr<RefWindows> w;
    std::unique_ptr<BoxRecorder> boxes;

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<RefWindows>();
        boxes = std::make_unique<BoxRecorder>();
    }
    void cleanup()
    {
        hideAll();
        boxes.reset();
        w.reset();
    }

    // The lists are closed until the window is first shown; its activation
    // opens all three, with the grids' titles as the librarian reads them.
    void firstShowingOpensTheLists()
    {
        w->departments({"Литейный цех"});
        w->cities({"Тула"});
        w->offices({"ОВД Центрального района"});
        for (Query* q : {Form21->ADOQuery1, Form21->ADOQuery2, Form21->ADOQuery3}) QVERIFY(!q->Active());

        QVERIFY(activate(Form21));
        QCOMPARE(Form21->windowTitle(), QStringLiteral("Справочники"));
        QCOMPARE(fieldValues(Form21->ADOQuery1, "name"), QVariantList{"Литейный цех"});
        QCOMPARE(fieldValues(Form21->ADOQuery2, "gorod"), QVariantList{"Тула"});
        QCOMPARE(fieldValues(Form21->ADOQuery3, "vidan"), QVariantList{"ОВД Центрального района"});
        QCOMPARE(gridTitles(Form21->DBGrid1), (QStringList{"razd", "Название отдела или цеха"}));
        QVERIFY(Form21->DBGrid1->isColumnHidden(0));
        QCOMPARE(gridTitles(Form21->DBGrid2), QStringList{"Город"});
        QCOMPARE(gridTitles(Form21->DBGrid3), QStringList{"Выдан"});
        QCOMPARE(boxes->shown.size(), 0);
    }

    // A lower-case Cyrillic prefix finds the entries that begin with it in any
    // case, not those where it stands later; an apostrophe is searched as data.
    void searchIgnoresCaseAndTakesApostrophes()
    {
        w->departments({"Механический цех", "МЕХАНОСБОРОЧНЫЙ", "механика", "Цех механизации", "Д'Артаньян"});
        QVERIFY(activate(Form21));
        typeText(Form21->Edit1, "мех");
        QCOMPARE(fieldValues(Form21->ADOQuery1, "name"),
                 (QVariantList{"Механический цех", "МЕХАНОСБОРОЧНЫЙ", "механика"}));
        QCOMPARE(Form21->ADOQuery1->RecNo(), 0);

        Form21->Edit1->clear();
        typeText(Form21->Edit1, "д'");
        QCOMPARE(boxes->shown.size(), 0);
        QCOMPARE(fieldValues(Form21->ADOQuery1, "name"), QVariantList{"Д'Артаньян"});
    }

    // Each box narrows its own list: the office box Edit2, the city box Edit3.
    void eachBoxNarrowsItsList()
    {
        w->cities({"Тула", "Тверь", "Омск"});
        w->offices({"ОВД Тулы", "Паспортный стол"});
        QVERIFY(activate(Form21));
        typeText(Form21->Edit3, "т");
        QCOMPARE(fieldValues(Form21->ADOQuery2, "gorod"), (QVariantList{"Тула", "Тверь"}));
        QCOMPARE(Form21->ADOQuery3->RecordCount(), 2);
        typeText(Form21->Edit2, "пас");
        QCOMPARE(fieldValues(Form21->ADOQuery3, "vidan"), QVariantList{"Паспортный стол"});
        QCOMPARE(Form21->ADOQuery2->RecordCount(), 2);
    }

    // "Закрыть" empties the boxes but the lists stay narrowed, also at the
    // next showing, until a key is released in the box again.
    void closingEmptiesTheBoxesAndKeepsTheFilters()
    {
        w->cities({"Тула", "Омск"});
        QVERIFY(activate(Form21));
        typeText(Form21->Edit3, "Ом");
        typeText(Form21->Edit1, "x");
        Form21->Button1->click();
        QVERIFY(!Form21->isVisible());
        for (QLineEdit* e : {Form21->Edit1, Form21->Edit2, Form21->Edit3}) QCOMPARE(e->text(), QString());

        w->cities({"Орёл"});
        QVERIFY(activate(Form21));
        QCOMPARE(fieldValues(Form21->ADOQuery2, "gorod"), QVariantList{"Омск"});
        pressKey(Form21->Edit3, Qt::Key_Shift);
        QCOMPARE(fieldValues(Form21->ADOQuery2, "gorod"), (QVariantList{"Тула", "Омск", "Орёл"}));
    }

    // The buttons open the three editors; the main menu shows all three grids
    // again after the Add reader window showed one alone.
    void buttonsAndMenuOpenTheRightWindows()
    {
        ModalRecorder modal;
        QVERIFY(activate(Form21));
        Form21->Button2->click();
        Form21->Button3->click();
        Form21->Button4->click();
        QCOMPARE(modal.shown, (QList<TFormBase*>{Form4, Form16, Form17}));

        Form3->Button6->click();
        QVERIFY(!Form21->DBGrid1->isVisibleTo(Form21) && Form21->DBGrid2->isVisibleTo(Form21)
                && !Form21->DBGrid3->isVisibleTo(Form21));
        Form1->N7Click();
        for (DBGrid* g : {Form21->DBGrid1, Form21->DBGrid2, Form21->DBGrid3}) QVERIFY(g->isVisibleTo(Form21));
        QCOMPARE(modal.shown.last(), Form21);
    }

    void statusHints_data()
    {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("control");  // empty: the bare window
        QTest::addColumn<QString>("text");
        QTest::newRow("Form21 surface") << "Form21" << "" << "Справочная система ";
        QTest::newRow("Form21 Button2") << "Form21" << "Button2" << "Добавление в справочники ";
        QTest::newRow("Form21 Button3") << "Form21" << "Button3" << "Редактирование спрвочников";
        QTest::newRow("Form21 Button4") << "Form21" << "Button4" << "Удавление из справочников ";
        QTest::newRow("Form21 Button1") << "Form21" << "Button1" << "Закрыть справочную систему ";
        QTest::newRow("Form21 Edit1") << "Form21" << "Edit1" << "Побуквенный поиск ";
        QTest::newRow("Form21 Edit2") << "Form21" << "Edit2" << "Побуквенный поиск ";
        QTest::newRow("Form21 Edit3") << "Form21" << "Edit3" << "Побуквенный поиск ";
        QTest::newRow("Form21 DBGrid1") << "Form21" << "DBGrid1" << "Справочник отделов ";
        QTest::newRow("Form21 DBGrid2") << "Form21" << "DBGrid2" << "Справочник городов ";
        QTest::newRow("Form21 DBGrid3") << "Form21" << "DBGrid3" << "Справочник кем был выдан паспорт ";
        const QString closeHint = QStringLiteral(" Для закрытия окна без сохранения изменений ");
        QTest::newRow("Form4 Button1") << "Form4" << "Button1" << closeHint;
        QTest::newRow("Form4 Edit1") << "Form4" << "Edit1" << "Добавление в спрвочник \"Цех\"  ";
        QTest::newRow("Form4 Edit2") << "Form4" << "Edit2" << "Добавление в спрвочник \"Город\"  ";
        QTest::newRow("Form4 Edit3") << "Form4" << "Edit3" << "Добавление в спрвочник \"Кем выдан паспорт\"  ";
        QTest::newRow("Form16 Button1") << "Form16" << "Button1" << closeHint;
        QTest::newRow("Form16 DBGrid1") << "Form16" << "DBGrid1" << "Поле редактирования справочника \"Цех\"";
        QTest::newRow("Form16 DBGrid2") << "Form16" << "DBGrid2" << "Поле редактирования справочника \"Город\"";
        QTest::newRow("Form16 DBGrid3") << "Form16" << "DBGrid3"
                                        << "Поле редактирования справочника \"Кем выдан паспорт\"";
        QTest::newRow("Form17 surface") << "Form17" << ""
                                        << "Выбирите нужный элемент для удаления и нажмите на \"-\" ";
        QTest::newRow("Form17 Button1") << "Form17" << "Button1" << closeHint;
        QTest::newRow("Form17 DBGrid1") << "Form17" << "DBGrid1" << "Поле удаления из справочника \"Цех\"";
        QTest::newRow("Form17 DBGrid2") << "Form17" << "DBGrid2" << "Поле удаления из справочника \"Город\"";
        QTest::newRow("Form17 DBGrid3") << "Form17" << "DBGrid3"
                                        << "Поле удаления из справочника \"Кем выдан паспорт\"";
    }
    void statusHints()
    {
        QFETCH(QString, window);
        QFETCH(QString, control);
        QFETCH(QString, text);
        TFormBase* f = nullptr;
        for (TFormBase* candidate : std::initializer_list<TFormBase*>{Form4, Form16, Form17, Form21})
            if (candidate->objectName() == window) f = candidate;
        QVERIFY(f);
        StatusHint::show(QStringLiteral("-"));
        mouseOver(control.isEmpty() ? f : f->findChild<QWidget*>(control));
        QCOMPARE(StatusHint::current(), text);
    }

    // Labels and the bare surfaces of the add and edit windows say nothing.
    void noHintWhereNoneBelongs()
    {
        for (QWidget* quiet : std::initializer_list<QWidget*>{Form4, Form16, Form21->findChild<QLabel*>("Label1"),
                                                              Form4->findChild<QWidget*>("Button2")}) {
            StatusHint::show(QStringLiteral("-"));
            mouseOver(quiet);
            QCOMPARE(StatusHint::current(), QStringLiteral("-"));
        }
    }
};

// ======================================================================= Add, edit, delete entries

class TestReferenceEditors : public QObject {
    Q_OBJECT
    std::unique_ptr<RefWindows> w;
    std::unique_ptr<BoxRecorder> boxes;

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<RefWindows>();
        boxes = std::make_unique<BoxRecorder>();
    }
    void cleanup()
    {
        hideAll();
        boxes.reset();
        w.reset();
    }

    // An entry is added trimmed, whatever its text (empty, repeated, with an
    // apostrophe, a department longer than 16 characters stored whole); the
    // list is read again from its first row and the box emptied.
    void addsAnEntry_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("department trimmed") << "Button2" << "Edit1" << "razd" << "  Литейный цех \t" << "Литейный цех";
        QTest::newRow("long department whole")
            << "Button2" << "Edit1" << "razd" << "Отдел главного механика завода" << "Отдел главного механика завода";
        QTest::newRow("department again") << "Button2" << "Edit1" << "razd" << "Склад" << "Склад";
        QTest::newRow("empty department") << "Button2" << "Edit1" << "razd" << "   " << "";
        QTest::newRow("city with apostrophe") << "Button3" << "Edit2" << "Goroda4" << "Кот-д'Ивуар" << "Кот-д'Ивуар";
        QTest::newRow("office") << "Button4" << "Edit3" << "kem_vidan" << "ОВД \"Северный\" г. Тулы"
                                << "ОВД \"Северный\" г. Тулы";
        QTest::newRow("empty office") << "Button4" << "Edit3" << "kem_vidan" << "" << "";
    }
    void addsAnEntry()
    {
        QFETCH(QString, button);
        QFETCH(QString, box);
        QFETCH(QString, table);
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        w->fill(table, {"Склад", "Тула"});
        QVERIFY(activate(Form21));
        Query* list = table == "razd" ? Form21->ADOQuery1 : table == "Goroda4" ? Form21->ADOQuery2 : Form21->ADOQuery3;
        list->MoveTo(1);

        QVERIFY(activate(Form4));
        auto* e = Form4->findChild<QLineEdit*>(box);
        e->setText(typed);
        Form4->findChild<QPushButton*>(button)->click();

        QCOMPARE(boxes->shown.size(), 0);
        QCOMPARE(w->column(QStringLiteral("select * from %1 where rowid = 3").arg(table)), QVariantList{stored});
        QCOMPARE(list->RecordCount(), 3);
        QCOMPARE(list->Field(0).toString(), QStringLiteral("Склад"));
        QCOMPARE(list->RecNo(), 0);
        QCOMPARE(e->text(), QString());
    }

    // A narrowed list stays narrowed when read again: the new city is written
    // but not listed until the search box changes.
    void addingToANarrowedList()
    {
        w->cities({"Тула", "Омск"});
        QVERIFY(activate(Form21));
        typeText(Form21->Edit3, "Ом");
        Form4->Edit2->setText("Тверь");
        Form4->Button3->click();
        QCOMPARE(w->column("select count(*) from Goroda4 where gorod = 'Тверь'"), QVariantList{1});
        QCOMPARE(fieldValues(Form21->ADOQuery2, "gorod"), QVariantList{"Омск"});
    }

    // A refused insert is reported; the box keeps its text and the list is not
    // read again.
    void aRefusedAdditionKeepsTheText()
    {
        w->offices({"ОВД"});
        QVERIFY(activate(Form21));
        w->db.sql("drop table kem_vidan");
        Form4->Edit3->setText("Паспортный стол");
        Form4->Button4->click();
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown[0].icon, Msg::Icon::Error);
        QCOMPARE(Form4->Edit3->text(), QStringLiteral("Паспортный стол"));
        QCOMPARE(fieldValues(Form21->ADOQuery3, "vidan"), QVariantList{"ОВД"});
    }

    // A changed cell is written when the row moves, or by the post button,
    // which is enabled only while a change is pending.
    void editWritesWhenTheRowMovesOrOnPost()
    {
        w->cities({"Тула", "Омск", "Орёл"});
        QVERIFY(activate(Form21));
        QVERIFY(activate(Form16));
        QCOMPARE(gridTitles(Form16->DBGrid2), QStringList{"Город"});
        QToolButton* post = Form16->DBNavigator3->button(DBNavigator::Post);
        QVERIFY(post);
        QVERIFY(!Form16->DBNavigator3->button(DBNavigator::Delete));
        QVERIFY(!post->isEnabled());

        typeIntoCell(Form16->DBGrid2, 0, "gorod", "Кот-д'Ивуар");
        QVERIFY(post->isEnabled());
        QCOMPARE(w->column("select gorod from Goroda4 where rowid = 1"), QVariantList{"Тула"});
        selectRow(Form16->DBGrid2, 1);
        QCOMPARE(w->column("select gorod from Goroda4 where rowid = 1"), QVariantList{"Кот-д'Ивуар"});
        QVERIFY(!post->isEnabled());

        typeIntoCell(Form16->DBGrid2, 2, "gorod", "Орёл-на-Оке");
        post->click();
        QCOMPARE(w->column("select gorod from Goroda4"), (QVariantList{"Кот-д'Ивуар", "Омск", "Орёл-на-Оке"}));
        QCOMPARE(boxes->shown.size(), 0);
    }

    // A change left pending when the editor closes is written by the next
    // move of that list in another window.
    void aPendingChangeFollowsTheSharedList()
    {
        w->departments({"Склад", "Гараж"});
        QVERIFY(activate(Form21));
        QVERIFY(activate(Form16));
        typeIntoCell(Form16->DBGrid1, 0, "name", "Цех №1 «Сборка»");
        Form16->Button1->click();
        QVERIFY(Form21->ADOQuery1->Modified());
        QCOMPARE(w->column("select name from razd where rowid = 1"), QVariantList{"Склад"});
        selectRow(Form21->DBGrid1, 1);
        QCOMPARE(w->column("select name from razd where rowid = 1"), QVariantList{"Цех №1 «Сборка»"});
    }

    // A search keystroke or an addition re-reads the list and drops the
    // pending change unwritten.
    void aSearchOrAnAdditionDropsThePendingChange_data()
    {
        QTest::addColumn<bool>("bySearch");
        QTest::newRow("search") << true;
        QTest::newRow("addition") << false;
    }
    void aSearchOrAnAdditionDropsThePendingChange()
    {
        QFETCH(bool, bySearch);
        w->offices({"ОВД", "Паспортный стол"});
        QVERIFY(activate(Form21));
        QVERIFY(activate(Form16));
        typeIntoCell(Form16->DBGrid3, 0, "vidan", "Изменено");
        Form16->Button1->click();
        if (bySearch) {
            pressKey(Form21->Edit2, Qt::Key_Shift);
        } else {
            Form4->Edit3->setText("УФМС");
            Form4->Button4->click();
        }
        QVERIFY(!Form21->ADOQuery3->Modified());
        QCOMPARE(fieldValues(Form21->ADOQuery3, "vidan").first(), QVariant("ОВД"));
        QCOMPARE(w->column("select vidan from kem_vidan where rowid = 1"), QVariantList{"ОВД"});
        QCOMPARE(boxes->shown.size(), 0);
    }

    // The delete button asks "Delete record?"; Cancel keeps the entry, OK
    // deletes the current row of that list only.
    void deleteAsksFirst()
    {
        w->departments({"Склад"});
        w->cities({"Тула", "Кот-д'Ивуар", "Омск"});
        QVERIFY(activate(Form21));
        QVERIFY(activate(Form17));
        QVERIFY(!Form17->DBNavigator2->button(DBNavigator::Post));
        selectRow(Form17->DBGrid2, 1);
        QToolButton* del = Form17->DBNavigator2->button(DBNavigator::Delete);

        boxes->answers << Msg::Button::Cancel;
        del->click();
        QCOMPARE(boxes->texts(), QStringList{"Delete record?"});
        QCOMPARE(boxes->shown[0].icon, Msg::Icon::Question);
        QCOMPARE(boxes->shown[0].buttons, (QList<Msg::Button>{Msg::Button::Ok, Msg::Button::Cancel}));
        QCOMPARE(del->text(), QStringLiteral("-"));
        QCOMPARE(w->column("select count(*) from Goroda4"), QVariantList{3});

        boxes->answers << Msg::Button::Ok;
        del->click();
        QCOMPARE(w->column("select gorod from Goroda4"), (QVariantList{"Тула", "Омск"}));
        QCOMPARE(fieldValues(Form21->ADOQuery2, "gorod"), (QVariantList{"Тула", "Омск"}));
        QCOMPARE(w->column("select count(*) from razd"), QVariantList{1});
    }

    // The editors stand in the top left corner of the screen.
    void editorsStandTopLeft()
    {
        QVERIFY(activate(Form21));
        for (TFormBase* f : std::initializer_list<TFormBase*>{Form4, Form16, Form17}) {
            QVERIFY(activate(f));
            QCOMPARE(f->frameGeometry().topLeft(), f->screen()->availableGeometry().topLeft());
            f->hide();
        }
    }
};

// ======================================================================= Add reader

class TestAddReader : public QObject {
    Q_OBJECT
    std::unique_ptr<RefWindows> w;
    std::unique_ptr<BoxRecorder> boxes;

    QLineEdit* box(int i) { return Form3->findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i)); }
    void fill(const QStringList& texts)  // Edit1 .. Edit9
    {
        for (int i = 0; i < texts.size(); ++i) box(i + 1)->setText(texts[i]);
    }
    QStringList boxTexts()
    {
        QStringList t;
        for (int i = 1; i <= 9; ++i) t << box(i)->text();
        return t;
    }
    int cards() const { return w->column("select count(*) from formuliar_chitatelia2").value(0).toInt(); }
    QVariantList card(const QString& where = QStringLiteral("1=1")) const
    {
        return w->column(QStringLiteral(
                             "select num || '|' || num_chit_b || '|' || familia || '|' || imia || '|' || otchectvo "
                             "|| '|' || cex || '|' || gorod || '|' || ulica || '|' || num_doma || '|' || num_kvart "
                             "|| '|' || ceria_pacp || '|' || num_pacp || '|' || kem_vidan from formuliar_chitatelia2 "
                             "where %1 order by num")
                             .arg(where));
    }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<RefWindows>();
        boxes = std::make_unique<BoxRecorder>();
    }
    void cleanup()
    {
        hideAll();
        boxes.reset();
        w.reset();
    }

    // Enter checks the number boxes on their whole, untrimmed text; a failure
    // shows "Ошибка", a carriage return and "ввода" with the text at once,
    // empties the box and keeps the focus there.
    void enterChecksNumbers_data()
    {
        QTest::addColumn<int>("edit");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");  // empty: accepted
        QTest::addColumn<QString>("focusAfter");
        QTest::newRow("leading blank") << 1 << " 12" << "" << "Edit2";
        QTest::newRow("trailing blank") << 1 << "12 " << "Ошибка\rввода12 " << "Edit1";
        QTest::newRow("decimal comma") << 6 << "12,5" << "Ошибка\rввода12,5" << "Edit6";
        QTest::newRow("letters") << 7 << "abc" << "Ошибка\rвводаabc" << "Edit7";
        QTest::newRow("empty") << 8 << "" << "Ошибка\rввода" << "Edit8";
        QTest::newRow("beyond 32 bits") << 9 << "2147483648" << "Ошибка\rввода2147483648" << "Edit9";
        QTest::newRow("passport number") << 9 << "123456" << "" << "DBEdit3";
        QTest::newRow("negative house") << 6 << "-3" << "" << "Edit7";
        QTest::newRow("surname not checked") << 2 << "abc" << "" << "Edit3";
        QTest::newRow("patronymic to department") << 4 << "Иванович" << "" << "DBEdit1";
        QTest::newRow("street not checked") << 5 << "" << "" << "Edit6";
    }
    void enterChecksNumbers()
    {
        QFETCH(int, edit);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QFETCH(QString, focusAfter);
        QVERIFY(activate(Form3));
        QLineEdit* e = box(edit);
        checkEnterStep(*boxes, e, typed, message, focusAfter);
    }

    // Each "..." shows the Reference lists window with its one grid; the row
    // made current there is what the field shows, and a written card carries
    // the three picked texts. The picks stay for the next card.
    void picksAndWritesACard()
    {
        w->departments({"Склад", "Литейный цех"});
        w->cities({"Тула", "Омск", "Кот-д'Ивуар"});
        w->offices({"ОВД", "Паспортный стол"});
        struct Pick { QPushButton* button; DBGrid* grid; int row; };
        const QList<Pick> picks = {{Form3->Button3, Form21->DBGrid1, 1},
                                   {Form3->Button6, Form21->DBGrid2, 2},
                                   {Form3->Button7, Form21->DBGrid3, 1}};
        QVERIFY(activate(Form3));
        QCOMPARE(Form3->DBEdit1->text(), QString());
        fill({"15", "Иванов", "Иван"});

        for (const Pick& p : picks) {
            QList<bool> visible;
            ModalRecorder modal([&](TFormBase* f) {
                for (DBGrid* g : {Form21->DBGrid1, Form21->DBGrid2, Form21->DBGrid3}) visible << g->isVisibleTo(Form21);
                selectRow(p.grid, p.row);
                Form21->Button1->click();
                return f->result();
            });
            p.button->click();
            QCOMPARE(modal.shown, QList<TFormBase*>{Form21});
            QCOMPARE(visible, (QList<bool>{p.grid == Form21->DBGrid1, p.grid == Form21->DBGrid2,
                                           p.grid == Form21->DBGrid3}));
        }
        QCOMPARE(Form3->DBEdit1->text(), QStringLiteral("Литейный цех"));
        QCOMPARE(Form3->DBEdit2->text(), QStringLiteral("Кот-д'Ивуар"));
        QCOMPARE(Form3->DBEdit3->text(), QStringLiteral("Паспортный стол"));
        // A name longer than its field shows its beginning.
        QCOMPARE(Form3->DBEdit2->cursorPosition(), 0);
        QCOMPARE(Form3->DBEdit2->toolTip(), QStringLiteral("Кот-д'Ивуар"));
        QCOMPARE(boxTexts().mid(0, 3), (QStringList{"15", "Иванов", "Иван"}));

        fill({"15", " Иванов ", "Иван", "Петрович", "ул. Ленина", "7", "12", "7004", "123456"});
        Form3->Button2->click();
        QCOMPARE(boxes->shown.size(), 0);
        QCOMPARE(card(), QVariantList{"0|15|Иванов|Иван|Петрович|Литейный цех|Кот-д'Ивуар|ул. Ленина|7|12|7004|123456|"
                                      "Паспортный стол"});
        QCOMPARE(boxTexts(), QStringList(9, QString()));
        QCOMPARE(Form3->DBEdit1->text(), QStringLiteral("Литейный цех"));
        QCOMPARE(Form3->Label15->text(), QStringLiteral("1"));
        QCOMPARE(QApplication::focusWidget(), box(1));
    }

    // A search in the box of a hidden list narrows it and moves its current
    // row: the Add reader field shows the first match, nothing when none.
    void aHiddenListsSearchChangesTheField()
    {
        w->departments({"Склад"});
        w->offices({"ОВД Тулы", "Паспортный стол", "Паспортная служба"});
        QVERIFY(activate(Form3));
        bool officesHidden = false;
        QString firstMatch;
        ModalRecorder modal([&](TFormBase* f) {
            officesHidden = !Form21->DBGrid3->isVisibleTo(Form21);
            typeText(Form21->Edit2, "пас");
            firstMatch = Form3->DBEdit3->text();
            typeText(Form21->Edit2, "ё");
            Form21->Button1->click();
            return f->result();
        });
        QCOMPARE(Form3->DBEdit3->text(), QString());
        Form3->Button3->click();
        QVERIFY(officesHidden);
        QCOMPARE(firstMatch, QStringLiteral("Паспортный стол"));
        QCOMPARE(Form3->DBEdit1->text(), QStringLiteral("Склад"));
        QCOMPARE(Form3->DBEdit3->text(), QString());
        QCOMPARE(Form21->Edit2->text(), QString());
    }

    // The picked fields only show: typing there changes neither the field
    // nor the list.
    void pickedFieldsAreForDisplayOnly()
    {
        w->departments({"Склад"});
        QVERIFY(activate(Form21));
        QVERIFY(activate(Form3));
        QVERIFY(Form3->DBEdit1->isReadOnly());
        Form3->DBEdit1->setFocus();
        typeText(Form3->DBEdit1, "Гараж");
        QCOMPARE(Form3->DBEdit1->text(), QStringLiteral("Склад"));
        QVERIFY(!Form21->ADOQuery1->Modified());
        selectRow(Form21->DBGrid1, 0);
        QCOMPARE(w->column("select name from razd"), QVariantList{"Склад"});
    }

    // Numbers start at 0 on an empty table and follow each other within one
    // showing; the lists never opened give empty picked texts.
    void consecutiveRecordNumbersFromZero()
    {
        QVERIFY(activate(Form3));
        QCOMPARE(Form3->Label15->text(), QStringLiteral("0"));
        fill({"1", "Иванов", "", "", "", "1", "1", "1", "1"});
        Form3->Button2->click();
        QCOMPARE(Form3->Label15->text(), QStringLiteral("1"));
        fill({"2", "Петров", "", "", "", "2", "2", "2", "2"});
        Form3->Button2->click();
        QCOMPARE(Form3->Label15->text(), QStringLiteral("2"));
        QCOMPARE(card(), (QVariantList{"0|1|Иванов||||||1|1|1|1|", "1|2|Петров||||||2|2|2|2|"}));

        // A new showing starts afresh from the highest number.
        w->db.sql("insert into formuliar_chitatelia2 (num, num_chit_b) values (41, 99)");
        Form3->Button1->click();
        QVERIFY(!Form3->isVisible());
        box(2)->setText("x");
        QVERIFY(activate(Form3));
        QCOMPARE(Form3->Label15->text(), QStringLiteral("42"));
        QCOMPARE(box(2)->text(), QString());
    }

    // A taken card number is refused with an error box; nothing is written or
    // cleared and the focus goes to the card number.
    void refusesATakenCardNumber()
    {
        w->db.sql("insert into formuliar_chitatelia2 (num, num_chit_b, familia) values (0, 77, 'Сидоров')");
        QVERIFY(activate(Form3));
        const QStringList typed = {"77", "Иванов", "Иван", "", "", "1", "2", "3", "4"};
        fill(typed);
        Form3->Button2->click();
        QCOMPARE(boxes->texts(), QStringList{"Номер уже существует!"});
        QCOMPARE(boxes->shown[0].icon, Msg::Icon::Error);
        QCOMPARE(boxes->shown[0].buttons, QList<Msg::Button>{Msg::Button::Ok});
        QCOMPARE(cards(), 1);
        QCOMPARE(boxTexts(), typed);
        QCOMPARE(Form3->Label15->text(), QStringLiteral("1"));
        QCOMPARE(QApplication::focusWidget(), box(1));
    }

    // At "Записать" numbers are read trimmed in the locale's notation; one
    // that is empty, not a number or fractional is named in an error box and
    // nothing is written, every box keeping its text.
    void refusesUnreadableNumbersAtSaving_data()
    {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty card number") << QStringList{"", "И", "", "", "", "1", "1", "1", "1"}
                                           << "'' is not a valid floating point value.";
        QTest::newRow("letters in the house") << QStringList{"5", "И", "", "", "", "7а", "1", "1", "1"}
                                              << "'7а' is not a valid floating point value.";
        QTest::newRow("fractional card number") << QStringList{"12,5", "И", "", "", "", "1", "1", "1", "1"}
                                                << "Значение «12,5» не является целым числом.";
        QTest::newRow("fractional passport number") << QStringList{"5", "И", "", "", "", "1", "1", "1", "3,5"}
                                                    << "Значение «3,5» не является целым числом.";
        QTest::newRow("first bad one named") << QStringList{"5", "И", "", "", "", "1", "", "x", "1"}
                                             << "'' is not a valid floating point value.";
    }
    void refusesUnreadableNumbersAtSaving()
    {
        QFETCH(QStringList, typed);
        QFETCH(QString, message);
        QVERIFY(activate(Form3));
        fill(typed);
        Form3->Button2->click();
        QCOMPARE(boxes->texts(), QStringList{message});
        QCOMPARE(boxes->shown[0].icon, Msg::Icon::Error);
        QCOMPARE(cards(), 0);
        QCOMPARE(boxTexts(), typed);
        QCOMPARE(Form3->Label15->text(), QStringLiteral("0"));
    }

    // What Enter refuses, saving reads: blanks around a number, a whole
    // number written with a decimal separator.
    void savingTrimsNumbers()
    {
        QVERIFY(activate(Form3));
        fill({"12 ", "И", "", "", "", " 7", "1,0", "1", "1"});
        Form3->Button2->click();
        QCOMPARE(boxes->shown.size(), 0);
        QCOMPARE(card(), QVariantList{"0|12|И||||||7|1|1|1|"});
    }

    void cancelWritesNothing()
    {
        QVERIFY(activate(Form3));
        fill({"5", "Иванов", "", "", "", "1", "1", "1", "1"});
        Form3->Button1->click();
        QVERIFY(!Form3->isVisible());
        QCOMPARE(cards(), 0);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int status = 0;
    {
        TestReferenceLists t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestReferenceEditors t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestAddReader t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "test_reflists.moc"
