#include "Otchot223.h"

#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "Napominaniia25.h"
#include "data/Loans.h"
#include "data/Query.h"
#include "data/Text.h"
#include "data/UDM.h"
#include "export/SpreadsheetExport.h"

#include <QPushButton>

TForm23* Form23 = nullptr;

namespace {

// The column of days late widens the window on the right.
constexpr int LateWidth = 80;

// The day the list was last read: its days late are counted to it, as the
// list itself stands as it was read (the calendar is asked once, not per row).
QDate listDay;

// Days a loan is late, empty while it is not.
QVariant daysLate(const Query& q, int row)
{
    return Loans::daysLate(q.Value(row, q.FieldIndex(QStringLiteral("data_vozvr"))), listDay);
}

// The first two columns are as wide as the longest word of their titles and
// the dates no wider than they need: every column fits beside the
// scroll bar without scrolling sideways. The last is worked out from the
// due date, not read.
const QList<GridColumn> Columns = {
    {"inv_num", "Инвентарный №", 86, true},
    {"num_chit_b", "№ читательского билета", 92, true},
    {"data_vid", "Дата выдачи", 78, true},
    {"data_vozvr", "Дата должного возврата", 102, true},
    {"coctoianie", "", 0, false},
    {"prosrocheno", "Просрочено, дн.", LateWidth, true, daysLate},
};

} // namespace

TForm23::TForm23(QWidget* parent) : TFormBase(QStringLiteral("Должники"), 390 + LateWidth, 586, parent)
{
    setObjectName(QStringLiteral("Form23"));

    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    ADOQuery1->SetSQL({QStringLiteral("select inv_num, num_chit_b, data_vid, data_vozvr,coctoianie"),
                       QStringLiteral(" from  vidacha_knig31"), QStringLiteral("where coctoianie='Долг'")});
    DataSource1 = named(new DataSource(ADOQuery1, this), "DataSource1");
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {0, 0, 390 + LateWidth, 532});
    DBGrid1->setDataSource(DataSource1);
    DBGrid1->setColumns(Columns);
    DBGrid1->setReadOnly(false);
    DBGrid1->setTitleLines(3);
    // A late loan stands out: bold on a tint, besides its days in the last column.
    DBGrid1->setMarkedRows([](const Query& q, int row) { return !daysLate(q, row).isNull(); });

    Panel1 = named(new QWidget(this), "Panel1", {0, 532, 390 + LateWidth, 54});
    Button3 = named(new QPushButton(QStringLiteral("Перевод очёта в Excel"), Panel1), "Button3", {8, 14, 165, 26});
    Button2 = named(new QPushButton(QStringLiteral("Напоминания"), Panel1), "Button2", {181, 14, 110, 26});
    Button1 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button1", {301 + LateWidth, 14, 81, 26});

    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });

    hint(Button3, QStringLiteral("Для перевода информации из таблицы в Excel "));  // Button3MouseMove
    hint(Button2, QStringLiteral("Напоминания читателям о просроченных книгах"));
}

// Each showing reads the loans anew: a book returned since is no longer a
// debt, and the days late are counted to today. A row typed into the grid is
// written first.
void TForm23::FormActivate()
{
    if (ADOQuery1->Modified()) ADOQuery1->Post();
    listDay = Text::today();
    ADOQuery1->Close();
    ADOQuery1->Open();
}

void TForm23::Button3Click()
{
    ExportToSpreadsheet(*ADOQuery1, *DBGrid1, QStringLiteral("Должники"), QStringLiteral("Список должников"));
}

// Reminders for every late reader or for the reader of the chosen row.
void TForm23::Button2Click()
{
    std::optional<qlonglong> ticket;
    bool number = false;
    const qlonglong t = ADOQuery1->Field(ADOQuery1->FieldIndex(QStringLiteral("num_chit_b"))).toLongLong(&number);
    if (ADOQuery1->RecNo() >= 0 && number) ticket = t;
    Form25->ShowFor(ticket);
}

void TForm23::Button1Click() { Close(); }
