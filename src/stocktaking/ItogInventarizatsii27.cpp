/*
 * Shows the result of one stocktaking session on three tabbed lists and sends the list of the open
 * tab to a spreadsheet or a printer. A caller names the session through ShowFor, which keeps its
 * number in session_ and opens the window modally; activation then fills the combo box and runs
 * the three queries. Choosing another session replaces session_ and runs the same queries again.
 * The tab index ties everything together: page titles, queries and grids are all looked up by it,
 * so their order must stay the same everywhere.
 */
#include "ItogInventarizatsii27.h"

#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/Looks.h"
#include "data/AppError.h"
#include "data/Query.h"
#include "data/Stocktaking.h"
#include "data/UDM.h"
#include "export/SpreadsheetExport.h"
#include "reports/ListPrinting.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

TForm27* Form27 = nullptr;

namespace {

// The widths add up to 840 of the page control's 880, which leaves room for a vertical scroll bar.
const QList<GridColumn> MissingColumns = {
    {"inv_nomer", "Инвентарный №", 120, true},
    {"fam_avtor", "Автор", 240, true},
    {"nazvanie", "Название", 480, true},
};

// These seven widths add up to 846, so widening one column means narrowing another to keep the
// list within the 880 of the page.
const QList<GridColumn> LoanColumns = {
    {"inv_num", "Инвентарный №", 122, true},
    {"fam_avtor", "Автор", 110, true},
    {"nazvanie", "Название", 134, true},
    {"num_chit_b", "№ билета", 90, true},
    {"chitatel", "Читатель", 170, true},
    {"data_vozvr", "Вернуть до", 90, true},
    {"vremia", "Отсканирована", 130, true},
};

const QList<GridColumn> UnknownColumns = {
    {"inv_num", "Инвентарный №", 130, true},
    {"vremia", "Первый скан", 160, true},
    {"skanov", "Сканов", 80, true},
};

// The three lists: page title, what the title of its export and print says.
struct List {
    const char* page;
    const char* what;
};
// The row order is the tab order. A list moved here must also move in the constructor's addTab
// loop, in showResult, in currentList and in currentGrid, or a title would stand over another
// list's rows.
const List Lists[] = {
    {"Не найдены", "не найденные книги"},
    {"Выданы, но на месте: проверить выдачу", "выдачи для проверки"},
    {"Нет в инвентарной книге", "номера, которых нет в инвентарной книге"},
};

// The grid is made without a parent; the tab widget takes ownership when the constructor adds it
// as a page.
DBGrid* listGrid(DataSource* ds, const QList<GridColumn>& columns)
{
    auto* g = new DBGrid;
    g->setDataSource(ds);
    g->setColumns(columns);
    g->setBoldTitles(true);
    g->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    g->setReadOnly(true);
    return g;
}

} // namespace

TForm27::TForm27(QWidget* parent) : TFormBase(QStringLiteral("Итог инвентаризации"), 880, 560, parent)
{
    setObjectName(QStringLiteral("Form27"));

    Label1 = named(new QLabel(QStringLiteral("Инвентаризация"), this), "Label1", {8, 11, 110, 16});
    ComboBox1 = named(new QComboBox(this), "ComboBox1", {120, 8, 460, 22});
    Label2 = named(new QLabel(this), "Label2", {8, 36, 864, 34});
    Label2->setWordWrap(true);

    ADOQuery1 = named(new Query(DM->ADOConnection1, this), "ADOQuery1");
    ADOQuery2 = named(new Query(DM->ADOConnection1, this), "ADOQuery2");
    ADOQuery3 = named(new Query(DM->ADOConnection1, this), "ADOQuery3");
    ADOQuery3->DeclareFieldType(QStringLiteral("skanov"), ColumnType::Integer);
    DataSource1 = named(new DataSource(ADOQuery1, this), "DataSource1");
    DataSource2 = named(new DataSource(ADOQuery2, this), "DataSource2");
    DataSource3 = named(new DataSource(ADOQuery3, this), "DataSource3");

    PageControl1 = named(new QTabWidget(this), "PageControl1", {0, 74, 880, 430});
    DBGrid1 = named(listGrid(DataSource1, MissingColumns), "DBGrid1", {});
    DBGrid2 = named(listGrid(DataSource2, LoanColumns), "DBGrid2", {});
    DBGrid3 = named(listGrid(DataSource3, UnknownColumns), "DBGrid3", {});
    // The tabs start without text because showResult writes each title together with its row
    // count.
    for (DBGrid* g : {DBGrid1, DBGrid2, DBGrid3}) PageControl1->addTab(g, QString());
    // A screen reader tells the lists apart by their pages' titles.
    for (int i = 0; i < PageControl1->count(); ++i)
        PageControl1->widget(i)->setAccessibleName(QString::fromUtf8(Lists[i].page));

    Panel1 = named(new QWidget(this), "Panel1", {0, 510, 880, 50});
    Button1 = named(new QPushButton(QStringLiteral("Перевод в Excel"), Panel1), "Button1", {8, 10, 165, 28});
    Button2 = named(new QPushButton(QStringLiteral("Печать"), Panel1), "Button2", {181, 10, 129, 28});
    Button3 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button3", {743, 10, 129, 28});

    // The activated signal comes only from the user's choice. A signal that also fires on program
    // changes would run the handler while FormActivate fills the box, and the first item added
    // would overwrite the session_ set by ShowFor.
    onSignal(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });

    hint(ComboBox1, QStringLiteral("Выберите инвентаризацию: открытую или одну из закрытых"));
    hint(Button1, QStringLiteral("Для перевода информации из таблицы в Excel "));
    hint(Button2, QStringLiteral("Напечатать список этой страницы на принтере по умолчанию"));
    hint(Button3, QStringLiteral("Закрытие итога инвентаризации"));
}

// The number is stored first because FormActivate reads it when the window is shown.
int TForm27::ShowFor(qlonglong num)
{
    session_ = num;
    return ShowModal();
}

// Each showing lists the sessions anew and shows the chosen one's result.
void TForm27::FormActivate()
{
    ComboBox1->clear();
    for (const Stocktaking::Session& s : Stocktaking::sessions(DM->ADOConnection1)) {
        // The number travels as the item's data, and ComboBox1Change reads it back from there; the
        // title is only for display.
        ComboBox1->addItem(s.title() + (s.isOpen() ? QStringLiteral(" (идёт)") : QString()), s.num);
        if (s.num == session_) ComboBox1->setCurrentIndex(ComboBox1->count() - 1);
    }
    PageControl1->setCurrentIndex(0);
    // Called directly, since selecting the item above emits no activated signal.
    showResult();
}

void TForm27::ComboBox1Change()
{
    session_ = ComboBox1->currentData().toLongLong();
    showResult();
}

// An open session's missing books are those not found so far; a closed one
// lists those it found at closing.
void TForm27::showResult()
{
    // The sessions are read again so that one closed since the box was filled is treated as
    // closed. A number not among them also counts as closed.
    const QList<Stocktaking::Session> all = Stocktaking::sessions(DM->ADOConnection1);
    bool open = false;
    for (const Stocktaking::Session& s : all)
        if (s.num == session_) open = s.isOpen();
    ADOQuery1->SetSQL(Stocktaking::missingStatement(open));
    ADOQuery2->SetSQL(Stocktaking::loansToCheckStatement());
    ADOQuery3->SetSQL(Stocktaking::unknownStatement());
    int page = 0;
    // Each statement takes the session number as its parameter 0. The query is opened before its
    // rows are counted for the tab: three missing books give "Не найдены (3)".
    for (Query* q : {ADOQuery1, ADOQuery2, ADOQuery3}) {
        q->SetParam(0, ParamType::Integer, session_);
        q->Open();
        PageControl1->setTabText(page, QStringLiteral("%1 (%2)").arg(QString::fromUtf8(Lists[page].page)).arg(q->RecordCount()));
        ++page;
    }
    QString counts = Stocktaking::counts(DM->ADOConnection1, session_).text();
    if (open) counts += QStringLiteral(" Инвентаризация идёт: «Не найдены» — книги, не найденные до сих пор.");
    Label2->setText(counts);
}

// QTabWidget reports index -1 when it has no page; the clamp turns that into 0, so the array is
// never read outside 0..2.
Query& TForm27::currentList() const
{
    Query* lists[] = {ADOQuery1, ADOQuery2, ADOQuery3};
    return *lists[qBound(0, PageControl1->currentIndex(), 2)];
}

const DBGrid& TForm27::currentGrid() const
{
    const DBGrid* grids[] = {DBGrid1, DBGrid2, DBGrid3};
    return *grids[qBound(0, PageControl1->currentIndex(), 2)];
}

// For session 2 on the first tab this gives "Инвентаризация № 2: не найденные книги".
QString TForm27::currentTitle() const
{
    return QStringLiteral("Инвентаризация № %1: %2")
        .arg(session_)
        .arg(QString::fromUtf8(Lists[qBound(0, PageControl1->currentIndex(), 2)].what));
}

void TForm27::Button1Click()
{
    // Rows, columns and title all follow the tab open at the click, so they belong to the same
    // list.
    ExportToSpreadsheet(currentList(), currentGrid(), QStringLiteral("Инвентаризация"), currentTitle());
}

void TForm27::Button2Click()
{
    printListOnDefaultPrinter(this, currentList(), currentGrid().gridModel()->columns(), currentTitle());
}

void TForm27::Button3Click() { Close(); }
