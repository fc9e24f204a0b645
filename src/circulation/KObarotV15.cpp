#include "KObarotV15.h"

#include "controls/Choosers.h"
#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/Messages.h"
#include "controls/PrefixSearch.h"
#include "data/AppError.h"
#include "data/Holds.h"
#include "data/LoanLists.h"
#include "data/Query.h"
#include "data/Text.h"
#include "data/Transaction.h"
#include "data/UDM.h"

#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

TForm15* Form15 = nullptr;

namespace {

const QString Issues = QStringLiteral("vidacha_knig31");
const QString Books = QStringLiteral("inventarnaia_kniga1");
const QString Readers = QStringLiteral("formuliar_chitatelia2");

// The list becomes the rows whose number column holds exactly the number
// typed (123 finds 123, not 1234); false when there is none.
bool findNumber(Query* query, const QString& table, const QString& column, const QString& typed)
{
    bool ok = false;
    const qlonglong number = Text::trimBlanks(typed).toLongLong(&ok);
    query->SetSQL({QStringLiteral("select * from %1").arg(table), QStringLiteral("where %1 = :number").arg(column)});
    // A number past the engine's integers is no one's: it finds no row.
    query->SetParam(0, ParamType::Integer, ok ? QVariant(number) : QVariant());
    query->Open();
    return query->RecordCount() > 0;
}

// Columns are as wide as their bold titles need at the program's font, and
// fit beside the scroll bar of a long list.
const QList<GridColumn> BookColumns = {
    {"fam_avtor", "Фамилия автора", 117, true},
    {"nazvanie", "Название", 166, true},
};

const QList<GridColumn> ReaderColumns = {
    {"familia", "Фамилия читателя", 283, true},
};

const QList<GridColumn> LoanColumns = {
    {"inv_num", "Инвентарный №", 115, true},
    {"num_chit_b", "№ чит-ого билета", 125, true},
    {"data_vid", "Дата выдачи", 95, true},
    {"data_vozvr", "Дата должного возврата", 171, true},
    {"coctoianie", "Состояние", 78, true},
};

// The three lists: read-only, titles bold and centred.
void lookOf(DBGrid* g, DataSource* ds, const QList<GridColumn>& columns)
{
    g->setDataSource(ds);
    g->setColumns(columns);
    g->setBoldTitles(true);
    g->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    g->setReadOnly(true);
}

} // namespace

TForm15::TForm15(QWidget* parent) : TFormBase(QStringLiteral("Выдача книг"), 634, 503, parent)
{
    setObjectName(QStringLiteral("Form15"));

    // Queries: the books, the readers, the issues on loan, the next number and the insert.
    ADOQuery3 = named(new Query(DM->ADOConnection1, this), "ADOQuery3");
    ADOQuery3->SetSQL({QStringLiteral("select * from %1").arg(Books), QStringLiteral("where 1=1")});
    DataSource3 = named(new DataSource(ADOQuery3, this), "DataSource3");
    ADOQuery4 = named(new Query(DM->ADOConnection1, this), "ADOQuery4");
    ADOQuery4->SetSQL({QStringLiteral("select * from %1").arg(Readers), QStringLiteral("where 1=1")});
    DataSource4 = named(new DataSource(ADOQuery4, this), "DataSource4");
    ADOQuery6 = named(new Query(DM->ADOConnection1, this), "ADOQuery6");
    ADOQuery6->SetSQL({QStringLiteral("select * from vidacha_knig31 where coctoianie= 'Долг' ")});
    DataSource6 = named(new DataSource(ADOQuery6, this), "DataSource6");
    ADOQuery2 = named(new Query(DM->ADOConnection1, this), "ADOQuery2");
    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    ADOQuery1->SetSQL({QStringLiteral("insert into vidacha_knig31 values(:q,:w,:e,:n,:t,\"Долг\")")});
    ADOQuery1->DeclareParams(
        {ParamType::Integer, ParamType::Integer, ParamType::Integer, ParamType::Text, ParamType::DateTime});

    // Top band: the reader's and the book's numbers, the two dates. The
    // window is made at start-up: both dates start on that day, the issue
    // today and the due date ten days on; each showing then keeps the dates
    // the last one left.
    const QDate today = Text::today();
    Label1 = named(new QLabel(QStringLiteral("№ читательского билета"), this), "Label1", {8, 11, 186, 16});
    DBEdit1 = named(new DBEdit(this), "DBEdit1", {196, 8, 121, 21});
    DBEdit1->bind(DataSource4, QStringLiteral("num_chit_b"));
    Label3 = named(new QLabel(QStringLiteral("Дата выдачи"), this), "Label3", {344, 11, 96, 16});
    DateTimePicker1 = named(new DateTimePicker(this), "DateTimePicker1", {444, 8, 121, 21});
    DateTimePicker1->setDate(today);
    Label2 = named(new QLabel(QStringLiteral("Идентификационный № книги"), this), "Label2", {8, 39, 186, 16});
    DBEdit2 = named(new DBEdit(this), "DBEdit2", {196, 36, 121, 21});
    DBEdit2->bind(DataSource3, QStringLiteral("inv_nomer"));
    Label4 = named(new QLabel(QStringLiteral("Дата возврата"), this), "Label4", {344, 39, 96, 16});
    DateTimePicker2 = named(new DateTimePicker(this), "DateTimePicker2", {444, 36, 121, 21});
    DateTimePicker2->setDate(today.addDays(10));

    // Middle band: books on the left, readers on the right, each with its search box.
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {0, 66, 313, 190});
    lookOf(DBGrid1, DataSource3, BookColumns);
    DBGrid3 = named(new DBGrid(this), "DBGrid3", {321, 66, 313, 190});
    lookOf(DBGrid3, DataSource4, ReaderColumns);
    Label5 = named(new QLabel(QStringLiteral("Поиск по автору"), this), "Label5", {8, 265, 110, 16});
    Edit2 = named(new ScanEdit(this), "Edit2", {122, 262, 183, 21});
    Label6 = named(new QLabel(QStringLiteral("Поиск по читателю"), this), "Label6", {329, 265, 120, 16});
    Edit4 = named(new ScanEdit(this), "Edit4", {453, 262, 173, 21});

    // Lower band: every issue still on loan.
    DBGrid2 = named(new DBGrid(this), "DBGrid2", {0, 291, 634, 168});
    lookOf(DBGrid2, DataSource6, LoanColumns);

    Panel1 = named(new QWidget(this), "Panel1", {0, 459, 634, 44});
    Button2 = named(new QPushButton(QStringLiteral("Записать"), Panel1), "Button2", {344, 8, 129, 28});
    Button1 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button1", {489, 8, 129, 28});

    Label7 = named(new QLabel(this), "Label7", {600, 11, 30, 16});
    Label7->setVisible(false);

    bookSearch_ = new PrefixSearch(Edit2, nullptr, {QStringLiteral("fam_avtor")}, ADOQuery3, Books);
    readerSearch_ = new PrefixSearch(Edit4, nullptr, {QStringLiteral("familia")}, ADOQuery4, Readers);
    Events::onKeyUp(Edit2, [this](int) { Edit2KeyUp(); });
    Events::onKeyUp(Edit4, [this](int) { Edit4KeyUp(); });
    Events::onKeyPress(Edit2, [this](int key) {
        if (!isEnterKey(key)) return false;
        Edit2Enter();
        return true;
    });
    Events::onKeyPress(Edit4, [this](int key) {
        if (!isEnterKey(key)) return false;
        Edit4Enter();
        return true;
    });
    Events::onClick(DateTimePicker1, [this] { DateTimePicker1Click(); });
    Events::onKeyPress(DateTimePicker1, [this](int) {
        DateTimePicker1KeyPress();
        return false;
    });
    Events::onClick(DateTimePicker2, [this] { DateTimePicker2Click(); });
    Events::onMouseMove(Button2, [this] { Button2MouseMove(); });
    Events::onKeyPress(DBEdit2, [this](int) {
        DBEdit2KeyPress();
        return false;
    });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

// The book and reader lists are opened once and keep their searches; the
// issues on loan are read again at every showing, so a loan returned in the
// Return books window is no longer listed.
void TForm15::FormActivate()
{
    const qlonglong next = nextNumber();
    ADOQuery6->Close();
    ADOQuery6->Open();
    ADOQuery4->Open();
    ADOQuery3->Open();
    Label7->setText(Text::formatGeneral(double(next)));
}

// The number the next issue gets: max(num)+1, 0 on an empty table; told by
// the loans' image where it can, else read on ADOQuery2. (The insert reads
// it again in its own transaction.)
qlonglong TForm15::nextNumber()
{
    if (const std::optional<qlonglong> next = LoanList::nextNumber(DM->ADOConnection1)) return *next;
    return Data::nextRecordNumber(*ADOQuery2, Issues);
}

void TForm15::showNextNumber() { Label7->setText(Text::formatGeneral(double(nextNumber()))); }

// A surname is searched letter by letter. A number (a scanner's, or typed)
// is looked up whole at Enter: its digits search nothing on the way.
void TForm15::Edit2KeyUp()
{
    if (!Text::isDigits(Edit2->text())) bookSearch_->run();
}

void TForm15::Edit4KeyUp()
{
    if (!Text::isDigits(Edit4->text())) readerSearch_->run();
}

// Enter after a number: the list shows the book with that inventory number
// alone, current, so that "Записать" lends exactly that book; a number
// found nowhere leaves the list empty, and "Записать" lends nothing. The
// number stays selected, so that the next scan replaces it.
void TForm15::Edit2Enter()
{
    if (!Text::isDigits(Edit2->text())) return;
    Edit2->answered();
    if (!findNumber(ADOQuery3, Books, QStringLiteral("inv_nomer"), Edit2->text()))
        throw AppError(QStringLiteral("Книга с инвентарным номером %1 не найдена").arg(Text::trimBlanks(Edit2->text())));
}

// The same for the reader with that card number.
void TForm15::Edit4Enter()
{
    if (!Text::isDigits(Edit4->text())) return;
    Edit4->answered();
    if (!findNumber(ADOQuery4, Readers, QStringLiteral("num_chit_b"), Edit4->text()))
        throw AppError(QStringLiteral("Читатель с номером читательского билета %1 не найден")
                           .arg(Text::trimBlanks(Edit4->text())));
}

// The due date: ten days after the issue date.
void TForm15::dueInTenDays() { DateTimePicker2->setDate(DateTimePicker1->date().addDays(10)); }

void TForm15::DateTimePicker1Click() { dueInTenDays(); }

void TForm15::DateTimePicker1KeyPress() { dueInTenDays(); }

void TForm15::DateTimePicker2Click() { dueInTenDays(); }

void TForm15::Button2MouseMove() { dueInTenDays(); }

void TForm15::DBEdit2KeyPress() { DateTimePicker1->setFocus(); }

// Records the issue of the current book to the current reader. With no book
// or no reader (a search that matched nothing) the empty number is refused
// before anything is written. A copy kept for another reader is lent only
// when the librarian says so; the reader's own hold on the title becomes
// "выдана" in the loan's transaction, so that one lands with the other.
void TForm15::Button2Click()
{
    const qlonglong inv = Text::readInteger(DBEdit2->text());
    const qlonglong ticket = Text::readInteger(DBEdit1->text());
    if (const auto kept = Holds::keptForAnother(DM->ADOConnection1, inv, ticket))
        if (Msg::show({Msg::Icon::Question, Msg::AppTitle,
                       QStringLiteral("Экземпляр № %1 отложен до %2 для читателя %3.\rВыдать его другому читателю?")
                           .arg(kept->inv)
                           .arg(Text::shortDate(kept->until), kept->reader.text()),
                       {Msg::Button::Yes, Msg::Button::No}, Msg::Button::No})
            != Msg::Button::Yes)
            return;
    ADOQuery1->SetParam(1, inv);
    ADOQuery1->SetParam(2, ticket);
    ADOQuery1->SetParam(3, Text::shortDate(DateTimePicker1->date()));
    ADOQuery1->SetParam(4, DateTimePicker2->date());
    {
        Transaction loan(DM->ADOConnection1, Transaction::Lock::Write);
        Data::insertNumbered(*ADOQuery1, *ADOQuery2, Issues);
        Holds::markIssued(DM->ADOConnection1, inv, ticket, Text::today());
        loan.commit();
    }

    ADOQuery6->Close();
    ADOQuery6->Open();
    showNextNumber();
}

void TForm15::Button1Click() { Close(); }
