/*
 * Shows in a modal window the loans of one reader or one book, with the related holds beneath
 * them. ShowReaderHistory and ShowBookHistory take the subject from the current row of the
 * caller's list, fill holds_ and call show(), which prepares the loans' statement and the columns
 * and opens the window. FormActivate then runs both queries, so everything it reads has to be set
 * before ShowModal. The two kinds share this path and differ by a HistorySubject constant, which
 * supplies the column to filter by, the select list and the grids' columns.
 */
#include "Istoriia24.h"

#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/Looks.h"
#include "data/AppError.h"
#include "data/Connection.h"
#include "data/Holds.h"
#include "data/Query.h"
#include "data/Schema.h"
#include "data/Text.h"
#include "data/UDM.h"
#include "export/SpreadsheetExport.h"
#include "holds/HoldColumns.h"

#include <QLabel>
#include <QPushButton>

TForm24* Form24 = nullptr;

// Whose history: the loans' column that names the subject, the columns that
// tell the other side of each loan, and the grid's columns.
struct HistorySubject {
    // Put into the SQL text as it is, not bound as a parameter, so it must be a fixed column name
    // and never outside input.
    QString loansColumn;
    // A piece of the select list that uses the alias v for the loan; it has no comma at its end,
    // because statement() adds one.
    QString otherSide;
    QList<GridColumn> columns;
    QList<GridColumn> holdColumns;  // the holds' list under the loans
};

namespace {

// Compared with the stored state letter for letter when FormActivate counts the loans not yet
// returned.
const QString OnLoan = QStringLiteral("Долг");

// The dates, the state and the renewals, the same for both kinds: the
// return date is the day of the last return not undone since ("—" for a
// loan returned before events were kept, empty while on loan); renewals are
// counted. An event is the loan's when it names its number, book and reader.
const QList<GridColumn> LoanColumns = {
    {"data_vid", "Дата выдачи", 78, true},
    {"data_vozvr", "Дата должного возврата", 102, true},
    {"data_sdachi", "Дата возврата", 78, true},
    {"coctoianie", "Состояние", 72, true},
    {"prodlenii", "Продлений", 70, true},
};
// A pattern for the alias of the events' table: one arg() call fills all three places. It must
// stand above the constants built from it, since those are initialized in the order they are
// written.
const QString SameLoan = QStringLiteral("%1.num = v.num and %1.inv_num = v.inv_num and %1.num_chit_b = v.num_chit_b");
// Takes the latest return that has no later undoing. Returned at 10:00, undone at 11:00 and
// returned at 12:00: the first return is ruled out by the undoing, the second counts. If none is
// left, max() gives null and coalesce the dash; a loan in another state matches no branch and
// gives null. The first ten characters of the time are kept as the day.
const QString ReturnDate =
    QStringLiteral("case when v.coctoianie = 'Сдана' then coalesce((select substr(max(e.vremia), 1, 10) "
                   "from sobytiia_vidachi e where %1 and e.sobytie = '%3' and not exists (select 1 "
                   "from sobytiia_vidachi u where %2 and u.sobytie = '%4' and u.vremia > e.vremia)), '—') end")
        .arg(SameLoan.arg(QStringLiteral("e")), SameLoan.arg(QStringLiteral("u")), Schema::EventReturned,
             Schema::EventReturnUndone);
// Counts for each loan separately and gives 0, not null, when it was never renewed.
const QString Renewals = QStringLiteral("(select count(*) from sobytiia_vidachi e where %1 and e.sobytie = '%2')")
                             .arg(SameLoan.arg(QStringLiteral("e")), Schema::EventRenewed);
// A library of version 1 opened for viewing only keeps no events.
const QString ReturnDateUnknown = QStringLiteral("case when v.coctoianie = 'Сдана' then '—' end");
// A constant in place of the count keeps the column in the result, so the grid's columns fit both
// variants.
const QString RenewalsUnknown = QStringLiteral("'—'");

// A reader's loans: the book of each.
const HistorySubject Reader{
    QStringLiteral("num_chit_b"),
    QStringLiteral("v.inv_num, "
                   "(select k.fam_avtor from inventarnaia_kniga1 k where k.inv_nomer = v.inv_num limit 1) as fam_avtor, "
                   "(select k.nazvanie from inventarnaia_kniga1 k where k.inv_nomer = v.inv_num limit 1) as nazvanie"),
    QList<GridColumn>{{"inv_num", "Инвентарный №", 86, true},
                      {"fam_avtor", "Автор", 140, true},
                      {"nazvanie", "Название", 230, true}}
        << LoanColumns,
    HoldColumns::only({"num", "sostoianie", "avtor", "nazvanie", "inv_num", "vremia_d", "data_do_d", "izmeneno_d",
                       "prichina"})};

// A book's loans: the reader of each.
const HistorySubject Book{
    QStringLiteral("inv_num"),
    QStringLiteral("v.num_chit_b, "
                   "(select r.familia from formuliar_chitatelia2 r where r.num_chit_b = v.num_chit_b limit 1) as familia, "
                   "(select r.imia from formuliar_chitatelia2 r where r.num_chit_b = v.num_chit_b limit 1) as imia"),
    QList<GridColumn>{{"num_chit_b", "№ читательского билета", 116, true},
                      {"familia", "Фамилия", 170, true},
                      {"imia", "Имя", 170, true}}
        << LoanColumns,
    HoldColumns::only({"num", "sostoianie", "num_chit_b", "chitatel", "cex", "inv_num", "vremia_d", "data_do_d",
                       "izmeneno_d", "prichina"})};

// Builds the same columns with or without events, so grids and export need not know which variant
// ran. The only parameter is :nomer, bound by show() at index 0.
QStringList statement(const QString& loansColumn, const QString& otherSide, bool events)
{
    return {QStringLiteral("select ") + otherSide + u',',
            QStringLiteral("  v.data_vid, v.data_vozvr,"),
            QStringLiteral("  ") + (events ? ReturnDate : ReturnDateUnknown) + QStringLiteral(" as data_sdachi,"),
            QStringLiteral("  v.coctoianie,"),
            QStringLiteral("  ") + (events ? Renewals : RenewalsUnknown) + QStringLiteral(" as prodlenii"),
            QStringLiteral("from vidacha_knig31 v"),
            QStringLiteral("where v.%1 = :nomer").arg(loansColumn),
            QStringLiteral("order by v.num")};
}

// The value of a field of the list's current row, null when the list lacks it.
QVariant current(const Query& list, const QString& field)
{
    // A missing column and an empty value both come back as null; the callers that need the number
    // refuse either with the same message.
    const int f = list.FieldIndex(field);
    return f < 0 ? QVariant() : list.Field(f);
}

// Trims the parts and drops the blank ones, so a missing middle part leaves no double space: "А",
// " ", "Б" gives "А Б".
QString joined(const QStringList& parts)
{
    QStringList present;
    for (const QString& p : parts)
        if (!Text::trimBlanks(p).isEmpty()) present << Text::trimBlanks(p);
    return present.join(u' ');
}

} // namespace

// Only builds and wires the controls; no query is opened here. DM and its connection must already
// exist, because both queries are created on it.
TForm24::TForm24(QWidget* parent) : TFormBase(QStringLiteral("История выдач"), 890, 560, parent)
{
    setObjectName(QStringLiteral("Form24"));

    Label1 = named(bold(new QLabel(this)), "Label1", {8, 8, 874, 18});

    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    // These two columns are expressions in statement(), not columns of a table, so their types are
    // declared by name; the names must match the aliases there.
    ADOQuery1->DeclareFieldType(QStringLiteral("data_sdachi"), ColumnType::Date);
    ADOQuery1->DeclareFieldType(QStringLiteral("prodlenii"), ColumnType::Integer);
    DataSource1 = named(new DataSource(ADOQuery1, this), "DataSource1");
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {0, 34, 890, 300});
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->setReadOnly(true);
    DBGrid1->setTitleLines(2);

    // Under the loans: the reader's holds, or those of the book's title.
    Label3 = named(bold(new QLabel(this)), "Label3", {8, 342, 874, 18});
    ADOQuery2 = named(new Query(DM->ADOConnection1, this), "ADOQuery2");
    DataSource2 = named(new DataSource(ADOQuery2, this), "DataSource2");
    DBGrid2 = named(new DBGrid(this), "DBGrid2", {0, 364, 890, 142});
    DBGrid2->setDataSource(DataSource2);
    DBGrid2->setReadOnly(true);
    DBGrid2->setBoldTitles(true);

    Panel1 = named(new QWidget(this), "Panel1", {0, 506, 890, 54});
    Button1 = named(new QPushButton(QStringLiteral("Перевод в Excel"), Panel1), "Button1", {8, 14, 165, 26});
    Label2 = named(new QLabel(Panel1), "Label2", {185, 4, 594, 46});
    Label2->setWordWrap(true);
    Button2 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button2", {801, 14, 81, 26});

    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });

    hint(DBGrid1, QStringLiteral("История выдач: каждая выдача, её даты, состояние и продления"));
    hint(DBGrid2, QStringLiteral("Брони: сверху последняя"));
    hint(Button1, QStringLiteral("Для перевода информации из таблицы в Excel "));
    hint(Button2, QStringLiteral("Закрытие истории выдач"));
}

void TForm24::ShowReaderHistory(const Query& readers)
{
    // A negative record number means the list has no current row. This check and the next throw
    // before any member changes, so a refused call leaves the form as it was.
    if (readers.RecNo() < 0)
        throw AppError(QStringLiteral("В списке нет читателя: выберите читателя, историю выдач которого надо показать"));
    const QVariant card = current(readers, QStringLiteral("num_chit_b"));
    if (card.isNull())
        throw AppError(QStringLiteral("У читателя в текущей строке нет номера читательского билета: его выдачи не найти"));
    const QString name = joined({current(readers, QStringLiteral("familia")).toString(),
                                 current(readers, QStringLiteral("imia")).toString(),
                                 current(readers, QStringLiteral("otchectvo")).toString()});
    // Holds a condition and the value for its :nomer. The condition begins with "and" and uses the
    // alias b because FormActivate inserts it into the statement from Holds::listStatement.
    holds_ = {QStringLiteral("and b.num_chit_b = :nomer"), card};
    Label3->setText(QStringLiteral("Брони читателя"));
    show(Reader, card,
         QStringLiteral("История выдач читателю: %1, читательский билет № %2").arg(name, Text::display(card)));
}

void TForm24::ShowBookHistory(const Query& books)
{
    if (books.RecNo() < 0)
        throw AppError(QStringLiteral("В списке нет книги: выберите книгу, историю выдач которой надо показать"));
    const QVariant number = current(books, QStringLiteral("inv_nomer"));
    if (number.isNull())
        throw AppError(QStringLiteral("У книги в текущей строке нет инвентарного номера: её выдачи не найти"));
    QString book = joined({current(books, QStringLiteral("fam_avtor")).toString()});
    const QString title = Text::trimBlanks(current(books, QStringLiteral("nazvanie")).toString());
    // The quotes are added only around a real title, so a book without one does not show an empty
    // pair.
    if (!title.isEmpty()) book = joined({book, QStringLiteral("«%1»").arg(title)});
    // Cleared first, so that a condition from an earlier showing cannot survive when the library
    // keeps no holds.
    holds_ = {};
    if (DM->ADOConnection1->keepsHolds()) {
        // Holds are looked up by the title's key and not by this copy's number, so the list covers
        // every copy of the book.
        const Holds::Title held = Holds::titleOf(DM->ADOConnection1, number.toLongLong());
        holds_ = {QStringLiteral("and b.kluch = :nomer"), held.key()};
        Label3->setText(QStringLiteral("Брони книги %1 (всех её экземпляров)").arg(held.text()));
    }
    // The comma belongs to the description and goes with it: a book with neither author nor title
    // shows its number alone.
    show(Book, number,
         QStringLiteral("История выдач книги: инвентарный № %1%2")
             .arg(Text::display(number), book.isEmpty() ? QString() : QStringLiteral(", ") + book));
}

// The statement comes before its parameter, and all of it before ShowModal, which does not return
// until the window closes. The loans are not read here but on activation.
void TForm24::show(const HistorySubject& subject, const QVariant& number, const QString& whose)
{
    ADOQuery1->SetSQL(statement(subject.loansColumn, subject.otherSide, DM->ADOConnection1->keepsEvents()));
    ADOQuery1->SetParam(0, ParamType::Integer, number);
    DBGrid1->setColumns(subject.columns);
    DBGrid2->setColumns(subject.holdColumns);
    // Kept for the export, so the spreadsheet is given the same description as the window shows.
    whose_ = whose;
    Label1->setText(whose);
    ShowModal();
}

// Each showing reads the loans anew.
void TForm24::FormActivate()
{
    // An already open query would keep the rows of the previous showing, so it is closed before it
    // is opened again.
    ADOQuery1->Close();
    ADOQuery1->Open();
    int onLoan = 0;
    const int state = ADOQuery1->FieldIndex(QStringLiteral("coctoianie"));
    // Each comparison adds 1 or 0, so the sum is the number of loans still out.
    for (int r = 0; r < ADOQuery1->RecordCount(); ++r) onLoan += ADOQuery1->Value(r, state).toString() == OnLoan;
    QString counts = QStringLiteral("Выдач: %1, из них на руках: %2.").arg(ADOQuery1->RecordCount()).arg(onLoan);
    if (!DM->ADOConnection1->keepsEvents())
        counts += QStringLiteral(" Библиотека открыта только для просмотра и не переведена на версию 2: события "
                                 "выдач в ней не записаны, даты возврата и продления неизвестны (—).");
    Label2->setText(counts);

    ADOQuery2->Close();
    // Both tests are needed: for a reader the condition is set whether or not the library keeps
    // holds, while for a book it stays empty when it does not.
    const bool holds = DM->ADOConnection1->keepsHolds() && !holds_.first.isEmpty();
    for (QWidget* w : {static_cast<QWidget*>(Label3), static_cast<QWidget*>(DBGrid2)}) w->setVisible(holds);
    // The second query stays closed here, and its label and grid are already hidden.
    if (!holds) return;
    QStringList sql = Holds::listStatement({}, false, false);
    // The order clause is the last line, so inserting at size - 1 puts the condition just before
    // it: of five lines, the fifth moves down and the condition takes its place.
    sql.insert(sql.size() - 1, holds_.first);  // before its order
    ADOQuery2->SetSQL(sql);
    // The value's own type decides the binding: a text key is bound as text, and anything else,
    // such as a numeric card number, as an integer.
    ADOQuery2->SetParam(0, holds_.second.typeId() == QMetaType::QString ? ParamType::Text : ParamType::Integer,
                        holds_.second);
    ADOQuery2->Open();
}

void TForm24::Button1Click()
{
    // Only the loans are exported, not the holds below them. The query is open by then, since the
    // button can be pressed only while the window is shown.
    ExportToSpreadsheet(*ADOQuery1, *DBGrid1, QStringLiteral("История выдач"), whose_);
}

void TForm24::Button2Click() { Close(); }
