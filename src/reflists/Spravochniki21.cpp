/*
 * Shows three reference lists side by side, searches each by the text in its own box, and opens
 * the modal windows that change them. A key released in a box runs that list's PrefixSearch on the
 * list's query, and a data source carries the query's rows to the grid. The queries are created
 * here but used elsewhere too: Form4 reopens them after an insert and Form16 edits through them.
 * Replacing a query object or changing which list it holds therefore affects those windows as
 * well.
 */
#include "Spravochniki21.h"
#include "DobavSpr4.h"
#include "RedakSpr16.h"
#include "UdalSpr.h"

#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/PrefixSearch.h"
#include "data/Query.h"
#include "data/UDM.h"

#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TForm21* Form21 = nullptr;

namespace {

// The departments table has no column razd: the hidden column stays empty.
const QList<GridColumn> DepartmentColumns = {
    {"razd", "razd", 0, false},
    {"name", "Название отдела или цеха", 0, true},
};
const QList<GridColumn> OfficeColumns = {{"vidan", "Выдан", 289, true}};
const QList<GridColumn> CityColumns = {{"gorod", "Город", 288, true}};

const QString SearchHint = QStringLiteral("Побуквенный поиск ");

} // namespace

TForm21::TForm21(QWidget* parent) : TFormBase(QStringLiteral("Справочники"), 1168, 648, parent)
{
    setObjectName(QStringLiteral("Form21"));

    // The lists stay closed until the window is first shown.
    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    // This statement is only the starting point, since a search leaves its own in the query. Form4
    // closes and reopens the query with whatever statement it then holds, so a new entry that does
    // not fit the last search need not appear in the list.
    ADOQuery1->SetSQL({QStringLiteral("select * from razd")});
    ADOQuery2 = named(new Query(DM->ADOConnection1, this), "ADOQuery2");
    ADOQuery2->SetSQL({QStringLiteral("select * from Goroda4")});
    ADOQuery3 = named(new Query(DM->ADOConnection1, this), "ADOQuery3");
    ADOQuery3->SetSQL({QStringLiteral("select * from kem_vidan")});
    // Sources and grids keep the number of their query: 1 is departments, 2 cities, 3 passport
    // offices. The search boxes do not follow this numbering.
    DataSource1 = named(new DataSource(ADOQuery1, this), "DataSource1");
    DataSource2 = named(new DataSource(ADOQuery2, this), "DataSource2");
    DataSource3 = named(new DataSource(ADOQuery3, this), "DataSource3");

    // Three columns, each a caption over its grid over its search box:
    // departments, passport offices, cities.
    Label1 = named(new QLabel(QStringLiteral("Отделы Механического завода"), this), "Label1", {31, 12, 393, 16});
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {31, 32, 393, 483});
    Label4 = named(new QLabel(QStringLiteral("Поиск:"), this), "Label4", {31, 530, 48, 16});
    Edit1 = named(new QLineEdit(this), "Edit1", {83, 527, 121, 21});

    // The order on screen differs from the order of the queries: offices stand in the middle with
    // DBGrid3, cities on the right with DBGrid2.
    Label2 = named(new QLabel(QStringLiteral("Отделение выдавшее паспорт"), this), "Label2", {455, 12, 329, 16});
    DBGrid3 = named(new DBGrid(this), "DBGrid3", {455, 32, 329, 483});
    Label5 = named(new QLabel(QStringLiteral("Поиск:"), this), "Label5", {455, 530, 48, 16});
    Edit2 = named(new QLineEdit(this), "Edit2", {507, 527, 129, 21});

    Label3 = named(new QLabel(QStringLiteral("Города проживания"), this), "Label3", {815, 12, 321, 16});
    DBGrid2 = named(new DBGrid(this), "DBGrid2", {815, 32, 321, 483});
    Label6 = named(new QLabel(QStringLiteral("Поиск:"), this), "Label6", {815, 530, 48, 16});
    Edit3 = named(new QLineEdit(this), "Edit3", {867, 527, 121, 21});

    DBGrid1->setDataSource(DataSource1);
    DBGrid1->setColumns(DepartmentColumns);
    DBGrid2->setDataSource(DataSource2);
    DBGrid2->setColumns(CityColumns);
    DBGrid3->setDataSource(DataSource3);
    DBGrid3->setColumns(OfficeColumns);
    // Rows are only looked at here; Form16 has editable grids over the same queries.
    for (DBGrid* g : {DBGrid1, DBGrid2, DBGrid3}) g->setReadOnly(true);
    // The column of default width fills its grid, so its title is read whole.
    DBGrid1->horizontalHeader()->setStretchLastSection(true);

    Panel1 = named(new QWidget(this), "Panel1", {0, 594, 1168, 54});
    Button2 = named(new QPushButton(QStringLiteral("Добавление"), Panel1), "Button2", {31, 13, 129, 28});
    Button3 = named(new QPushButton(QStringLiteral("Редактирование"), Panel1), "Button3", {168, 13, 129, 28});
    Button4 = named(new QPushButton(QStringLiteral("Удаление"), Panel1), "Button4", {305, 13, 129, 28});
    Button1 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button1", {1007, 13, 129, 28});

    // Boxes are numbered from left to right, queries are not: Edit2 searches the offices in
    // ADOQuery3, Edit3 the cities in ADOQuery2. Pairing them by digit would search for vidan in
    // the city list.
    departments_ = new PrefixSearch(Edit1, nullptr, {QStringLiteral("name")}, ADOQuery1, QStringLiteral("razd"));
    offices_ = new PrefixSearch(Edit2, nullptr, {QStringLiteral("vidan")}, ADOQuery3, QStringLiteral("kem_vidan"));
    cities_ = new PrefixSearch(Edit3, nullptr, {QStringLiteral("gorod")}, ADOQuery2, QStringLiteral("goroda4"));
    // The search waits for the key's release because by then the box holds the new text. Which key
    // it was is ignored.
    Events::onKeyUp(Edit1, [this](int) { Edit1KeyUp(); });
    Events::onKeyUp(Edit2, [this](int) { Edit2KeyUp(); });
    Events::onKeyUp(Edit3, [this](int) { Edit3KeyUp(); });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    onSignal(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    surfaceHint(this, QStringLiteral("Справочная система "));
    hint(Button2, QStringLiteral("Добавление в справочники "));
    hint(Button3, QStringLiteral("Редактирование спрвочников"));
    hint(Button4, QStringLiteral("Удавление из справочников "));
    hint(Button1, QStringLiteral("Закрыть справочную систему "));
    for (QLineEdit* box : {Edit1, Edit2, Edit3}) hint(box, SearchHint);
    hint(DBGrid1, QStringLiteral("Справочник отделов "));
    hint(DBGrid2, QStringLiteral("Справочник городов "));
    hint(DBGrid3, QStringLiteral("Справочник кем был выдан паспорт "));
}

// The lists are read at the first showing only; later showings keep their
// rows, searches and current rows.
void TForm21::FormActivate()
{
    // Form16 does not open the queries itself: its grids have rows because this has run before
    // Button3 can be clicked.
    ADOQuery1->Open();
    ADOQuery2->Open();
    ADOQuery3->Open();
}

void TForm21::Edit1KeyUp() { departments_->run(); }

void TForm21::Edit2KeyUp() { offices_->run(); }

void TForm21::Edit3KeyUp() { cities_->run(); }

// Nothing is refreshed on return, because Form4 rereads the list after each insert.
void TForm21::Button2Click() { Form4->ShowModal(); }

// Form16 shows the same query results, so a search made here also limits which rows can be edited
// there.
void TForm21::Button3Click() { Form16->ShowModal(); }

void TForm21::Button4Click() { Form17->ShowModal(); }

// The boxes are emptied, the lists keep the statements of their last search.
void TForm21::Button1Click()
{
    Close();
    // Clearing a box releases no key, so no search runs. After a search for one department the
    // window comes back with an empty box above that same result, until the next key released in
    // the box searches again.
    for (QLineEdit* box : {Edit1, Edit2, Edit3}) box->clear();
}
