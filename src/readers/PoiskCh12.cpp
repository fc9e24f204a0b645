/*
 * Looks up reader cards with a single query, ADOQuery1, which feeds the grid through DataSource1
 * and is also handed to the prefix search. The constructor wires this up without reading any rows;
 * FormActivate opens the query, and from then on each key released in Edit1 runs a search. No
 * other window is opened from here.
 */
#include "PoiskCh12.h"
#include "ReaderColumns.h"

#include "controls/Choosers.h"
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/PrefixSearch.h"
#include "data/Query.h"
#include "data/UDM.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TForm12* Form12 = nullptr;

namespace {

// The search column of each criterion of RadioGroup1.
const QStringList SearchColumns = {QStringLiteral("familia"), QStringLiteral("cex")};

// Every field of the card at its usual width.
const QList<GridColumn> Columns = readerColumns();

} // namespace

TForm12::TForm12(QWidget* parent) : TFormBase(QStringLiteral("Поиск читателей"), 901, 381, parent)
{
    setObjectName(QStringLiteral("Form12"));

    // The criterion has no click handler: choosing one neither searches nor
    // moves the focus.
    RadioGroup1 = named(new RadioGroup(QStringLiteral("Критерии поиска"),
                                       {QStringLiteral("Фамилия"), QStringLiteral("Цех")}, 2, this),
                        "RadioGroup1", {2, 0, 225, 49});
    Label1 = named(new QLabel(QStringLiteral("Поиск:"), this), "Label1", {236, 20, 44, 16});
    Edit1 = named(new QLineEdit(this), "Edit1", {282, 17, 129, 21});

    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    // Selecting every field from the start gives the grid's full set of columns their data before
    // any search has run.
    ADOQuery1->SetSQL({QStringLiteral("select * from formuliar_chitatelia2"), QStringLiteral("where 1=1")});
    DataSource1 = named(new DataSource(ADOQuery1, this), "DataSource1");
    // The heights add up: 51 + 289 = 340, where Panel1 starts, and 340 + 41 = 381, the height of
    // the form.
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {2, 51, 897, 289});
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->setColumns(Columns);
    DBGrid1->setBoldTitles(true);
    DBGrid1->setReadOnly(true);

    Panel1 = named(new QWidget(this), "Panel1", {0, 340, 901, 41});
    Button1 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button1", {764, 7, 129, 27});

    search_ = new PrefixSearch(Edit1, RadioGroup1, SearchColumns, ADOQuery1, QStringLiteral("formuliar_chitatelia2"));
    Events::onKeyUp(Edit1, [this](int) { Edit1KeyUp(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

// Each showing starts with the surname criterion, without searching.
void TForm12::FormActivate()
{
    ADOQuery1->Open();
    RadioGroup1->setItemIndex(0);
}

// The criterion has no handler of its own, so a newly chosen one takes effect here, at the next
// key release in Edit1.
void TForm12::Edit1KeyUp() { search_->run(); }

void TForm12::Button1Click() { Close(); }
