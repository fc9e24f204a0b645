/*
 * Shows inventarnaia_kniga1 in an unlocked grid, with a navigator and a surname search under it.
 * The grid and DBNavigator1 share DataSource2 over ADOQuery1, so the buttons act on the grid's
 * current row. A key release in Edit1 goes through sqlfilter to search_, which was given the same
 * query. FormActivate opens that query, and the constructor only prepares it.
 */
#include "UdalK9.h"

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

TForm9* Form9 = nullptr;

namespace {

const QList<GridColumn> Columns = {
    {"num", "№", 0, false},
    {"fam_avtor", "Фамилия", 100, true},
    {"otch_avtor", "Отчество", 92, true},
    {"imia_avtor", "Имя", 99, true},
    {"nazvanie", "Название", 236, true},
    {"inv_nomer", "Инвентарный №", 49, true},
    {"god_izdan", "Год издания", 46, true},
    {"cena", "Цена", 0, true},
    {"num_v_kinv", "№ в инвентарной книге", 51, true},
    {"dat_zap_k", "Дата записи в инв-ую книгу", 65, true},
    {"num_ac_vib", "№ акта выбытия", 0, false},
};

} // namespace

TForm9::TForm9(QWidget* parent) : TFormBase(QStringLiteral("Удаление книг"), 842, 516, parent)
{
    setObjectName(QStringLiteral("Form9"));

    // The connection is taken from DM, which must therefore exist before this window does.
    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    ADOQuery1->SetSQL({QStringLiteral("select * from inventarnaia_kniga1"), QStringLiteral("where 1=1")});
    DataSource2 = named(new DataSource(ADOQuery1, this), "DataSource2");

    // The grid is not locked: cells are changed in place.
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {0, 0, 841, 441});
    DBGrid1->setDataSource(DataSource2);
    DBGrid1->setColumns(Columns);
    DBGrid1->setBoldTitles(true);
    DBGrid1->setReadOnly(false);

    Label1 = named(new QLabel(QStringLiteral("Поиск по фамилии автора:"), this), "Label1", {8, 449, 170, 16});
    Edit1 = named(new QLineEdit(this), "Edit1", {182, 446, 121, 21});

    Panel1 = named(new QWidget(this), "Panel1", {0, 472, 842, 44});
    // Three actions are offered: deleting the row, posting its change and cancelling that change.
    DBNavigator1 = named(new DBNavigator({DBNavigator::Delete, DBNavigator::Post, DBNavigator::Cancel}, Panel1),
                         "DBNavigator1", {8, 8, 381, 28});
    DBNavigator1->setDataSource(DataSource2);
    // Despite its caption, this button just closes the window; undoing a change in progress
    // belongs to the navigator's Cancel.
    Button1 = named(new QPushButton(QStringLiteral("Отмена"), Panel1), "Button1", {705, 8, 129, 28});

    // There is no group of criteria here, hence the nullptr and a list of one column: the surname.
    search_ = new PrefixSearch(Edit1, nullptr, {QStringLiteral("fam_avtor")}, ADOQuery1,
                               QStringLiteral("inventarnaia_kniga1"));
    Events::onKeyUp(Edit1, [this](int) { Edit1KeyUp(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    Edit1->setFocus();
}

void TForm9::FormActivate() { ADOQuery1->Open(); }

void TForm9::sqlfilter() { search_->run(); }

void TForm9::Edit1KeyUp() { sqlfilter(); }

void TForm9::Button1Click() { Close(); }
