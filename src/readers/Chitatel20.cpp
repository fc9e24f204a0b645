/*
 * Runs the readers list around one shared query, ADOQuery3: the grid shows it through DataSource2,
 * the prefix search is given it to work on, and the export, history, label and hold handlers pass
 * it on. The constructor lays out and connects the controls but opens nothing; the rows are first
 * read in FormActivate. A key released in the search box starts a search, while a change of
 * criterion only moves the focus. The add, delete, edit and view handlers open their windows
 * without handing over anything from the list.
 */
#include "Chitatel20.h"
#include "DobavCh3.h"
#include "ProsmCh6.h"
#include "ReaderColumns.h"
#include "RedaktCh8.h"
#include "UdalCh10.h"

#include "circulation/Istoriia24.h"
#include "controls/Choosers.h"
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/PrefixSearch.h"
#include "data/Query.h"
#include "data/UDM.h"
#include "export/SpreadsheetExport.h"
#include "holds/Bron32.h"
#include "labels/Etiketki28.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

TForm20* Form20 = nullptr;

namespace {

// The search column of each criterion of RadioGroup1.
const QStringList SearchColumns = {QStringLiteral("familia"), QStringLiteral("cex")};

// No record number; the names, the department (under its own title) and
// the passport office as wide as this list shows them.
const QList<GridColumn> Columns = readerColumns({
    {"num", ReaderColumn::LeftOut},
    {"familia", 130},
    {"otchectvo", 105},
    {"cex", 160, "Сех"},
    {"kem_vidan", 157},
});

} // namespace

// DM and its connection must exist before this window is built. The order inside matters too:
// Panel1 comes before the buttons placed on it, and Edit1, RadioGroup1 and ADOQuery3 before the
// PrefixSearch that takes their pointers.
TForm20::TForm20(QWidget* parent) : TFormBase(QStringLiteral("Читатели"), 1342, 865, parent)
{
    setObjectName(QStringLiteral("Form20"));

    // The list: twelve columns until the first search, every column after it.
    ADOQuery3 = named(new Query(DM->ADOConnection1, this), "ADOQuery3");
    // The condition 1=1 holds for every row, so the first opening reads the whole table. The num
    // field is not selected here; Columns leaves it out as well, for the rows of a search that
    // carry it.
    ADOQuery3->SetSQL({QStringLiteral("select num_chit_b,familia,imia,otchectvo,cex,gorod,ulica,num_doma,num_kvart,"
                                      "ceria_pacp,num_pacp,kem_vidan "),
                       QStringLiteral("from formuliar_chitatelia2"), QStringLiteral("where 1=1")});
    DataSource2 = named(new DataSource(ADOQuery3, this), "DataSource2");
    DBGrid2 = named(new DBGrid(this), "DBGrid2", {0, 0, 1330, 723});
    DBGrid2->setDataSource(DataSource2);
    DBGrid2->setColumns(Columns);
    DBGrid2->setBoldTitles(true);
    DBGrid2->setReadOnly(true);

    // Under the grid: the criterion and the search box.
    RadioGroup1 = named(new RadioGroup(QStringLiteral("Критерии отбора"),
                                       {QStringLiteral("По фамилии"), QStringLiteral("По отделу")}, 2, this),
                        "RadioGroup1", {0, 731, 263, 64});
    Label9 = named(new QLabel(QStringLiteral("Поиск:"), this), "Label9", {280, 758, 44, 16});
    Edit1 = named(new QLineEdit(this), "Edit1", {328, 755, 169, 21});

    // Bottom row of buttons; "Закрыть" stands apart at the right end.
    Panel1 = named(new QWidget(this), "Panel1", {0, 805, 1342, 60});
    // Buttons are 169 wide with a gap of 8, so the left edges step by 177: 8, 185, 362 and on to
    // 893. One more would start at 1070 and end at 1239, over the closing button at 1165.
    Button4 = named(new QPushButton(QStringLiteral("Добавление"), Panel1), "Button4", {8, 14, 169, 33});
    Button3 = named(new QPushButton(QStringLiteral("Удаление"), Panel1), "Button3", {185, 14, 169, 33});
    Button2 = named(new QPushButton(QStringLiteral("Редактирование"), Panel1), "Button2", {362, 14, 169, 33});
    Button5 = named(new QPushButton(QStringLiteral("Подробный просмотр"), Panel1), "Button5", {539, 14, 169, 33});
    Button6 = named(new QPushButton(QStringLiteral("Перевод в Excel"), Panel1), "Button6", {716, 14, 169, 33});
    Button7 = named(new QPushButton(QStringLiteral("История"), Panel1), "Button7", {893, 14, 169, 33});
    Button1 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button1", {1165, 14, 169, 33});

    // The bottom row is full: above "История", in the search's row.
    Button8 = named(new QPushButton(QStringLiteral("Этикетки"), this), "Button8", {893, 749, 169, 33});
    Button9 = named(new QPushButton(QStringLiteral("Бронь"), this), "Button9", {716, 749, 169, 33});

    // The items of RadioGroup1 and SearchColumns must keep the same order: item 0, the surname,
    // goes with familia, and item 1, the department, with cex.
    search_ = new PrefixSearch(Edit1, RadioGroup1, SearchColumns, ADOQuery3,
                               QStringLiteral("formuliar_chitatelia2"));
    Events::onKeyUp(Edit1, [this](int) { Edit1KeyUp(); });
    onSignal(RadioGroup1, &RadioGroup::Click, this, [this] { RadioGroup1Click(); });
    onSignal(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    onSignal(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    onSignal(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    onSignal(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    onSignal(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });

    hint(DBGrid2, QStringLiteral("Картатека читателей"));
    hint(Edit1, QStringLiteral("Поле для поиска читателей"));
    hint(Button4, QStringLiteral("Добавление в картатеку нововых читателей"));
    hint(Button3, QStringLiteral("Удаление из картатеки информации о читателе"));
    hint(Button2, QStringLiteral("Редактирование читательских карточек"));
    hint(Button5, QStringLiteral("Подробный просмотр информации о читателе"));
    hint(Button6, QStringLiteral("Для перевода информации из таблицы в Excel "));
    hint(Button7, QStringLiteral("История выдач книг читателю"));
    hint(Button1, QStringLiteral("Закрытие картатеки читателей"));
    hint(Button8, QStringLiteral("Читательские карточки со штрихкодом для читателей списка"));
    hint(Button9, QStringLiteral("Поставить читателя в очередь на книгу"));
}

// Each showing starts with the surname criterion; the list is read once and
// keeps the rows of the last search.
void TForm20::FormActivate()
{
    // Only the criterion is reset; the text in Edit1 stays. After a search by department the
    // window can come back with the surname chosen above rows found by cex, until the next key
    // release searches again.
    RadioGroup1->setItemIndex(0);
    ADOQuery3->Open();
}

void TForm20::Edit1KeyUp() { search_->run(); }

void TForm20::RadioGroup1Click() { Edit1->setFocus(); }

// This window and the next three must exist before their buttons are pressed. They are not told
// which row is current here: Form6, for one, has its own query and its own current row.
void TForm20::Button4Click() { Form3->ShowModal(); }

void TForm20::Button3Click() { Form10->ShowModal(); }

void TForm20::Button2Click() { Form8->ShowModal(); }

void TForm20::Button5Click() { Form6->ShowModal(); }

void TForm20::Button6Click()
{
    ExportToSpreadsheet(*ADOQuery3, *DBGrid2, QStringLiteral("Читатели"), QStringLiteral("Читатели"));
}

// Unlike the four windows above, this one works from the list's own query. Until the first search
// that query has just the twelve selected fields, so a field read from it must be one of those.
void TForm20::Button7Click() { Form24->ShowReaderHistory(*ADOQuery3); }

void TForm20::Button8Click() { Form28->ShowForReaders(*ADOQuery3); }

void TForm20::Button1Click() { Close(); }

void TForm20::Button9Click() { Form32->ShowForReader(*ADOQuery3); }
