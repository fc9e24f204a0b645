/*
 * Searches the books from one text box by four criteria and shows the hits in a read-only grid. A
 * released key goes first to the prefix search, which serves surname and title; if that declines,
 * Edit1KeyUp builds an equality statement on a number column. Typed searches, the old books button
 * and the show all button replace the statement of the same ADOQuery1, so the last action decides
 * what the grid shows and which query Button4Click hands on.
 */
#include "PoiskK11.h"

#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/PrefixSearch.h"
#include "data/Query.h"
#include "data/Text.h"
#include "data/UDM.h"
#include "holds/Bron32.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TForm11* Form11 = nullptr;

namespace {

const QString Table = QStringLiteral("inventarnaia_kniga1");

// What each criterion of RadioGroup1 searches: items 1 and 2 the prefix
// search, items 0 and 3 equality with a number.
const QStringList PrefixColumns = {QString(), QStringLiteral("fam_avtor"), QStringLiteral("nazvanie"), QString()};
// Both lists are read by the item index of RadioGroup1, so a new criterion needs an entry in each,
// in the order of the captions. An empty name marks an item that the other list serves.
const QStringList NumberColumns = {QStringLiteral("inv_nomer"), QString(), QString(), QStringLiteral("num_v_kinv")};

const QList<GridColumn> Columns = {
    {"num", "№", 0, true},
    {"num_v_kinv", "№ в инв-ой книге", 0, true},
    {"dat_zap_k", "Дата записи в инв-ую книгу", 0, true},
    {"inv_nomer", "Инвентарный №", 0, true},
    {"fam_avtor", "Фамилия", 0, true},
    {"imia_avtor", "Имя", 0, true},
    {"otch_avtor", "Отчество", 0, true},
    {"nazvanie", "Название", 0, true},
    {"god_izdan", "Год издания", 0, true},
    {"cena", "Цена", 0, true},
};

} // namespace

TForm11::TForm11(QWidget* parent) : TFormBase(QStringLiteral("Поиск книг"), 702, 398, parent)
{
    setObjectName(QStringLiteral("Form11"));

    RadioGroup1 = named(new RadioGroup(QStringLiteral("Критерии поиска"),
                                       {QStringLiteral("Инвентарный №"), QStringLiteral("Фамилия автора"),
                                        QStringLiteral("Название книги"), QStringLiteral("№ в инв. книге")},
                                       4, this),
                        "RadioGroup1", {4, 4, 486, 81});
    Label1 = named(new QLabel(QStringLiteral("ПОИСК:"), this), "Label1", {494, 9, 46, 16});
    Edit1 = named(new QLineEdit(this), "Edit1", {544, 6, 153, 21});
    Button1 = named(new QPushButton(QStringLiteral("Книги, старше 30 лет"), this), "Button1", {492, 31, 205, 25});
    Button3 = named(new QPushButton(QStringLiteral("Отобразить все"), this), "Button3", {492, 59, 205, 25});

    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    ADOQuery1->SetSQL({QStringLiteral("select * from inventarnaia_kniga1"), QStringLiteral("where 1=1")});
    DataSource1 = named(new DataSource(ADOQuery1, this), "DataSource1");
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {2, 89, 697, 265});
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->setColumns(Columns);
    DBGrid1->setBoldTitles(true);
    DBGrid1->setReadOnly(true);

    Panel1 = named(new QWidget(this), "Panel1", {0, 354, 702, 44});
    Button2 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button2", {565, 9, 129, 27});
    Button4 = named(new QPushButton(QStringLiteral("Бронь"), Panel1), "Button4", {430, 9, 129, 27});

    search_ = new PrefixSearch(Edit1, RadioGroup1, PrefixColumns, ADOQuery1, Table);
    Events::onKeyUp(Edit1, [this](int) { Edit1KeyUp(); });
    onSignal(RadioGroup1, &RadioGroup::Click, this, [this] { RadioGroup1Click(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    hint(Button4, QStringLiteral("Поставить читателя в очередь на эту книгу (по номеру читательского билета)"));
}

// No statement is set here, so a later showing keeps the one left by the last search or button,
// while the criterion goes back to item 0, the inventory number.
void TForm11::FormActivate()
{
    ADOQuery1->Open();
    RadioGroup1->setItemIndex(0);
}

// Every key released searches again by the chosen criterion.
void TForm11::Edit1KeyUp()
{
    // True means the prefix search has dealt with the key. Otherwise the number column is looked
    // up; value() gives an empty name for an index outside the list, such as -1 with nothing
    // chosen, and the method then stops.
    if (search_->run()) return;
    const QString column = NumberColumns.value(RadioGroup1->ItemIndex());
    if (column.isEmpty()) return;
    // An emptied box brings back the full list instead of being read as a number.
    if (Edit1->text().isEmpty()) {
        ADOQuery1->SetSQL({QStringLiteral("select * from inventarnaia_kniga1"), QStringLiteral("where 1=1")});
        ADOQuery1->Open();
        return;
    }
    // The statement is replaced first, so a text that is not a number leaves
    // the grid empty.
    ADOQuery1->SetSQL({QStringLiteral("select * from inventarnaia_kniga1"),
                       QStringLiteral("where %1 = :number").arg(column)});
    // Index 0 is :number in the statement just set, so this has to follow SetSQL. With item 3
    // chosen and 25 typed, the query becomes "where num_v_kinv = :number" with 25 bound; only the
    // column name, taken from the fixed list, is put into the text.
    ADOQuery1->SetParam(0, ParamType::Unknown, Text::readDecimal(Edit1->text()));
    ADOQuery1->Open();
}

void TForm11::RadioGroup1Click() { Edit1->setFocus(); }

// The books published before 1980: a fixed year, not thirty years before today.
void TForm11::Button1Click()
{
    // A book of 1979 is listed and one of 1980 is not; a row with no year stored fails the
    // comparison and is left out.
    ADOQuery1->SetSQL({QStringLiteral("select * from inventarnaia_kniga1 where god_izdan<1980")});
    ADOQuery1->Open();
}

// The text in Edit1 and the chosen criterion stay as they are, so the next key released there
// searches by them again.
void TForm11::Button3Click()
{
    ADOQuery1->SetSQL({QStringLiteral("select * from inventarnaia_kniga1")});
    ADOQuery1->Open();
}

void TForm11::Button2Click() { Close(); }

void TForm11::Button4Click() { Form32->ShowForBook(*ADOQuery1); }
