// The stand-in for the toolkit: message boxes and the guard, modal windows and
// their activation, status hints, the data-aware grid, fields and navigator.
#include "BarWatch.h"
#include "Fixture.h"
#include "WindowClicks.h"
#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Form.h"
#include "controls/Guard.h"
#include "controls/LongWork.h"
#include "data/Query.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QAbstractItemModelTester>
#include <QtTest>
#include <QThread>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

// A window with a box and a button, counting its activations; its button
// opens a message box and a nested window.
class CountingForm : public TFormBase {
public:
    CountingForm() : TFormBase("Окно", 300, 200)
    {
        edit = new QLineEdit(this);
        button = new QPushButton("Записать", this);
        button->move(0, 40);
        connect(button, &QPushButton::clicked, this, [this] { ++clicks; });
    }
    int activations = 0;
    int clicks = 0;
    QLineEdit* edit;
    QPushButton* button;

protected:
    void FormActivate() override { ++activations; }
};

// A window of two loans: a list, the state of its current row in a box that
// takes typed text (with suggestions), a drop-down box of its own and a button.
class ListsForm : public TFormBase {
public:
    ListsForm() : TFormBase("Окно", 400, 300), q(DM->ADOConnection1), ds(&q)
    {
        q.SetSQL({"select * from vidacha_knig31"});
        q.Open();
        grid = new DBGrid(this);
        grid->setGeometry(0, 0, 400, 150);
        grid->setDataSource(&ds);
        state = new DBComboBox(this);
        state->setGeometry(8, 160, 140, 22);
        state->setTyping(true);
        state->addItems({"Долг", "Сдана"});
        state->bind(&ds, "coctoianie");
        choice = new QComboBox(this);
        choice->setGeometry(160, 160, 140, 22);
        choice->addItems({"Один", "Два", "Три"});
        button = new QPushButton("Записать", this);
        button->setGeometry(8, 250, 100, 28);
        connect(button, &QPushButton::clicked, this, [this] { ++clicks; });
    }
    ~ListsForm() override { hide(); }  // while the query its boxes show is there
    Query q;
    DataSource ds;
    DBGrid* grid;
    DBComboBox* state;
    QComboBox* choice;
    QPushButton* button;
    int clicks = 0;
};

void fillBooks(TempDatabase& db, int n)
{
    for (int i = 0; i < n; ++i)
        db.sql("insert into inventarnaia_kniga1 (num, inv_nomer, fam_avtor, god_izdan) values (?, ?, ?, ?)",
               {i, 100 + i, QString("Автор %1").arg(i), 1990 + i});
}

} // namespace

Q_DECLARE_METATYPE(std::optional<Msg::Button>)

class ControlsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultErrorBox_data();
    void defaultErrorBox();
    void guardEndsTheHandler();
    void activationRunsOncePerShowing();
    void enterAndEscapeBelongToTheControls();
    void statusHints();
    void radioGroupClicksOnlyOnChange();
    void gridAppliesItsColumnTable();
    void gridMovePostsAndRefusalKeepsTheRow();
    void gridEditingFollowsReadOnly();
    void navigatorDeleteAsksAndPostCancelFollowPending();
    void fieldsFollowTheCurrentRow();
    void comboBoxChangesTheCurrentRow();
    void typedComboTextIsKeptAsTyped();
    void typedFieldTextBelongsToItsRow();
    void fieldsAreReadOnlyUnlessMadeEditable();
    void navigatorEditButtonStartsAnEdit();
    void gridModelKeepsQtsContract();
    void gridTitlesPerField();
    void computedColumnsAndMarkedRows();
    void realBoxHonoursItsDefaultButton_data();
    void realBoxHonoursItsDefaultButton();
    void droppedListPassesTheClickOn_data();
    void droppedListPassesTheClickOn();
    void itemTypedWholeOpensNoList();
    void longWorkFailureComesBackToTheWindow_data();
    void longWorkFailureComesBackToTheWindow();
    void longWorkReadsOnTheWindowsThread();
    void stoppedWorkThatLingersGivesTheWindowBack();
    void theLastStepOfLongWorkIsNotStopped();
};

void ControlsTest::defaultErrorBox_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("full stop appended") << "no such table: razd" << "no such table: razd.";
    QTest::newRow("kept when there") << "Ошибка." << "Ошибка.";
    QTest::newRow("other punctuation") << "Номер уже существует!" << "Номер уже существует!.";
}

void ControlsTest::defaultErrorBox()
{
    QFETCH(QString, message);
    QFETCH(QString, shown);
    BoxRecorder boxes;
    Msg::failure(message);
    QCOMPARE(boxes.shown.size(), 1);
    const Msg::Box& b = boxes.shown.first();
    QCOMPARE(b.text, shown);
    QCOMPARE(b.caption, QString("Фолиарий"));
    QCOMPARE(b.icon, Msg::Icon::Error);
    QCOMPARE(b.buttons, QList<Msg::Button>{Msg::Button::Ok});
}

void ControlsTest::guardEndsTheHandler()
{
    TempDatabase db;
    BoxRecorder boxes;
    bool after = false;
    const bool ok = guarded([&] {
        Query q(DM->ADOConnection1);
        q.SetSQL({"select * from no_such_table"});
        q.Open();
        after = true;
    });
    QVERIFY(!ok);
    QVERIFY(!after);
    QCOMPARE(boxes.texts(), QStringList{"no such table: no_such_table."});
}

void ControlsTest::activationRunsOncePerShowing()
{
    BoxRecorder boxes;
    CountingForm outer, inner;
    ModalRecorder modal([&](TFormBase* f) {
        if (f == &outer) {
            Msg::plain("Сообщение");  // a box opened from the window
            inner.ShowModal();       // and a window opened from it
            QApplication::processEvents();
        }
        return 3;
    });
    QCOMPARE(outer.ShowModal(), 3);
    QCOMPARE(outer.activations, 1);
    QCOMPARE(inner.activations, 1);
    QVERIFY(!outer.isVisible());
    outer.ShowModal();
    QCOMPARE(outer.activations, 2);
    QCOMPARE(inner.activations, 2);
    QCOMPARE(modal.shown, (QList<TFormBase*>{&outer, &inner, &outer, &inner}));
}

void ControlsTest::enterAndEscapeBelongToTheControls()
{
    CountingForm f;
    f.Activate();
    f.edit->setFocus();
    pressKey(f.edit, Qt::Key_Return);
    pressKey(f.edit, Qt::Key_Escape);
    QCOMPARE(f.clicks, 0);
    QVERIFY(f.isVisible());
    // Enter on a focused button presses it.
    f.button->setFocus();
    pressKey(f.button, Qt::Key_Return);
    QCOMPARE(f.clicks, 1);
    f.Close();
    QVERIFY(!f.isVisible());
}

void ControlsTest::statusHints()
{
    QString panel;
    StatusHint::setTarget([&](const QString& t) { panel = t; });
    QWidget w;
    auto* button = new QPushButton("Закрыть", &w);
    auto* grid = new DBGrid(&w);
    hint(button, "Закрытие книжного фонда");
    hint(grid, "Книжный фонд");
    mouseOver(button);
    QCOMPARE(panel, QString("Закрытие книжного фонда"));
    mouseOver(grid->viewport());
    QCOMPARE(panel, QString("Книжный фонд"));
    QCOMPARE(StatusHint::current(), QString("Книжный фонд"));
    StatusHint::setTarget({});
}

void ControlsTest::radioGroupClicksOnlyOnChange()
{
    RadioGroup g("Критерии поиска", {"Фамилия автора", "Название книгe"}, 2);
    int clicks = 0;
    connect(&g, &RadioGroup::Click, [&] { ++clicks; });
    QCOMPARE(g.ItemIndex(), -1);
    g.setItemIndex(0);
    g.setItemIndex(0);
    QCOMPARE(clicks, 1);
    g.findChild<QAbstractButton*>("item1")->click();
    QCOMPARE(g.ItemIndex(), 1);
    QCOMPARE(clicks, 2);
}

void ControlsTest::gridAppliesItsColumnTable()
{
    TempDatabase db;
    fillBooks(db, 2);
    Query q(DM->ADOConnection1);
    q.SetSQL({"select num, inv_nomer, fam_avtor, dat_zap_k from inventarnaia_kniga1"});
    q.Open();
    DataSource ds(&q);
    DBGrid grid;
    grid.setDataSource(&ds);
    grid.setColumns({{"inv_nomer", "Инвентарный №", 68, true},
                     {"familia", "Фамилия читателя", 0, true},  // not in this query: stays empty
                     {"fam_avtor", "Фамилия", 129, true},
                     {"num", "№", 0, false}});
    QVERIFY(!grid.horizontalHeader()->highlightSections());  // a selected row leaves the titles plain
    grid.setBoldTitles(true);
    const QAbstractItemModel* m = grid.model();
    QCOMPARE(m->columnCount(), 4);
    QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QString("Инвентарный №"));
    QCOMPARE(grid.columnWidth(2), 129);
    QVERIFY(grid.isColumnHidden(3));
    QVERIFY(grid.horizontalHeader()->font().bold());
    QCOMPARE(m->data(m->index(1, 0)).toString(), QString("101"));
    QCOMPARE(m->data(m->index(1, 1)).toString(), QString());
    QCOMPARE(m->data(m->index(1, 2)).toString(), QString("Автор 1"));

    // A new statement with every column: the grid keeps its columns.
    Data::prefixSearch(q, "inventarnaia_kniga1", "fam_avtor", "автор 1");
    QCOMPARE(m->columnCount(), 4);
    QCOMPARE(m->rowCount(), 1);
    QCOMPARE(grid.columnWidth(0), 68);
    QVERIFY(grid.isColumnHidden(3));
}

void ControlsTest::gridMovePostsAndRefusalKeepsTheRow()
{
    TempDatabase db;
    fillBooks(db, 3);
    BoxRecorder boxes;
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from inventarnaia_kniga1", "where 1=1"});
    q.Open();
    DataSource ds(&q);
    DBGrid grid;
    grid.setDataSource(&ds);
    grid.setColumns({{"fam_avtor", "Фамилия", 0, true}, {"god_izdan", "Год издания", 0, true}});
    grid.setReadOnly(false);
    QAbstractItemModel* m = grid.model();

    // A typed year is stored as a number when the grid moves to another row.
    QVERIFY(m->setData(m->index(0, 1), "1875", Qt::EditRole));
    grid.setCurrentIndex(m->index(1, 0));
    QCOMPARE(q.RecNo(), 1);
    QCOMPARE(db.sql("select typeof(god_izdan) || god_izdan from inventarnaia_kniga1 where num = 0").value(0),
             QVariant("integer1875"));

    // Letters in the year: the move is refused, the box says why, the change
    // stays pending on its row and the table is unchanged.
    QVERIFY(m->setData(m->index(1, 1), "19a5", Qt::EditRole));
    grid.setCurrentIndex(m->index(2, 0));
    QCOMPARE(boxes.shown.size(), 1);
    QVERIFY2(boxes.shown.first().text.contains("INTEGER column inventarnaia_kniga1.god_izdan"),
             qPrintable(boxes.shown.first().text));
    QCOMPARE(q.RecNo(), 1);
    QCOMPARE(grid.currentIndex().row(), 1);
    QVERIFY(q.Modified());
    QCOMPARE(m->data(m->index(1, 1)).toString(), QString("19a5"));
    QCOMPARE(db.sql("select god_izdan from inventarnaia_kniga1 where num = 1").value(0).toInt(), 1991);

    // Escape drops it.
    grid.setFocus();
    pressKey(&grid, Qt::Key_Escape);
    QVERIFY(!q.Modified());
    QCOMPARE(m->data(m->index(1, 1)).toString(), QString("1991"));
}

void ControlsTest::gridEditingFollowsReadOnly()
{
    TempDatabase db;
    fillBooks(db, 1);
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from inventarnaia_kniga1", "where 1=1"});
    q.Open();
    DataSource ds(&q);
    DBGrid grid;
    grid.setDataSource(&ds);
    const QModelIndex cell = grid.model()->index(0, 4);
    QVERIFY(!(grid.model()->flags(cell) & Qt::ItemIsEditable));
    grid.setReadOnly(false);
    QVERIFY(grid.model()->flags(cell) & Qt::ItemIsEditable);
    // A result that is no single table is never editable.
    q.SetSQL({"select sum(cena) from inventarnaia_kniga1"});
    q.Open();
    QVERIFY(!(grid.model()->flags(grid.model()->index(0, 0)) & Qt::ItemIsEditable));
}

void ControlsTest::navigatorDeleteAsksAndPostCancelFollowPending()
{
    TempDatabase db;
    fillBooks(db, 2);
    BoxRecorder boxes;
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from inventarnaia_kniga1", "where 1=1"});
    q.Open();
    DataSource ds(&q);
    DBNavigator nav({DBNavigator::Delete, DBNavigator::Post, DBNavigator::Cancel});
    nav.setDataSource(&ds);
    QToolButton* del = nav.button(DBNavigator::Delete);
    QToolButton* post = nav.button(DBNavigator::Post);
    QToolButton* cancel = nav.button(DBNavigator::Cancel);
    QVERIFY(!nav.button(DBNavigator::First));
    QVERIFY(del->isEnabled());
    QVERIFY(!post->isEnabled() && !cancel->isEnabled());

    q.SetFieldValue(q.FieldIndex("fam_avtor"), "Новый");
    QVERIFY(post->isEnabled() && cancel->isEnabled());
    cancel->click();
    QVERIFY(!post->isEnabled());
    QCOMPARE(q.FieldByName("fam_avtor").toString(), QString("Автор 0"));
    q.SetFieldValue(q.FieldIndex("fam_avtor"), "Новый");
    post->click();
    QCOMPARE(db.sql("select fam_avtor from inventarnaia_kniga1 where num = 0").value(0).toString(), QString("Новый"));

    boxes.answers = {Msg::Button::Cancel};
    del->click();
    QCOMPARE(q.RecordCount(), 2);
    boxes.answers = {Msg::Button::Ok};
    del->click();
    QCOMPARE(q.RecordCount(), 1);
    QCOMPARE(db.sql("select count(*) from inventarnaia_kniga1").value(0).toInt(), 1);
    QCOMPARE(boxes.texts(), (QStringList{"Delete record?", "Delete record?"}));
    QCOMPARE(boxes.shown.first().buttons, (QList<Msg::Button>{Msg::Button::Ok, Msg::Button::Cancel}));
    QCOMPARE(boxes.shown.first().icon, Msg::Icon::Question);
}

void ControlsTest::fieldsFollowTheCurrentRow()
{
    TempDatabase db;
    fillBooks(db, 2);
    db.sql("update inventarnaia_kniga1 set dat_zap_k = '2008-03-05' where num = 1");
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from inventarnaia_kniga1", "where 1=1"});
    q.Open();
    DataSource ds(&q);
    DBText year, date;
    year.bind(&ds, "god_izdan");
    date.bind(&ds, "dat_zap_k");
    DBEdit inv;
    inv.setReadOnly(true);
    inv.bind(&ds, "inv_nomer");
    QCOMPARE(year.text(), QString("1990"));
    q.Next();
    QCOMPARE(year.text(), QString("1991"));
    QCOMPARE(date.text(), QString("05.03.2008"));
    QCOMPARE(inv.text(), QString("101"));
    Data::prefixSearch(q, "inventarnaia_kniga1", "fam_avtor", "никто");
    QCOMPARE(year.text(), QString());
    QCOMPARE(inv.text(), QString());
}

void ControlsTest::comboBoxChangesTheCurrentRow()
{
    TempDatabase db;
    db.sql("insert into vidacha_knig31 values (0, 100, 7, '05.03.2008', '2008-03-15', 'Долг')");
    db.sql("insert into vidacha_knig31 values (1, 101, 8, '06.03.2008', '2008-03-16', 'Сдана')");
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from  vidacha_knig31"});
    q.Open();
    DataSource ds(&q);
    DBComboBox state;
    state.addItems({"Долг", "Сдана"});
    state.bind(&ds, "coctoianie");
    QCOMPARE(state.currentText(), QString("Долг"));
    q.Next();
    QCOMPARE(state.currentText(), QString("Сдана"));
    q.First();
    Q_EMIT state.textActivated("Сдана");  // the librarian picks "Сдана"
    QVERIFY(q.Modified());
    q.Next();  // moving on writes it
    QCOMPARE(db.sql("select coctoianie from vidacha_knig31 order by num"), (QList<QVariant>{"Сдана", "Сдана"}));
}

// The librarian types into the state box. The text is the row's pending value
// from the first key and stays as typed when the box loses the focus or Enter
// is pressed in it, also where an item differs from it only in letter case,
// and nothing typed joins the list. The items that begin with the text,
// letter case included, are offered under the box; one chosen there replaces
// it. Moving to the next row writes what the box holds.
void ControlsTest::typedComboTextIsKeptAsTyped()
{
    TempDatabase db;
    db.sql("insert into vidacha_knig31 values (0, 100, 7, '05.03.2008', '2008-03-15', 'Долг')");
    db.sql("insert into vidacha_knig31 values (1, 101, 8, '06.03.2008', '2008-03-16', 'Долг')");
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from  vidacha_knig31"});
    q.Open();
    DataSource ds(&q);
    QWidget window;
    auto* state = new DBComboBox(&window);
    state->setTyping(true);
    state->addItems({"Долг", "Сдана"});
    state->bind(&ds, "coctoianie");
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QLineEdit* typed = state->lineEdit();
    const auto field = [&q] { return q.FieldByName("coctoianie").toString(); };

    typed->setFocus();
    typed->selectAll();
    typeText(typed, "сдана");
    QVERIFY(q.Modified());
    QCOMPARE(field(), QString("сдана"));
    pressKey(typed, Qt::Key_Return);
    other->setFocus();
    QCOMPARE(state->currentText(), QString("сдана"));
    QCOMPARE(field(), QString("сдана"));
    QCOMPARE(state->count(), 2);

    typed->setFocus();
    typed->selectAll();
    typeText(typed, "С");
    QAbstractItemView* offer = state->completer() ? state->completer()->popup() : nullptr;
    QVERIFY(offer && offer->isVisible());
    QCOMPARE(offer->model()->rowCount(), 1);
    QCOMPARE(offer->model()->index(0, 0).data().toString(), QString("Сдана"));
    QCOMPARE(typed->text(), QString("С"));
    QCOMPARE(field(), QString("С"));
    pressKey(offer, Qt::Key_Down);
    pressKey(offer, Qt::Key_Return);
    QVERIFY(!offer->isVisible());
    QCOMPARE(state->currentText(), QString("Сдана"));
    QCOMPARE(field(), QString("Сдана"));

    q.Next();
    QCOMPARE(db.sql("select coctoianie from vidacha_knig31 order by num"), (QList<QVariant>{"Сдана", "Долг"}));
    QCOMPARE(state->currentText(), QString("Долг"));  // the box shows the new row
}

// Text typed into a field and the navigator's next button pressed: the text is
// written into the row it was typed for, never into the next one.
void ControlsTest::typedFieldTextBelongsToItsRow()
{
    TempDatabase db;
    fillBooks(db, 2);
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from inventarnaia_kniga1", "where 1=1"});
    q.Open();
    DataSource ds(&q);
    QWidget window;
    auto* surname = new DBEdit(&window);
    surname->setReadOnly(false);
    surname->bind(&ds, "fam_avtor");
    auto* nav = new DBNavigator({DBNavigator::Next, DBNavigator::Post, DBNavigator::Cancel}, &window);
    nav->setDataSource(&ds);
    nav->move(0, 40);
    window.show();
    surname->setFocus();
    QVERIFY(!nav->button(DBNavigator::Post)->isEnabled());
    surname->selectAll();
    typeText(surname, "Набрано");
    // Pending from the first keystroke: post and cancel are offered at once.
    QVERIFY(nav->button(DBNavigator::Post)->isEnabled());
    QVERIFY(nav->button(DBNavigator::Cancel)->isEnabled());
    QTest::mouseClick(nav->button(DBNavigator::Next), Qt::LeftButton);
    QCOMPARE(q.RecNo(), 1);
    QCOMPARE(surname->text(), QString("Автор 1"));
    QCOMPARE(db.sql("select fam_avtor from inventarnaia_kniga1 order by num"),
             (QList<QVariant>{"Набрано", "Автор 1"}));
    // Leaving the field afterwards writes nothing more.
    window.setFocus();
    q.First();
    QCOMPARE(db.sql("select fam_avtor from inventarnaia_kniga1 order by num"),
             (QList<QVariant>{"Набрано", "Автор 1"}));
}

void ControlsTest::fieldsAreReadOnlyUnlessMadeEditable()
{
    TempDatabase db;
    db.sql("insert into razd values('Цех 1')");
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from razd"});
    q.Open();
    DataSource ds(&q);
    DBEdit picked;
    picked.bind(&ds, "name");
    picked.show();
    picked.setFocus();
    QVERIFY(picked.isReadOnly());
    typeText(&picked, "x");
    QCOMPARE(picked.text(), QString("Цех 1"));
    QVERIFY(!q.Modified());
}

void ControlsTest::navigatorEditButtonStartsAnEdit()
{
    TempDatabase db;
    db.sql("insert into razd values('Цех 1')");
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from razd"});
    q.Open();
    DataSource ds(&q);
    DBNavigator nav({DBNavigator::Edit, DBNavigator::Post, DBNavigator::Cancel});
    nav.setDataSource(&ds);
    QVERIFY(nav.button(DBNavigator::Edit)->isEnabled());
    nav.button(DBNavigator::Edit)->click();
    QCOMPARE(q.State(), QueryState::Edit);
    QVERIFY(!nav.button(DBNavigator::Edit)->isEnabled());
    QVERIFY(nav.button(DBNavigator::Cancel)->isEnabled());
}

// Qt's own checker watches the grid model through every operation the
// windows perform on a query.
void ControlsTest::gridModelKeepsQtsContract()
{
    TempDatabase db;
    fillBooks(db, 3);
    BoxRecorder boxes;
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from inventarnaia_kniga1", "where 1=1"});
    DataSource ds(&q);
    DBGrid grid;
    grid.setDataSource(&ds);
    grid.setReadOnly(false);
    QAbstractItemModelTester tester(grid.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(grid.model()->flags(QModelIndex()), Qt::NoItemFlags);

    q.Open();
    QCOMPARE(grid.model()->rowCount(), 3);
    q.Append();
    q.SetFieldValue(q.FieldIndex("fam_avtor"), "Новый");
    q.SetFieldValue(q.FieldIndex("num"), 9);
    q.Post();
    QCOMPARE(grid.model()->rowCount(), 4);
    q.Append();
    q.Cancel();
    q.MoveTo(1);
    q.SetFieldValue(q.FieldIndex("fam_avtor"), "Изменён");
    q.Cancel();
    q.SetFieldValue(q.FieldIndex("fam_avtor"), "Изменён");
    q.Post();
    q.Delete();
    QCOMPARE(grid.model()->rowCount(), 3);
    Data::prefixSearch(q, "inventarnaia_kniga1", "fam_avtor", "Авт");  // replaces the statement
    QCOMPARE(grid.model()->rowCount(), 2);
    q.SetSQL({"select name from razd"});
    q.Open();
    QCOMPARE(grid.model()->rowCount(), 0);
    q.Close();
    QCOMPARE(grid.model()->rowCount(), 0);
    QCOMPARE(grid.model()->columnCount(), 0);
}

void ControlsTest::gridTitlesPerField()
{
    GridModel model;
    model.setColumns({{"inv_nomer", "Инвентарный №", 0, true}, {"cena", "", 0, true}});
    QCOMPARE(model.titleOf("inv_nomer"), QString("Инвентарный №"));
    QCOMPARE(model.titleOf("cena"), QString("cena"));            // configured without a title
    QCOMPARE(model.titleOf("coctoianie"), QString("coctoianie"));  // not configured
}

// A computed column shows a value worked out from its row, under its title,
// cannot be typed into, follows a change of the row and is empty where the
// value is null; marked rows are bold on the tint, the others plain.
void ControlsTest::computedColumnsAndMarkedRows()
{
    TempDatabase db;
    fillBooks(db, 3);
    db.sql("update inventarnaia_kniga1 set cena = 100 where num < 2");
    BoxRecorder boxes;
    Query q(DM->ADOConnection1);
    q.SetSQL({"select * from inventarnaia_kniga1", "where 1=1"});
    q.Open();
    DataSource ds(&q);
    DBGrid grid;
    grid.setDataSource(&ds);
    grid.setReadOnly(false);
    const RowValue doubled = [](const Query& query, int row) {
        const QVariant price = query.Value(row, query.FieldIndex("cena"));
        return price.isNull() ? QVariant() : QVariant(price.toInt() * 2);
    };
    grid.setColumns({{"inv_nomer", "Инвентарный №", 0, true}, {"cena", "Цена", 0, true},
                     {"vdvoe", "Вдвое", 0, true, doubled}});
    // Cheap books stand out.
    grid.setMarkedRows([](const Query& query, int row) {
        const QVariant price = query.Value(row, query.FieldIndex("cena"));
        return !price.isNull() && price.toInt() < 90;
    });
    QAbstractItemModelTester tester(grid.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QAbstractItemModel* m = grid.model();

    QCOMPARE(m->headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Вдвое"));
    QCOMPARE(m->index(0, 2).data().toString(), QString("200"));
    QCOMPARE(m->index(2, 2).data().toString(), QString());  // no price
    QVERIFY(m->flags(m->index(0, 1)) & Qt::ItemIsEditable);
    QVERIFY(!(m->flags(m->index(0, 2)) & Qt::ItemIsEditable));
    QVERIFY(!m->setData(m->index(0, 2), "5", Qt::EditRole));

    // A new price of the row: the computed cell and the mark follow it.
    QSignalSpy changed(m, &QAbstractItemModel::dataChanged);
    q.MoveTo(1);
    q.SetFieldValue(q.FieldIndex("cena"), 80);
    QCOMPARE(m->index(1, 2).data().toString(), QString("160"));
    QVERIFY(!changed.isEmpty());
    QVERIFY(changed.last().at(1).toModelIndex().column() >= 2);
    QVERIFY(m->index(1, 0).data(Qt::FontRole).value<QFont>().bold());
    QCOMPARE(m->index(1, 0).data(Qt::BackgroundRole).value<QBrush>().color(), GridModel::markTint());
    QVERIFY(!m->index(0, 0).data(Qt::FontRole).isValid());
    QVERIFY(!m->index(0, 0).data(Qt::BackgroundRole).isValid());
    QCOMPARE(boxes.texts(), QStringList());
}

// The box as the librarian sees it: Enter presses its default button, the
// first unless another is named.
void ControlsTest::realBoxHonoursItsDefaultButton_data()
{
    QTest::addColumn<QList<Msg::Button>>("buttons");
    QTest::addColumn<std::optional<Msg::Button>>("named");
    QTest::addColumn<Msg::Button>("pressed");
    using B = Msg::Button;
    QTest::newRow("Да/Нет, none named") << QList<B>{B::Yes, B::No} << std::optional<B>() << B::Yes;
    QTest::newRow("Да/Нет, Нет named") << QList<B>{B::Yes, B::No} << std::optional<B>(B::No) << B::No;
    QTest::newRow("OK/Cancel, Cancel named") << QList<B>{B::Ok, B::Cancel} << std::optional<B>(B::Cancel) << B::Cancel;
}

void ControlsTest::realBoxHonoursItsDefaultButton()
{
    QFETCH(QList<Msg::Button>, buttons);
    QFETCH(std::optional<Msg::Button>, named);
    QFETCH(Msg::Button, pressed);
    Msg::setResponder({});
    bool seen = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || seen) return;
        seen = true;
        QTest::keyClick(box, Qt::Key_Return);
    });
    poll.start(10);
    Msg::Box b{Msg::Icon::Warning, Msg::AppTitle, "Удалить?", buttons};
    b.defaultButton = named;
    QCOMPARE(Msg::show(b), pressed);
    QVERIFY(seen);
}

// A list dropped down under a box closes at a click outside it, and the click
// does what it was aimed at: the button is pressed once, the row becomes
// current (writing what was typed into the row it was typed for). A click on
// the drop-down box itself only closes its list. The clicks come through the
// window, as the window system gives them, so the open list sees them first.
void ControlsTest::droppedListPassesTheClickOn_data()
{
    QTest::addColumn<bool>("suggestions");  // else the drop-down box's own list
    QTest::addColumn<QString>("target");
    QTest::newRow("suggestions, the button") << true << "button";
    QTest::newRow("suggestions, another row") << true << "row";
    QTest::newRow("drop-down list, the button") << false << "button";
    QTest::newRow("drop-down list, another row") << false << "row";
    QTest::newRow("drop-down list, its own box") << false << "box";
}

void ControlsTest::droppedListPassesTheClickOn()
{
    QFETCH(bool, suggestions);
    QFETCH(QString, target);
    TempDatabase db;
    db.sql("insert into vidacha_knig31 values (0, 100, 7, '05.03.2008', '2008-03-15', 'Долг')");
    db.sql("insert into vidacha_knig31 values (1, 101, 8, '06.03.2008', '2008-03-16', 'Долг')");
    BoxRecorder boxes;
    ListsForm f;
    QVERIFY(activate(&f));
    QWidget* list = nullptr;
    if (suggestions) {
        QLineEdit* typed = f.state->lineEdit();
        typed->setFocus();
        typed->selectAll();
        typeText(typed, "Сд");
        list = f.state->completer()->popup();
    } else {
        f.choice->showPopup();
        list = f.choice->view()->window();
    }
    QVERIFY(list->isVisible());

    if (target == "button")
        windowClick(f.button);
    else if (target == "row")
        windowClickRow(f.grid, 1);
    else
        windowClick(f.choice);
    QVERIFY(!list->isVisible());
    QVERIFY(!f.choice->view()->window()->isVisible());  // not opened again
    QCOMPARE(f.clicks, target == "button" ? 1 : 0);
    QVERIFY(!f.button->isDown());
    QCOMPARE(f.q.RecNo(), target == "row" ? 1 : 0);
    QCOMPARE(db.sql("select coctoianie from vidacha_knig31 order by num"),
             (QList<QVariant>{suggestions && target == "row" ? "Сд" : "Долг", "Долг"}));
    QCOMPARE(boxes.texts(), QStringList());
}

// The suggestions are the items that begin with the typed text; an item typed
// whole leaves nothing to suggest, and a list already open closes.
void ControlsTest::itemTypedWholeOpensNoList()
{
    TempDatabase db;
    db.sql("insert into vidacha_knig31 values (0, 100, 7, '05.03.2008', '2008-03-15', 'Долг')");
    ListsForm f;
    QVERIFY(activate(&f));
    QLineEdit* typed = f.state->lineEdit();
    QAbstractItemView* list = f.state->completer()->popup();
    typed->setFocus();
    typed->selectAll();
    typeText(typed, "Сдан");
    QVERIFY(list->isVisible());
    QCOMPARE(list->model()->rowCount(), 1);
    typeText(typed, "а");
    QVERIFY(!list->isVisible());
    typed->selectAll();
    typeText(typed, "Сдана");
    QVERIFY(!list->isVisible());
    QCOMPARE(f.q.FieldByName("coctoianie").toString(), QString("Сдана"));
}

// What long work throws comes back to the window's thread as AppError with
// its words, and the handler's guard shows it in the default error box;
// short work ends without a bar.
void ControlsTest::longWorkFailureComesBackToTheWindow_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("shown");
    QTest::newRow("the program's failure") << "app" << "Не удалось записать файл «x.pdf».";
    QTest::newRow("another exception") << "std" << "bad thing.";
    QTest::newRow("none") << "" << "";
}

void ControlsTest::longWorkFailureComesBackToTheWindow()
{
    QFETCH(QString, kind);
    QFETCH(QString, shown);
    CountingForm window;
    window.show();
    BoxRecorder boxes;
    BarWatch watch(BarWatch::Cancel::Never);
    QThread* worker = nullptr;
    bool ended = false;
    guarded([&] {
        ended = LongWork::run(&window, "Работа", [kind, &worker](Work::Progress&) {
            worker = QThread::currentThread();
            if (kind == "app") throw AppError("Не удалось записать файл «x.pdf»");
            if (kind == "std") throw std::runtime_error("bad thing");
        });
    });
    QVERIFY(worker && worker != QThread::currentThread());
    QCOMPARE(ended, kind.isEmpty());
    QCOMPARE(boxes.texts(), shown.isEmpty() ? QStringList() : QStringList{shown});
    if (!shown.isEmpty()) QCOMPARE(boxes.shown.first().icon, Msg::Icon::Error);
    QVERIFY(!watch.shown);
}

// The work reads what lives on the window's thread through onWindowThread:
// the function runs there while the work waits, and what it throws comes
// back to the work.
void ControlsTest::longWorkReadsOnTheWindowsThread()
{
    CountingForm window;
    window.show();
    QThread* readOn = nullptr;
    QString failure;
    const std::optional<int> read = LongWork::compute(&window, "Работа", [&](Work::Progress&) {
        int rows = 0;
        LongWork::onWindowThread([&] {
            readOn = QThread::currentThread();
            rows = 42;
        });
        try {
            LongWork::onWindowThread([] { throw AppError("Нет такой строки"); });
        } catch (const AppError& e) {
            failure = e.message();
        }
        return rows;
    });
    QCOMPARE(read, std::optional<int>(42));
    QCOMPARE(readOn, QThread::currentThread());
    QCOMPARE(failure, QString("Нет такой строки"));
}

// A work that does not stop soon after "Отмена" is left to end on its own:
// the window is given back meanwhile, and what the work then asks of the
// window's thread (whose caller is gone) is not run: the work is told to
// stop there instead.
void ControlsTest::stoppedWorkThatLingersGivesTheWindowBack()
{
    CountingForm window;
    window.show();
    auto askedAfter = std::make_shared<std::atomic<bool>>(false);
    auto toldToStop = std::make_shared<std::atomic<bool>>(false);
    auto ended = std::make_shared<std::atomic<bool>>(false);
    BarWatch watch(BarWatch::Cancel::AtOnce);
    const bool done = LongWork::run(&window, "Работа", [askedAfter, toldToStop, ended](Work::Progress& p) {
        p.begin("Долгая работа", 0);
        while (!p.stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::seconds(1));  // deaf to the flag a while
        try {
            LongWork::onWindowThread([askedAfter] { *askedAfter = true; });
        } catch (const Work::Stopped&) {
            *toldToStop = true;
        }
        *ended = true;
    });
    QVERIFY(!done);
    QVERIFY(watch.shown && watch.cancelled);
    QVERIFY(!*ended);  // given back before the work ended
    QTRY_VERIFY_WITH_TIMEOUT(*ended, 10000);
    QVERIFY(*toldToStop);
    QVERIFY(!*askedAfter);
}

// The work's last step, which it no longer stops (a commit, a rename), goes
// to its end: "Отмена" is greyed meanwhile and the work's result comes back.
void ControlsTest::theLastStepOfLongWorkIsNotStopped()
{
    CountingForm window;
    window.show();
    bool cancelEnabled = true;
    BarWatch watch(BarWatch::Cancel::AtOnce, [&](QProgressDialog* bar) {
        cancelEnabled = bar->findChild<QPushButton*>(QStringLiteral("Cancel"))->isEnabled();
    });
    const std::optional<int> result = LongWork::compute(&window, "Работа", [](Work::Progress& p) {
        p.begin("Сохранение", 0);
        p.noLongerStoppable();
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        return 7;
    });
    QVERIFY(watch.shown && watch.cancelled);
    QVERIFY(!cancelEnabled);
    QCOMPARE(result, std::optional<int>(7));
}

QTEST_MAIN(ControlsTest)
#include "test_controls.moc"
