// A row opened in a grid and left with nothing typed into it never reaches
// the table, in every window whose grid can add rows and whichever way the
// librarian leaves it.
#include "Fixture.h"

#include "app/Menu1.h"
#include "books/RedaktK7.h"
#include "books/UdalK9.h"
#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "data/Query.h"
#include "readers/UdalCh10.h"
#include "reflists/RedakSpr16.h"
#include "reflists/Spravochniki21.h"
#include "reflists/UdalSpr.h"
#include "reports/Otchot122.h"
#include "reports/Otchot223.h"

#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <functional>
#include <memory>

namespace {

// A grid that adds rows, in its window, made ready to take them.
struct InsertingGrid {
    QString table;
    std::function<TFormBase*()> window;
    std::function<DBGrid*()> grid;
    std::function<DBNavigator*()> navigator;  // with a post button, or empty
    std::function<void()> ready = [] {};     // what the librarian presses first
};

// The reference lists' edit and delete windows show the lists of the
// Reference lists window, opened from there.
bool showsReferenceLists(TFormBase* window) { return window == Form16 || window == Form17; }

// Makes row current as a click on its first shown cell does.
void clickRow(DBGrid* g, int row)
{
    int column = 0;
    while (g->isColumnHidden(column)) ++column;
    g->setCurrentIndex(g->model()->index(row, column));
}

const QHash<QString, InsertingGrid>& grids()
{
    static const QHash<QString, InsertingGrid> all = {
        {"Delete books", {"inventarnaia_kniga1", [] { return Form9; }, [] { return Form9->DBGrid1; },
                          [] { return Form9->DBNavigator1; }}},
        {"Edit books", {"inventarnaia_kniga1", [] { return Form7; }, [] { return Form7->DBGrid1; }, {}, [] { Form7->Button2->click(); }}},
        {"Delete readers", {"formuliar_chitatelia2", [] { return Form10; }, [] { return Form10->DBGrid1; },
                            [] { return Form10->DBNavigator1; }}},
        {"Edit departments", {"razd", [] { return Form16; }, [] { return Form16->DBGrid1; },
                              [] { return Form16->DBNavigator2; }}},
        {"Edit cities", {"goroda4", [] { return Form16; }, [] { return Form16->DBGrid2; },
                         [] { return Form16->DBNavigator3; }}},
        {"Edit offices", {"kem_vidan", [] { return Form16; }, [] { return Form16->DBGrid3; },
                          [] { return Form16->DBNavigator4; }}},
        {"Delete departments", {"razd", [] { return Form17; }, [] { return Form17->DBGrid1; }, {}}},
        {"Delete cities", {"goroda4", [] { return Form17; }, [] { return Form17->DBGrid2; }, {}}},
        {"Delete offices", {"kem_vidan", [] { return Form17; }, [] { return Form17->DBGrid3; }, {}}},
        {"Debtors", {"vidacha_knig31", [] { return Form23; }, [] { return Form23->DBGrid1; }, {}}},
        {"Issues on a date, every issue", {"vidacha_knig31", [] { return Form22; }, [] { return Form22->DBGrid1; },
                                           {}, [] { Form22->Button5->click(); }}},
    };
    return all;
}

// The ways of leaving a new row untouched.
enum class Way { InsertTwice, DownThenInsert, PostButton, WindowShownAgain };

} // namespace

class NewRowsTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StartedForms> forms;

    // One row in every table, so that each grid has a last row to leave.
    void seed() const
    {
        const TempDatabase& db = forms->db;
        db.sql("insert into inventarnaia_kniga1 values(0,1,'2008-01-10',11,'Иванов','Иван','Иванович','Книга',2000,"
               "100,0)");
        db.sql("insert into formuliar_chitatelia2 values(0,5,'Петров','Пётр','Петрович','Цех 1','Город','Улица',1,2,3,"
               "4,'ОВД')");
        db.sql("insert into vidacha_knig31 values(0,11,5,'01.02.2008','2008-02-11','Долг')");
        db.sql("insert into razd values('Цех 1')");
        db.sql("insert into goroda4 values('Город')");
        db.sql("insert into kem_vidan values('ОВД')");
    }

private Q_SLOTS:
    void init()
    {
        forms = std::make_unique<StartedForms>();
        seed();
    }
    void cleanup() { forms.reset(); }

    void untouchedNewRowIsNeverWritten_data()
    {
        QTest::addColumn<QString>("grid");
        QTest::addColumn<int>("way");
        const QList<QPair<Way, QString>> ways = {{Way::InsertTwice, "Insert twice"},
                                                 {Way::DownThenInsert, "Down past the last row, Insert"},
                                                 {Way::PostButton, "post button"},
                                                 {Way::WindowShownAgain, "window closed and shown again"}};
        for (auto it = grids().begin(); it != grids().end(); ++it)
            for (const auto& [way, name] : ways) {
                if (way == Way::PostButton && !it.value().navigator) continue;
                QTest::newRow(qPrintable(it.key() + ", " + name)) << it.key() << int(way);
            }
    }

    void untouchedNewRowIsNeverWritten()
    {
        QFETCH(QString, grid);
        QFETCH(int, way);
        const InsertingGrid& g = grids()[grid];
        BoxRecorder boxes;
        TFormBase* window = g.window();
        if (showsReferenceLists(window)) QVERIFY(activate(Form21));
        QVERIFY(activate(window));
        g.ready();
        DBGrid* view = g.grid();
        Query* q = view->gridModel()->query();
        QVERIFY(q->RecordCount() > 0);
        view->setFocus();
        clickRow(view, q->RecordCount() - 1);

        switch (Way(way)) {
        case Way::InsertTwice:
            pressKey(view, Qt::Key_Insert);
            pressKey(view, Qt::Key_Insert);
            break;
        case Way::DownThenInsert:
            pressKey(view, Qt::Key_Down);
            QCOMPARE(q->State(), QueryState::Insert);
            pressKey(view, Qt::Key_Insert);
            break;
        case Way::PostButton:
            pressKey(view, Qt::Key_Insert);
            g.navigator()->button(DBNavigator::Post)->click();
            QCOMPARE(q->State(), QueryState::Browse);
            break;
        case Way::WindowShownAgain:
            pressKey(view, Qt::Key_Insert);
            window->Close();
            QVERIFY(activate(window));
            g.ready();
            break;
        }
        QCOMPARE(q->State() == QueryState::Insert ? q->RecordCount() - 1 : q->RecordCount(), 1);
        // Leaving the row and the program's end write nothing either, and
        // ask nothing: there is nothing to save.
        clickRow(view, 0);
        QVERIFY(Form1->pendingChangesSettled());
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(q->RecordCount(), 1);
        QCOMPARE(forms->db.sql("select count(*) from " + g.table).value(0).toInt(), 1);
        window->Close();
    }

    // A row with a value typed is written, and one typed then emptied again
    // is as blank as one never typed into.
    void typedNewRowIsWritten()
    {
        BoxRecorder boxes;
        QVERIFY(activate(Form21));
        QVERIFY(activate(Form16));
        DBGrid* view = Form16->DBGrid1;
        Query* q = view->gridModel()->query();
        view->setFocus();
        pressKey(view, Qt::Key_Insert);
        typeIntoCell(view, q->RecNo(), "name", "Цех 2");
        pressKey(view, Qt::Key_Insert);
        typeIntoCell(view, q->RecNo(), "name", "x");
        typeIntoCell(view, q->RecNo(), "name", " ");
        Form16->DBNavigator2->button(DBNavigator::Post)->click();
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(forms->db.sql("select name from razd order by name"), (QVariantList{"Цех 1", "Цех 2"}));
        Form16->Close();
    }
};

QTEST_MAIN(NewRowsTest)
#include "test_new_rows.moc"
