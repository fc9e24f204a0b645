/*
 * Builds a window of three editable one-column lists, where each grid and its delete button share
 * one data source, so the button acts on the row current in that grid. The constructor makes and
 * wires all the controls while the sources are still empty. bindToOtherForms then attaches the
 * queries owned by Form21, so it must run after that window exists. Edits and deletions made here
 * therefore go through the same datasets that Form21 holds.
 */
#include "UdalSpr.h"
#include "Spravochniki21.h"

#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"

#include <QHeaderView>
#include <QPushButton>
#include <QToolButton>

TForm17* Form17 = nullptr;

namespace {

const QList<GridColumn> DepartmentColumns = {{"name", "Цех", 0, true}};
const QList<GridColumn> CityColumns = {{"gorod", "Город", 0, true}};
const QList<GridColumn> OfficeColumns = {{"vidan", "Кем выдан", 0, true}};

} // namespace

TForm17::TForm17(QWidget* parent) : TFormBase(QStringLiteral("Удаление"), 639, 567, parent)
{
    setObjectName(QStringLiteral("Form17"));
    setPlacement(Placement::TopLeft);

    // No dataset is given yet, as Form21 may not exist at this point. Grids and navigators can
    // still be tied to the sources now and get their rows once bindToOtherForms sets the queries.
    DataSource1 = named(new DataSource(nullptr, this), "DataSource1");
    DataSource2 = named(new DataSource(nullptr, this), "DataSource2");
    DataSource3 = named(new DataSource(nullptr, this), "DataSource3");

    // Three lists stacked on the left, each with its delete button. The
    // cells are not locked: a changed cell is written when the row moves.
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {8, 8, 481, 164});
    DBNavigator1 = named(new DBNavigator({DBNavigator::Delete}, this), "DBNavigator1", {504, 8, 41, 25});
    DBGrid2 = named(new DBGrid(this), "DBGrid2", {8, 180, 481, 164});
    DBNavigator2 = named(new DBNavigator({DBNavigator::Delete}, this), "DBNavigator2", {504, 180, 41, 25});
    DBGrid3 = named(new DBGrid(this), "DBGrid3", {8, 352, 481, 164});
    DBNavigator3 = named(new DBNavigator({DBNavigator::Delete}, this), "DBNavigator3", {504, 352, 41, 25});

    DBGrid1->setColumns(DepartmentColumns);
    DBGrid2->setColumns(CityColumns);
    DBGrid3->setColumns(OfficeColumns);
    for (DBGrid* g : {DBGrid1, DBGrid2, DBGrid3}) {
        g->setReadOnly(false);
        // Each list's one column, of default width, fills its grid.
        g->horizontalHeader()->setStretchLastSection(true);
    }
    DBGrid1->setDataSource(DataSource1);
    DBGrid2->setDataSource(DataSource2);
    DBGrid3->setDataSource(DataSource3);
    // Each navigator must have the same source as the grid beside it; crossed sources would delete
    // the current row of another list.
    DBNavigator1->setDataSource(DataSource1);
    DBNavigator2->setDataSource(DataSource2);
    DBNavigator3->setDataSource(DataSource3);
    // The window's hint asks for a press on "-": the delete buttons show it.
    for (DBNavigator* n : {DBNavigator1, DBNavigator2, DBNavigator3}) {
        QToolButton* b = n->button(DBNavigator::Delete);
        // By default a tool button that has an icon shows no text, so the icon is emptied to let
        // the "-" appear.
        b->setIcon(QIcon());
        b->setText(QStringLiteral("-"));
    }

    // The panel starts where the third grid ends, 352 + 164 = 516, and its 51 pixels reach the
    // window's height of 567.
    Panel1 = named(new QWidget(this), "Panel1", {0, 516, 639, 51});
    Button1 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button1", {502, 11, 129, 28});

    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    surfaceHint(this, QStringLiteral("Выбирите нужный элемент для удаления и нажмите на \"-\" "));
    hint(Button1, QStringLiteral(" Для закрытия окна без сохранения изменений "));
    hint(DBGrid1, QStringLiteral("Поле удаления из справочника \"Цех\""));
    hint(DBGrid2, QStringLiteral("Поле удаления из справочника \"Город\""));
    hint(DBGrid3, QStringLiteral("Поле удаления из справочника \"Кем выдан паспорт\""));
}

void TForm17::bindToOtherForms()
{
    // The order must match the columns set in the constructor: each grid looks for its own field,
    // "name", "gorod" or "vidan", in the query bound here.
    DataSource1->setDataSet(Form21->ADOQuery1);
    DataSource2->setDataSet(Form21->ADOQuery2);
    DataSource3->setDataSet(Form21->ADOQuery3);
}

void TForm17::Button1Click() { Close(); }
