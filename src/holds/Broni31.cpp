/*
 * Shows the library's holds in a grid and runs the librarian's work on them: filtering,
 * cancelling, printing or saving notices, and export. Every reading of the list goes through
 * sqlfilter, which builds the statement from the two radio groups and the search box and reopens
 * ADOQuery1; the grid shows that query through DataSource1. Opening the form first expires old
 * holds and resets the filters, then lists. Notices take their readers straight from the database,
 * so the filters do not affect them, while cancelling and export work on the open query. Label1
 * reports on the opening, Label2 on the last action.
 */
#include "Broni31.h"
#include "HoldColumns.h"
#include "HoldPapers.h"

#include "controls/Choosers.h"
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/Looks.h"
#include "controls/LongWork.h"
#include "controls/Messages.h"
#include "data/AppError.h"
#include "data/Holds.h"
#include "data/Loans.h"
#include "data/Query.h"
#include "data/Schema.h"
#include "data/Text.h"
#include "data/UDM.h"
#include "export/SpreadsheetExport.h"
#include "reports/Printing.h"

#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <memory>

TForm31* Form31 = nullptr;

namespace {

// The states each item of "Показать" lists (none: every state).
const QList<QStringList> Shown = {
    {Schema::HoldWaiting},
    {Schema::HoldKept},
    {Schema::HoldExpired},
    {},
};

} // namespace

// Builds the widgets and wires their signals but reads no holds: ADOQuery1 gets its statement and
// is opened in sqlfilter, first called from FormActivate. DM and its connection must exist before
// the form is constructed, because the query takes the connection here.
TForm31::TForm31(QWidget* parent) : TFormBase(QStringLiteral("Брони"), 1080, 600, parent)
{
    setObjectName(QStringLiteral("Form31"));

    Label1 = named(bold(wrapped(new QLabel(this))), "Label1", {8, 6, 1064, 34});
    RadioGroup1 = named(new RadioGroup(QStringLiteral("Показать"),
                                       {QStringLiteral("Ждут"), QStringLiteral("На полке"), QStringLiteral("Истекли"),
                                        QStringLiteral("Все")},
                                       4, this),
                        "RadioGroup1", {8, 42, 420, 48});
    RadioGroup2 = named(new RadioGroup(QStringLiteral("Критерии поиска"),
                                       {QStringLiteral("Фамилия читателя"), QStringLiteral("Название книги")}, 2, this),
                        "RadioGroup2", {436, 42, 300, 48});
    Label3 = named(new QLabel(QStringLiteral("Поиск"), this), "Label3", {744, 44, 228, 16});
    Edit1 = named(new QLineEdit(this), "Edit1", {744, 62, 260, 24});

    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    DataSource1 = named(new DataSource(ADOQuery1, this), "DataSource1");
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {0, 98, 1080, 410});
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->setColumns(HoldColumns::all());
    DBGrid1->setBoldTitles(true);
    DBGrid1->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    DBGrid1->setReadOnly(true);
    // A copy waiting on the shelf for its reader stands out.
    DBGrid1->setMarkedRows([](const Query& q, int row) {
        // The callback is given the row to judge, so it reads the state by row number rather than
        // through the current record, which may be another row.
        return q.Value(row, q.FieldIndex(QStringLiteral("sostoianie"))).toString() == Schema::HoldKept;
    });

    Label2 = named(wrapped(new QLabel(this)), "Label2", {8, 512, 1064, 34});

    Panel1 = named(new QWidget(this), "Panel1", {0, 550, 1080, 50});
    // The buttons are children of Panel1, so their coordinates count from the panel's corner, not
    // the form's. Button5, for example, ends at 943 + 129 = 1072, leaving the same 8 units at the
    // right as Button1 has at the left.
    Button1 = named(new QPushButton(QStringLiteral("Снять бронь"), Panel1), "Button1", {8, 10, 129, 28});
    Button2 = named(new QPushButton(QStringLiteral("Уведомления"), Panel1), "Button2", {145, 10, 129, 28});
    Button3 = named(new QPushButton(QStringLiteral("Уведомления в PDF"), Panel1), "Button3", {282, 10, 150, 28});
    Button4 = named(new QPushButton(QStringLiteral("Перевод в Excel"), Panel1), "Button4", {440, 10, 150, 28});
    Button5 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button5", {943, 10, 129, 28});

    onSignal(RadioGroup1, &RadioGroup::Click, this, [this] { RadioGroup1Click(); });
    // Choosing another criterion only moves the focus; the query is reopened with it at the next
    // key released in Edit1.
    onSignal(RadioGroup2, &RadioGroup::Click, this, [this] { Edit1->setFocus(); });
    Events::onKeyUp(Edit1, [this](int) { Edit1KeyUp(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    onSignal(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    onSignal(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });

    hint(Edit1, QStringLiteral("Наберите начало фамилии читателя или названия книги"));
    hint(DBGrid1, QStringLiteral("Брони читателей: сверху последняя"));
    hint(Button1, QStringLiteral("Снять выбранную бронь (отложенная книга перейдёт следующему в очереди)"));
    hint(Button2, QStringLiteral("Напечатать уведомления читателям, для которых отложены книги"));
    hint(Button3, QStringLiteral("Сохранить уведомления читателям в файл PDF"));
    hint(Button4, QStringLiteral("Перевод списка броней в Excel"));
    hint(Button5, QStringLiteral("Закрытие списка броней"));
}

// Each opening lets the holds kept past their day expire (their copies going
// on), says how many expired since the list was last opened here, and lists
// the waiting holds.
void TForm31::FormActivate()
{
    const QDateTime now = QDateTime::currentDateTime();
    // Must be read before markListOpened replaces it with the present opening. On the first
    // opening there is no valid time, so the count below is taken as 0 and the message that
    // formats this time is not built.
    const QDateTime last = Holds::listLastOpened();
    // Runs before the count and the listing, so both see the states it leaves behind.
    Holds::expire(DM->ADOConnection1, Text::today());
    const int expired = last.isValid() ? Holds::expiredSince(DM->ADOConnection1, last) : 0;
    Holds::markListOpened(now);
    Label1->setText(
        expired == 0 ? QStringLiteral("С прошлого открытия списка ни одна бронь не истекла.")
                     : QStringLiteral("С прошлого открытия списка (%1) истекло: %2. Отложенные книги переданы "
                                      "следующим в очереди, где их ждут.")
                           .arg(last.toString(QStringLiteral("dd.MM.yyyy HH:mm")),
                                Loans::plural(expired, QStringLiteral("бронь"), QStringLiteral("брони"),
                                              QStringLiteral("броней"))));
    Label2->clear();
    Edit1->clear();
    // The filters are reset before sqlfilter because it reads them: each opening starts with the
    // surname criterion, the waiting holds and an empty search.
    RadioGroup2->setItemIndex(0);
    RadioGroup1->setItemIndex(0);
    sqlfilter();
    Edit1->setFocus();
}

// The list of the chosen states, narrowed by the search box: the prefix
// search's rule (trimmed, folded, a bound pattern).
void TForm31::sqlfilter()
{
    const QString typed = Text::trimBlanks(Edit1->text());
    // An index outside the list makes value() give an empty list, which has the same meaning as
    // the last item: every state. The second argument says whether the statement has a search
    // pattern, the third whether it is matched against the surname (true) or the title.
    ADOQuery1->SetSQL(Holds::listStatement(Shown.value(RadioGroup1->ItemIndex()), !typed.isEmpty(),
                                           RadioGroup2->ItemIndex() == 0));
    // Bound under the same condition that put the pattern into the statement; the two must change
    // together, or the parameter and its place would not match. A typed " ива " gives the pattern
    // "ИВА%".
    if (!typed.isEmpty()) ADOQuery1->SetParam(0, ParamType::Text, Text::foldUpper(typed) + u'%');
    ADOQuery1->Open();
}

void TForm31::RadioGroup1Click()
{
    // Lists again, then returns the focus to the search box so that typing can go on at once.
    sqlfilter();
    Edit1->setFocus();
}

// Runs on the release of any key, since the handler ignores which one it was, so the query is
// reopened for each.
void TForm31::Edit1KeyUp() { sqlfilter(); }

// Asks first; the row stays listed with its new state until the list is read again.
void TForm31::Button1Click()
{
    // A negative record number means no row is current, so this has to come before the fields are
    // read.
    if (ADOQuery1->RecNo() < 0) throw AppError(QStringLiteral("Выберите бронь в списке"));
    const qlonglong hold = ADOQuery1->FieldByName(QStringLiteral("num")).toLongLong();
    const QString state = ADOQuery1->FieldByName(QStringLiteral("sostoianie")).toString();
    // Expired and already cancelled holds can be listed too, under "Истекли" or "Все"; only a
    // waiting or kept one goes on to the question.
    if (state != Schema::HoldWaiting && state != Schema::HoldKept)
        throw AppError(QStringLiteral("Бронь № %1 уже закрыта: она %2").arg(hold).arg(state));
    // The reader, author and title go in through one arg() call, which substitutes them together,
    // so a "%3" inside a name is not taken for a placeholder. Answering no leaves the hold and the
    // list untouched.
    if (!Msg::yesNo(QStringLiteral("Снять бронь № %1?\r%2: %3 %4")
                        .arg(hold)
                        .arg(ADOQuery1->FieldByName(QStringLiteral("chitatel")).toString(),
                             ADOQuery1->FieldByName(QStringLiteral("avtor")).toString(),
                             u'«' + ADOQuery1->FieldByName(QStringLiteral("nazvanie")).toString() + u'»')))
        return;
    // The result is set only when the cancelled hold's copy went to the next reader in the queue;
    // it then carries the copy's number and that reader for the message.
    const auto passed = Holds::cancel(DM->ADOConnection1, hold, Holds::Reason::Librarian, Text::today());
    Label2->setText(passed ? QStringLiteral("Бронь № %1 снята. Экземпляр № %2 отложен для следующего в очереди: %3.")
                                 .arg(hold)
                                 .arg(passed->inv)
                                 .arg(passed->reader.text())
                           : QStringLiteral("Бронь № %1 снята.").arg(hold));
    // Taken before sqlfilter reopens the query and the position is lost.
    const int row = ADOQuery1->RecNo();
    sqlfilter();
    // Keeps the selection near the cancelled hold. If row 4, the last of five, drops out of the
    // list, four remain and min(4, 3) selects row 3; an emptied list has nothing to move to.
    if (ADOQuery1->RecordCount() > 0) ADOQuery1->MoveTo(std::min(row, ADOQuery1->RecordCount() - 1));
}

void TForm31::Button2Click()
{
    const QList<QList<Holds::Kept>> readers = Holds::keptByReader(DM->ADOConnection1);
    if (readers.isEmpty()) throw AppError(QStringLiteral("Отложенных книг нет: уведомлять некого"));
    // QPrinter cannot be copied, so the job holds it through a shared pointer, which also keeps it
    // alive as long as the job needs it.
    auto printer = std::make_shared<QPrinter>(defaultPrinter(), QPrinter::HighResolution);
    // The job captures its own copy of the readers and the date, and so does not touch the form's
    // widgets or query while it runs.
    const std::optional<int> pages =
        LongWork::compute(this, QStringLiteral("Печать уведомлений"),
                          [printer, readers, today = Text::today()](Work::Progress& progress) {
                              return HoldPapers::printNotices(readers, today, *printer, &progress);
                          });
    // Tests whether there is a result at all, not whether the count is above zero: no value means
    // the printing was cancelled.
    Label2->setText(pages ? QStringLiteral("Уведомления отправлены на принтер: %1.")
                                .arg(Loans::plural(*pages, QStringLiteral("страница"), QStringLiteral("страницы"),
                                                   QStringLiteral("страниц")))
                          : QStringLiteral("Печать уведомлений отменена: на принтер ничего не отправлено."));
}

void TForm31::Button3Click()
{
    const QList<QList<Holds::Kept>> readers = Holds::keptByReader(DM->ADOConnection1);
    // Checked before the file chooser opens, so nobody is asked for a file name when there is
    // nothing to save.
    if (readers.isEmpty()) throw AppError(QStringLiteral("Отложенных книг нет: уведомлять некого"));
    const QString path = FileChooser::savePdf(this, QStringLiteral("Сохранить уведомления"), QStringLiteral("Уведомления о бронях"));
    // An empty path means no file was chosen; Label2 then keeps its earlier message.
    if (path.isEmpty()) return;
    const std::optional<int> pages =
        LongWork::compute(this, QStringLiteral("Сохранение уведомлений"),
                          [path, readers, today = Text::today()](Work::Progress& progress) {
                              return HoldPapers::saveNoticesAsPdf(readers, today, path, &progress);
                          });
    Label2->setText(pages ? QStringLiteral("Уведомления (%1) сохранены в файл «%2».")
                                .arg(Loans::plural(*pages, QStringLiteral("страница"), QStringLiteral("страницы"),
                                                   QStringLiteral("страниц")),
                                     QDir::toNativeSeparators(path))
                          : QStringLiteral("Сохранение уведомлений отменено: файл «%1» не записан.")
                                .arg(QDir::toNativeSeparators(path)));
}

// Passes the query as it is open now, so the workbook follows the current state and search
// filters.
void TForm31::Button4Click() { ExportToSpreadsheet(*ADOQuery1, *DBGrid1, QStringLiteral("Брони"), QStringLiteral("Брони")); }

void TForm31::Button5Click() { Close(); }
