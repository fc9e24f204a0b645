/*
 * Edits three reference lists in place, using queries that belong to Form21. The constructor
 * builds the grids, the post buttons and three data sources that have no query yet;
 * bindToOtherForms later joins the sources to Form21's queries. A grid and the navigator beside it
 * share one source, so the button posts the row being changed in that grid.
 */
#include "RedakSpr16.h"
#include "Spravochniki21.h"

#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"

#include <QHeaderView>
#include <QPushButton>

TForm16* Form16 = nullptr;

namespace {

// The width 0 fixes no size: the stretch set in the constructor decides how wide this column gets.
const QList<GridColumn> DepartmentColumns = {{"name", "Цех", 0, true}};
const QList<GridColumn> CityColumns = {{"gorod", "Город", 405, true}};
const QList<GridColumn> OfficeColumns = {{"vidan", "Кем выдан", 406, true}};

} // namespace

TForm16::TForm16(QWidget* parent) : TFormBase(QStringLiteral("Редактирование справочников"), 562, 601, parent)
{
    setObjectName(QStringLiteral("Form16"));
    setPlacement(Placement::TopLeft);

    // Null for now: reading Form21 here would make the windows depend on the order in which they
    // are created.
    DataSource1 = named(new DataSource(nullptr, this), "DataSource1");
    DataSource2 = named(new DataSource(nullptr, this), "DataSource2");
    DataSource3 = named(new DataSource(nullptr, this), "DataSource3");

    // Three editable lists stacked on the left, each with its post button.
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {8, 8, 441, 177});
    DBNavigator2 = named(new DBNavigator({DBNavigator::Post}, this), "DBNavigator2", {464, 8, 41, 25});
    DBGrid2 = named(new DBGrid(this), "DBGrid2", {8, 192, 441, 177});
    DBNavigator3 = named(new DBNavigator({DBNavigator::Post}, this), "DBNavigator3", {464, 192, 41, 25});
    DBGrid3 = named(new DBGrid(this), "DBGrid3", {8, 376, 441, 177});
    DBNavigator4 = named(new DBNavigator({DBNavigator::Post}, this), "DBNavigator4", {464, 376, 41, 25});

    DBGrid1->setColumns(DepartmentColumns);
    DBGrid2->setColumns(CityColumns);
    DBGrid3->setColumns(OfficeColumns);
    for (DBGrid* g : {DBGrid1, DBGrid2, DBGrid3}) g->setReadOnly(false);
    // The column of default width fills its grid: long names are read whole.
    DBGrid1->horizontalHeader()->setStretchLastSection(true);
    DBGrid1->setDataSource(DataSource1);
    DBGrid2->setDataSource(DataSource2);
    DBGrid3->setDataSource(DataSource3);
    // Navigator numbers run one ahead of the grids: DBNavigator2 posts for DBGrid1 through
    // DataSource1, and so on up to DBNavigator4 for DBGrid3.
    DBNavigator2->setDataSource(DataSource1);
    DBNavigator3->setDataSource(DataSource2);
    DBNavigator4->setDataSource(DataSource3);

    Panel1 = named(new QWidget(this), "Panel1", {0, 560, 562, 41});
    Button1 = named(new QPushButton(QStringLiteral("Зактрыть"), Panel1), "Button1", {425, 7, 129, 27});

    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    hint(Button1, QStringLiteral(" Для закрытия окна без сохранения изменений "));
    hint(DBGrid1, QStringLiteral("Поле редактирования справочника \"Цех\""));
    hint(DBGrid2, QStringLiteral("Поле редактирования справочника \"Город\""));
    hint(DBGrid3, QStringLiteral("Поле редактирования справочника \"Кем выдан паспорт\""));
}

void TForm16::bindToOtherForms()
{
    // The pairs must match the column lists set in the constructor: with ADOQuery3 on DataSource2,
    // the city grid would look for gorod among the passport offices.
    DataSource1->setDataSet(Form21->ADOQuery1);
    DataSource2->setDataSet(Form21->ADOQuery2);
    DataSource3->setDataSet(Form21->ADOQuery3);
}

// A change not yet posted stays pending on the shared list.
void TForm16::Button1Click() { Close(); }
