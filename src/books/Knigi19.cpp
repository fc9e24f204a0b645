/*
 * Shows the book fund in a grid and opens the other book windows from it. ADOQuery2 feeds the grid
 * through DataSource2, the search box narrows that same query, and the history, label, queue and
 * export calls receive it as the last search left it. The total and the refresh button work on
 * queries that belong to Form2, and Form2 reads ADOQuery2 again after saving a book, so both
 * windows must exist before those buttons are pressed. The constructor only prepares the statement
 * and the handlers; rows are read on activation.
 */
#include "Knigi19.h"
#include "DobavK2.h"
#include "ProsmK5.h"
#include "RedaktK7.h"
#include "UdalK9.h"

#include "circulation/Istoriia24.h"
#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/Looks.h"
#include "controls/PrefixSearch.h"
#include "data/Query.h"
#include "data/Text.h"
#include "data/UDM.h"
#include "export/SpreadsheetExport.h"
#include "holds/Bron32.h"
#include "labels/Etiketki28.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

TForm19* Form19 = nullptr;

namespace {

// The search column of each criterion of RadioGroup1.
const QStringList SearchColumns = {QStringLiteral("fam_avtor"), QStringLiteral("nazvanie")};

// The field names must match the select of ADOQuery2 in the constructor, which names its columns
// one by one: a new column here needs its field added there too.
const QList<GridColumn> Columns = {
    {"inv_nomer", "Инвентарный №", 68, true},
    {"nazvanie", "Название", 243, true},
    {"fam_avtor", "Фамилия", 129, true},
    {"imia_avtor", "Имя", 75, true},
    {"otch_avtor", "Отчество", 78, true},
    {"god_izdan", "Год издания", 49, true},
    {"cena", "Цена", 0, true},
    {"dat_zap_k", "Дата записи в инвентарную книгу", 87, true},
};

// The picture comes from the parent's style, so parent must not be null; as the Qt parent it also
// owns the button. Panel1 therefore has to exist before SpeedButton2 is made.
QToolButton* speedButton(QWidget* parent, const QString& caption, QStyle::StandardPixmap picture)
{
    auto* b = new QToolButton(parent);
    b->setText(caption);
    b->setIcon(parent->style()->standardIcon(picture));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return b;
}

} // namespace

TForm19::TForm19(QWidget* parent) : TFormBase(QStringLiteral("Книги"), 823, 647, parent)
{
    setObjectName(QStringLiteral("Form19"));

    // Top strip: criteria and the search box.
    RadioGroup1 = named(new RadioGroup(QStringLiteral("Критерии поиска"),
                                       {QStringLiteral("Фамилия автора"), QStringLiteral("Название книгe")}, 2, this),
                        "RadioGroup1", {8, 2, 297, 49});
    Label3 = named(new QLabel(QStringLiteral("ПОИСК:"), this), "Label3", {320, 22, 48, 16});
    Edit3 = named(new QLineEdit(this), "Edit3", {372, 19, 153, 21});

    // The list.
    ADOQuery2 = named(new Query(DM->ADOConnection1, this), "ADOQuery2");
    ADOQuery2->SetSQL({QStringLiteral("select  inv_nomer, nazvanie, fam_avtor, imia_avtor, otch_avtor, god_izdan,cena, dat_zap_k"),
                       QStringLiteral("from inventarnaia_kniga1"), QStringLiteral("where 1=1")});
    DataSource2 = named(new DataSource(ADOQuery2, this), "DataSource2");
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {0, 56, 823, 497});
    DBGrid1->setDataSource(DataSource2);
    DBGrid1->setColumns(Columns);
    DBGrid1->setReadOnly(true);

    // The total cost row.
    Label1 = named(underlined(new QLabel(QStringLiteral("Общая стоимость книг:"), this)), "Label1",
                   {8, 567, 150, 16});
    Sum_L = named(underlined(new QLabel(this)), "Sum_L", {164, 567, 0, 16});
    SpeedButton3 = named(speedButton(this, QStringLiteral("Пересчет"), QStyle::SP_BrowserReload), "SpeedButton3",
                         {330, 560, 105, 30});
    Button2 = named(new QPushButton(QStringLiteral("Обновить данные"), this), "Button2", {686, 560, 129, 30});
    // In the free room of the total's row, above "Перевод в Excel": the
    // bottom row is full.
    Button4 = named(new QPushButton(QStringLiteral("История"), this), "Button4", {551, 560, 129, 30});
    // In the room left between "Пересчет" and "История".
    Button7 = named(new QPushButton(QStringLiteral("Этикетки"), this), "Button7", {441, 560, 104, 30});
    Button8 = named(new QPushButton(QStringLiteral("Бронь"), this), "Button8", {331, 560, 104, 30});

    // Bottom row of buttons.
    Panel1 = named(new QWidget(this), "Panel1", {0, 601, 823, 46});
    // Positions in this row are relative to Panel1: y 8 here is y 609 in the window. The buttons
    // are 129 wide and start 136 apart (7, 143, 279 and so on up to 687), which leaves gaps of 7.
    SpeedButton2 = named(speedButton(Panel1, QStringLiteral("Добавление"), QStyle::SP_FileDialogNewFolder),
                         "SpeedButton2", {7, 8, 129, 30});
    BitBtn1 = named(new QPushButton(style()->standardIcon(QStyle::SP_TrashIcon), QStringLiteral("Удаление "), Panel1),
                    "BitBtn1", {143, 8, 129, 30});
    Button3 = named(new QPushButton(QStringLiteral("Редактирование"), Panel1), "Button3", {279, 8, 129, 30});
    Button5 = named(new QPushButton(QStringLiteral("Подробный просмотр"), Panel1), "Button5", {415, 8, 129, 30});
    Button6 = named(new QPushButton(QStringLiteral("Перевод в Excel"), Panel1), "Button6", {551, 8, 129, 30});
    Button1 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button1", {687, 8, 129, 30});

    // Item 0 of RadioGroup1 searches fam_avtor and item 1 nazvanie, so SearchColumns has to keep
    // the order of the captions. Box, group and query must already be created here.
    search_ = new PrefixSearch(Edit3, RadioGroup1, SearchColumns, ADOQuery2, QStringLiteral("inventarnaia_kniga1"));
    Events::onKeyUp(Edit3, [this](int) { Edit3KeyUp(); });
    onSignal(RadioGroup1, &RadioGroup::Click, this, [this] { RadioGroup1Click(); });
    onSignal(SpeedButton3, &QToolButton::clicked, this, [this] { SpeedButton3Click(); });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    onSignal(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    onSignal(SpeedButton2, &QToolButton::clicked, this, [this] { SpeedButton2Click(); });
    onSignal(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    onSignal(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    onSignal(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    onSignal(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });

    hint(Button6, QStringLiteral("Для перевода информации из таблицы в Excel "));
    hint(DBGrid1, QStringLiteral("Книжный фонд"));
    hint(Button3, QStringLiteral("Редактирование книжного фонда"));
    hint(Button5, QStringLiteral("Подробный просмотр информации о книге из книжном фонда"));
    hint(Button1, QStringLiteral("Закрытие книжного фонда"));
    hint(Button4, QStringLiteral("История выдач книги читателям"));
    hint(Button7, QStringLiteral("Этикетки со штрихкодом для книг списка"));
    hint(Button8, QStringLiteral("Поставить читателя в очередь на эту книгу (по номеру читательского билета)"));
    hint(Sum_L, QStringLiteral("Поле для поиска книг"));  // Edit3MouseMove, bound to the total
}

// The list is read once: a second showing keeps the rows of the last search.
void TForm19::FormActivate()
{
    ADOQuery2->Open();
    RadioGroup1->setItemIndex(0);
}

// The result of run() can be ignored: both criteria have a prefix column, so there is no number
// search to fall back on as in the Book search window.
void TForm19::Edit3KeyUp() { search_->run(); }

void TForm19::RadioGroup1Click() { Edit3->setFocus(); }

// The total cost of the whole fund, whatever the grid shows.
void TForm19::SpeedButton3Click()
{
    // Form2's scratch query is borrowed, so its statement is replaced before use and nothing may
    // count on what it held before. A sum without grouping gives exactly one row, and field 0 is
    // the total.
    Form2->ADOQuery3->Close();
    Form2->ADOQuery3->SetSQL({QStringLiteral("select sum(cena) from inventarnaia_kniga1")});
    Form2->ADOQuery3->Open();
    Form2->ADOQuery2->Open();
    Sum_L->setText(Text::formatGeneral(Form2->ADOQuery3->FieldAsFloat(0)));
    // The label was created 0 wide, so without this the total would stay out of sight.
    Sum_L->adjustSize();
}

// Re-reads the Add book window's all-books query; this window's list stays as read.
void TForm19::Button2Click()
{
    // Closing first makes Open run the statement again; a query that is still open would keep its
    // old rows.
    Form2->ADOQuery2->Close();
    Form2->ADOQuery2->Open();
}

// Passes this window's own query, the one behind the grid, and not Form2's query of the same name.
void TForm19::Button4Click() { Form24->ShowBookHistory(*ADOQuery2); }

void TForm19::Button7Click() { Form28->ShowForBooks(*ADOQuery2); }

// No reading again is needed here: after each insert Form2 closes and opens this window's
// ADOQuery2 itself, with whatever statement the last search left in it.
void TForm19::SpeedButton2Click() { Form2->ShowModal(); }

// The Books window ends with Abort as soon as the Delete books window closes.
void TForm19::BitBtn1Click()
{
    // setResult only records the code and leaves this window open; done(3) closes it with the same
    // code once the nested window has returned.
    setResult(3);
    Form9->ShowModal();
    done(3);
}

void TForm19::Button3Click() { Form7->ShowModal(); }

// The row chosen here is not carried over: Form5 reads the books with its own query and has its
// own search box.
void TForm19::Button5Click() { Form5->ShowModal(); }

// The spreadsheet export of this grid.
void TForm19::Button6Click()
{
    ExportToSpreadsheet(*ADOQuery2, *DBGrid1, QStringLiteral("Книжный фонд"), QStringLiteral("Книги"));
}

void TForm19::Button1Click() { Close(); }

void TForm19::Button8Click() { Form32->ShowForBook(*ADOQuery2); }
