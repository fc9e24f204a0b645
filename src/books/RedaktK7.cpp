/*
 * Builds a window over inventarnaia_kniga1 in which the grid is locked until the user asks to
 * edit. The constructor wires query, data source and grid in that order, then hands Edit1,
 * RadioGroup1 and the query to search_, which each key release in Edit1 runs. Button2 and Button3
 * switch the grid between unlocked and locked, and FormActivate puts it back to locked with the
 * first search criterion chosen.
 */
#include "RedaktK7.h"

#include "controls/DBControls.h"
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

// The constructor does not set this pointer, so it is null until it is assigned.
TForm7* Form7 = nullptr;

namespace {

// The search column of each criterion of RadioGroup1.
const QStringList SearchColumns = {QStringLiteral("fam_avtor"), QStringLiteral("nazvanie")};

const QList<GridColumn> Columns = {
    {"num_v_kinv", "№ в инв-ой книге", 77, true},
    {"nazvanie", "Название", 158, true},
    {"fam_avtor", "Фамилия", 0, true},
    {"imia_avtor", "Имя", 84, true},
    {"otch_avtor", "Отчество", 88, true},
    {"inv_nomer", "Инвентарный №", 61, true},
    {"dat_zap_k", "Дата записи в инв-ую книгу", 98, true},
    {"god_izdan", "Год издания", 0, true},
    {"cena", "Цена", 0, true},
    {"num", "№", 0, false},
};

} // namespace

TForm7::TForm7(QWidget* parent) : TFormBase(QStringLiteral("Редактирование книг"), 812, 580, parent)
{
    setObjectName(QStringLiteral("Form7"));

    // The captions stand in the order of SearchColumns: item 0 is the author's surname
    // (fam_avtor), item 1 the title (nazvanie). Reorder both together, or a search looks in the
    // wrong column.
    RadioGroup1 = named(new RadioGroup(QStringLiteral("Критерии поиска"),
                                       {QStringLiteral("Фамилия автора"), QStringLiteral("Название книги")}, 2, this),
                        "RadioGroup1", {8, 0, 297, 44});
    Label1 = named(new QLabel(QStringLiteral("ПОИСК:"), this), "Label1", {320, 20, 48, 16});
    Edit1 = named(new QLineEdit(this), "Edit1", {372, 17, 153, 21});

    // DM and its ADOConnection1 must exist before this window is constructed.
    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    // The condition 1=1 holds for every row, so this text selects the whole table.
    ADOQuery1->SetSQL({QStringLiteral("select * from inventarnaia_kniga1"), QStringLiteral("where 1=1")});
    DataSource1 = named(new DataSource(ADOQuery1, this), "DataSource1");
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {0, 46, 809, 491});
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->setColumns(Columns);
    DBGrid1->setBoldTitles(true);
    DBGrid1->setReadOnly(true);

    Panel1 = named(new QWidget(this), "Panel1", {0, 537, 812, 43});
    Button3 = named(new QPushButton(QStringLiteral("ОК"), Panel1), "Button3", {8, 8, 129, 27});
    Button2 = named(new QPushButton(QStringLiteral("Редактировать"), Panel1), "Button2", {146, 8, 129, 27});
    Button1 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button1", {675, 8, 129, 27});
    // Button3 is visible exactly while the grid is unlocked. The constructor, FormActivate,
    // Button2Click and Button3Click each set both together.
    Button3->hide();

    // Edit1, RadioGroup1 and ADOQuery1 are passed as they are now, so they must be created above
    // this line.
    search_ = new PrefixSearch(Edit1, RadioGroup1, SearchColumns, ADOQuery1, QStringLiteral("inventarnaia_kniga1"));
    Events::onKeyUp(Edit1, [this](int) { Edit1KeyUp(); });
    onSignal(RadioGroup1, &RadioGroup::Click, this, [this] { RadioGroup1Click(); });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

// Each showing starts locked; the rows of the last search stay.
void TForm7::FormActivate()
{
    ADOQuery1->Open();
    DBGrid1->setReadOnly(true);
    Button3->hide();
    RadioGroup1->setItemIndex(0);
}

void TForm7::Edit1KeyUp() { search_->run(); }

// Choosing a criterion runs no search in this handler; the focus goes to Edit1, where the next key
// release does.
void TForm7::RadioGroup1Click() { Edit1->setFocus(); }

// "Редактировать" and "ОК" only unlock and lock the grid: a change typed into
// the current row is written when the row is left, not by these buttons.
void TForm7::Button2Click()
{
    DBGrid1->setReadOnly(false);
    Button3->show();
}

void TForm7::Button3Click()
{
    DBGrid1->setReadOnly(true);
    Button3->hide();
}

// The lock is left as it is, since the next FormActivate restores it.
void TForm7::Button1Click() { Close(); }
