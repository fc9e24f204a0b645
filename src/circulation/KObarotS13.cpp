#include "KObarotS13.h"

#include "controls/Choosers.h"
#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/Messages.h"
#include "data/AppError.h"
#include "data/Query.h"
#include "data/Text.h"
#include "data/UDM.h"
#include "holds/HoldPapers.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

TForm13* Form13 = nullptr;

namespace {

const QString OnLoan = QStringLiteral("Долг");
const QString Returned = QStringLiteral("Сдана");

// The grid is narrower than its bold titles on one line: they wrap onto up to
// three lines, each column as wide as its longest word (or its dates). So
// the columns fit beside the scroll bar of a long list.
const QList<GridColumn> Columns = {
    {"num", "", 0, false},
    {"inv_num", "Инвентарный №", 94, true},
    {"num_chit_b", "№ чит-ого билета", 72, true},
    {"data_vid", "Дата выдачи", 70, true},
    {"data_vozvr", "Дата должного возврата", 72, true},
    {"coctoianie", "Состояние (Долг/Сдана)", 73, true},
};
const int TitleLines = 3;

// A renewal moves the due date this many days on from the later of the due
// date and today, the same term as an issue.
const int RenewalDays = 10;

// The statement of each item of RadioGroup1: "Долг", "Сдано", "Все".
const QList<QStringList> Filters = {
    {QStringLiteral("select * from  vidacha_knig31 where coctoianie=\"Долг\" ")},
    {QStringLiteral("select * from  vidacha_knig31 where coctoianie=\"Сдана\" ")},
    {QStringLiteral("select * from  vidacha_knig31")},
};

} // namespace

// The window is the Part's 411 by 507 with the desk's strip, 40 high, under
// its bottom bar.
TForm13::TForm13(QWidget* parent) : TFormBase(QStringLiteral("Книгообарот - возврат книг"), 411, 547, parent)
{
    setObjectName(QStringLiteral("Form13"));

    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    ADOQuery1->SetSQL({QStringLiteral("select * from  vidacha_knig31"), QStringLiteral("where coctoianie='Долг'")});
    ADOQuery1->BeforePost = [this] { checkState(); };
    ADOQuery2 = named(new Query(DM->ADOConnection1, this), "ADOQuery2");
    DataSource1 = named(new DataSource(ADOQuery1, this), "DataSource1");

    // The window's whole width: room for the columns beside the scroll bar.
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {0, 0, 411, 425});
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->setColumns(Columns);
    DBGrid1->setBoldTitles(true);
    DBGrid1->setTitleLines(TitleLines);
    DBGrid1->setReadOnly(true);

    RadioGroup1 = named(new RadioGroup(QStringLiteral("Фильтрация  по  состоянию"),
                                       {QStringLiteral("Долг"), QStringLiteral("Сдано"), QStringLiteral("Все")}, 3,
                                       this),
                        "RadioGroup1", {8, 425, 240, 41});

    // The state of the current row: picked from the list or typed. What is
    // typed is written as typed, or refused at posting.
    DBComboBox1 = named(new DBComboBox(this), "DBComboBox1", {260, 438, 140, 21});
    DBComboBox1->setTyping(true);
    DBComboBox1->addItems({OnLoan, Returned});
    DBComboBox1->bind(DataSource1, QStringLiteral("coctoianie"));

    Panel1 = named(new QWidget(this), "Panel1", {0, 466, 411, 41});
    DBNavigator2 = named(new DBNavigator({DBNavigator::Post}, Panel1), "DBNavigator2", {8, 8, 40, 25});
    DBNavigator2->setDataSource(DataSource1);
    Button1 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button1", {290, 7, 113, 27});
    // In the free middle of the bottom bar: renews the selected loan.
    Button3 = named(new QPushButton(QStringLiteral("Продлить"), Panel1), "Button3", {169, 7, 113, 27});
    // Beside the navigator: the slip of the copy last kept here, as a PDF file.
    Button4 = named(new QPushButton(QStringLiteral("Листок в PDF"), Panel1), "Button4", {56, 7, 105, 27});
    Button4->setEnabled(false);
    hint(Button4, QStringLiteral("Сохранить в PDF листок для полки броней последней отложенной книги"));

    // The desk's strip: a scanner is a keyboard that types the number and Enter.
    Panel2 = named(new QWidget(this), "Panel2", {0, 507, 411, 40});
    Label1 = named(new QLabel(QStringLiteral("Инвентарный №"), Panel2), "Label1", {8, 12, 98, 16});
    Edit1 = named(new ScanEdit(Panel2), "Edit1", {108, 9, 174, 21});
    Button2 = named(new QPushButton(Returned, Panel2), "Button2", {290, 6, 113, 27});

    onSignal(RadioGroup1, &RadioGroup::Click, this, [this] { RadioGroup1Click(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    onSignal(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    // "Сдана" written, by the button, a scan or the state box: a reader
    // waiting for the title is offered the copy.
    onSignal(ADOQuery1, &Query::stateChanged, this, [this] { offerToKeep(); });
    Events::onKeyPress(Edit1, [this](int key) {
        if (!isEnterKey(key)) return false;
        Edit1Enter();
        return true;
    });
    // Anything typed makes the box a new number: Enter looks it up again, so
    // a book scanned twice is selected twice, not returned.
    connect(Edit1, &QLineEdit::textEdited, this, [this] { scannedLoan_.reset(); });
}

// Every showing starts with all issues listed and the number box empty and
// ready for the scanner. The statement the list holds is opened where "Все"
// is chosen already; else choosing it replaces that statement at once, and
// its rows would be read only to be dropped.
void TForm13::FormActivate()
{
    if (RadioGroup1->ItemIndex() == 2) ADOQuery1->Open();
    RadioGroup1->setItemIndex(2);
    Edit1->clear();
    scannedLoan_.reset();
    Edit1->setFocus();
}

void TForm13::RadioGroup1Click()
{
    const int i = RadioGroup1->ItemIndex();
    if (i < 0 || i >= Filters.size()) return;
    ADOQuery1->SetSQL(Filters[i]);
    ADOQuery1->Open();
}

// An issue is on loan or returned: any other word would drop it out of every
// list and report, so it is not written and the change stays pending.
void TForm13::checkState()
{
    const QString state = ADOQuery1->FieldByName(QStringLiteral("coctoianie")).toString();
    if (state != OnLoan && state != Returned)
        throw AppError(QStringLiteral("Состояние выдачи может быть только «%1» или «%2», а не «%3». "
                                      "Изменение не записано")
                           .arg(OnLoan, Returned, state));
    returning_.reset();
    const int row = ADOQuery1->RecNo();
    const int fState = ADOQuery1->FieldIndex(QStringLiteral("coctoianie"));
    if (state == Returned && ADOQuery1->ReadValue(row, fState).toString() != Returned)
        returning_ = ADOQuery1->FieldByName(QStringLiteral("inv_num")).toLongLong();
}

// After "Сдана" is written: the first reader waiting for the book's title is
// named, and the copy kept for him when the librarian agrees. A change
// dropped instead of written offers nothing.
void TForm13::offerToKeep()
{
    if (!returning_ || ADOQuery1->Modified()) return;
    const qlonglong inv = *returning_;
    returning_.reset();
    const int row = ADOQuery1->RecNo();
    if (row < 0 || ADOQuery1->ReadValue(row, ADOQuery1->FieldIndex(QStringLiteral("coctoianie"))).toString() != Returned)
        return;
    const std::optional<Holds::Waiting> waiting = Holds::waitingFor(DM->ADOConnection1, inv);
    if (!waiting) return;
    if (Msg::show({Msg::Icon::Question, Msg::AppTitle,
                   waiting->text() + QStringLiteral("\rОтложить для читателя?"),
                   {Msg::Button::Yes, Msg::Button::No}, Msg::Button::Yes})
        != Msg::Button::Yes)
        return;
    kept_ = Holds::keep(DM->ADOConnection1, waiting->hold, inv, Text::today());
    Button4->setEnabled(true);
    if (Msg::show({Msg::Icon::Question, Msg::AppTitle,
                   QStringLiteral("Экземпляр № %1 отложен для читателя %2 до %3.\rНапечатать листок для полки броней?")
                       .arg(inv)
                       .arg(kept_->reader.fullName(), Text::shortDate(kept_->until)),
                   {Msg::Button::Yes, Msg::Button::No}, Msg::Button::Yes})
        == Msg::Button::Yes)
        HoldPapers::printSlipOnDefaultPrinter(*kept_);
}

// "Листок в PDF": the slip of the copy last kept here, saved where the
// librarian chooses.
void TForm13::Button4Click()
{
    if (!kept_) throw AppError(QStringLiteral("В этом окне ещё ни одна книга не отложена для читателя"));
    const QString path = FileChooser::savePdf(this, QStringLiteral("Сохранить листок брони"),
                                              QStringLiteral("Бронь %1").arg(kept_->hold));
    if (path.isEmpty()) return;
    HoldPapers::saveSlipAsPdf(*kept_, path);
}

void TForm13::requireLoan(const QString& action) const
{
    if (!ADOQuery1->Active() || ADOQuery1->RecNo() < 0)
        throw AppError(QStringLiteral("Выберите в списке выдачу, которую нужно %1").arg(action));
}

// "Сдана": the selected loan is returned today. The state is written through
// the list's own row, as the state box and Post write it.
void TForm13::Button2Click()
{
    requireLoan(QStringLiteral("отметить сданной"));
    const QVariant inv = ADOQuery1->FieldByName(QStringLiteral("inv_num"));
    if (!ADOQuery1->Modified() && ADOQuery1->FieldByName(QStringLiteral("coctoianie")).toString() == Returned)
        throw AppError(QStringLiteral("Книга с инвентарным номером %1 уже сдана").arg(Text::display(inv)));
    ADOQuery1->SetFieldValue(ADOQuery1->FieldIndex(QStringLiteral("coctoianie")), Returned);
    ADOQuery1->Post();
    scannedLoan_.reset();
    Edit1->clear();
    Edit1->setFocus();
}

// "Продлить": the selected loan on loan is due ten days after the later of
// its due date and today. A returned loan is not renewed, nor one whose state
// was changed and not yet written: that change is written or dropped first,
// so that the renewal is a renewal and nothing else.
void TForm13::Button3Click()
{
    requireLoan(QStringLiteral("продлить"));
    const QString inv = Text::display(ADOQuery1->FieldByName(QStringLiteral("inv_num")));
    if (ADOQuery1->Modified())
        throw AppError(QStringLiteral("Состояние выдачи книги с инвентарным номером %1 изменено, но не записано. "
                                      "Запишите изменение кнопкой «Записать изменения» или отмените его, закрыв "
                                      "окно, и продлите выдачу снова")
                           .arg(inv));
    const QString state = ADOQuery1->FieldByName(QStringLiteral("coctoianie")).toString();
    if (state == Returned)
        throw AppError(QStringLiteral("Книга с инвентарным номером %1 уже сдана: продлить можно только выдачу "
                                      "в состоянии «%2»")
                           .arg(inv, OnLoan));
    if (state != OnLoan)
        throw AppError(QStringLiteral("Выдача книги с инвентарным номером %1 в состоянии «%2»: продлить можно "
                                      "только выдачу в состоянии «%3»")
                           .arg(inv, state, OnLoan));
    Holds::checkRenewal(DM->ADOConnection1, ADOQuery1->FieldByName(QStringLiteral("inv_num")).toLongLong());
    const QDate today = Text::today();
    const QDate due = ADOQuery1->FieldByName(QStringLiteral("data_vozvr")).toDate();
    ADOQuery1->SetFieldValue(ADOQuery1->FieldIndex(QStringLiteral("data_vozvr")),
                             std::max(due.isValid() ? due : today, today).addDays(RenewalDays));
    try {
        ADOQuery1->Post();
    } catch (...) {
        ADOQuery1->Cancel();  // the date is not the librarian's typing: nothing stays pending
        throw;
    }
}

// Enter in the number box: a new number selects its book's open loan; the
// number the last scan left untouched records that loan's return.
void TForm13::Edit1Enter()
{
    const QString typed = Text::trimBlanks(Edit1->text());
    if (typed.isEmpty()) return;
    if (scannedLoan_ && ADOQuery1->RecNo() >= 0
        && ADOQuery1->FieldByName(QStringLiteral("num")).toLongLong() == *scannedLoan_) {
        Button2Click();
        return;
    }
    scannedLoan_.reset();
    Edit1->answered();  // the next scan replaces the number
    selectOpenLoan(typed);
}

// Selects the open loan of the book with this inventory number, whatever the
// filter: under "Сдано", which cannot show it, the list turns to "Долг";
// a loan issued after the list was read is found by reading the filter's
// rows again. Of several open loans of the book, the first issued.
void TForm13::selectOpenLoan(const QString& typed)
{
    if (!Text::isDigits(typed))
        throw AppError(QStringLiteral("«%1» — не инвентарный номер: наберите номер книги цифрами").arg(typed));
    bool ok = false;
    const qlonglong inv = typed.toLongLong(&ok);
    const std::optional<qlonglong> loan = ok ? openLoanOf(inv) : std::nullopt;
    if (!loan) {
        if (ok && mentioned(inv))
            throw AppError(QStringLiteral("Книга с инвентарным номером %1 не на руках: выдачи в состоянии «%2» у неё нет")
                               .arg(typed, OnLoan));
        throw AppError(QStringLiteral("Книга с инвентарным номером %1 не найдена").arg(typed));
    }
    // A change pending on the current row is written first, as moving to
    // another row writes it; a refused one keeps the list as it is.
    if (ADOQuery1->Modified()) ADOQuery1->Post();
    int row = rowOfLoan(*loan, inv);
    if (row < 0) {
        if (RadioGroup1->ItemIndex() == 0 || RadioGroup1->ItemIndex() == 2)
            RadioGroup1Click();
        else
            RadioGroup1->setItemIndex(0);
        row = rowOfLoan(*loan, inv);
    }
    if (row < 0)
        throw AppError(QStringLiteral("Выдача книги с инвентарным номером %1 не попала в список: повторите поиск")
                           .arg(typed));
    ADOQuery1->MoveTo(row);
    scannedLoan_ = loan;
}

// The number of the book's first open loan (the lowest issue number) in the
// table as it is now.
std::optional<qlonglong> TForm13::openLoanOf(qlonglong inv)
{
    ADOQuery2->SetSQL({QStringLiteral("select num from vidacha_knig31"),
                       QStringLiteral("where inv_num = :inv and coctoianie = 'Долг' order by num")});
    ADOQuery2->SetParam(0, ParamType::Integer, inv);
    ADOQuery2->Open();
    std::optional<qlonglong> num;
    if (ADOQuery2->RecordCount() > 0) num = ADOQuery2->Field(0).toLongLong();
    ADOQuery2->Close();
    return num;
}

// Whether the fund or any loan knows the inventory number.
bool TForm13::mentioned(qlonglong inv)
{
    for (const QString& sql : {QStringLiteral("select 1 from inventarnaia_kniga1 where inv_nomer = :inv limit 1"),
                               QStringLiteral("select 1 from vidacha_knig31 where inv_num = :inv limit 1")}) {
        ADOQuery2->SetSQL({sql});
        ADOQuery2->SetParam(0, ParamType::Integer, inv);
        ADOQuery2->Open();
        const bool found = ADOQuery2->RecordCount() > 0;
        ADOQuery2->Close();
        if (found) return true;
    }
    return false;
}

// The list's row of that loan shown on loan, or -1 (of two such rows side
// by side, the later). The list is in the order the loans lie, which their
// numbers mostly follow: the number is looked for by halving first, then,
// where the numbers are out of order (rows moved on a server, a library
// brought in), row by row from the end, where the loans on loan mostly are.
int TForm13::rowOfLoan(qlonglong num, qlonglong inv) const
{
    const Query& q = *ADOQuery1;
    const int fNum = q.FieldIndex(QStringLiteral("num"));
    const int fInv = q.FieldIndex(QStringLiteral("inv_num"));
    const int fState = q.FieldIndex(QStringLiteral("coctoianie"));
    const auto numberAt = [&](int r) { return q.Value(r, fNum).toLongLong(); };
    const auto isLoan = [&](int r) {
        return numberAt(r) == num && q.Value(r, fInv).toLongLong() == inv && q.Value(r, fState).toString() == OnLoan;
    };
    int lo = 0, hi = q.RecordCount();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (numberAt(mid) < num) lo = mid + 1;
        else hi = mid;
    }
    int found = -1;
    for (int r = lo; r < q.RecordCount() && numberAt(r) == num; ++r)
        if (isLoan(r)) found = r;
    if (found >= 0) return found;
    for (int r = q.RecordCount() - 1; r >= 0; --r)
        if (numberAt(r) == num && isLoan(r)) return r;
    return -1;
}

// An unwritten change is dropped with the list.
void TForm13::Button1Click()
{
    ADOQuery1->Close();
    Close();
}
