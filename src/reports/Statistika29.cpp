/*
 * Shows the library's statistics for a chosen period as tables and charts, and passes the same
 * figures on to a spreadsheet, the printer or a PDF file. A count runs through counted() and,
 * unless it was stopped, showFigures() stores the result in figures_ and refills the whole window
 * from it. Export, printing and saving work from figures_ and not from the date pickers, so they
 * put out what the window shows even if the dates were changed since. The tables, their models and
 * Looks are matched by position and must keep one order.
 */
#include "Statistika29.h"
#include "Printing.h"
#include "StatisticsReport.h"

#include "controls/Choosers.h"
#include "controls/Events.h"
#include "controls/Guard.h"
#include "controls/LongWork.h"
#include "controls/Looks.h"
#include "data/Connection.h"
#include "data/Loans.h"
#include "data/Text.h"
#include "data/UDM.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>

TForm29* Form29 = nullptr;


// The rows of one table of figures, read-only, numbers to the right.
class FigureModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    // The change must stand between the two reset calls. A full reset is used because the titles
    // and the number of rows can both change, as when months give way to years, and the view must
    // then drop all it remembers of the old table.
    void setTable(const SheetTable& t)
    {
        beginResetModel();
        table_ = t;
        endResetModel();
    }
    // A cell has no children, so a valid parent gets 0, as Qt expects of a flat table.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(table_.rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(table_.columns.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid()) return {};
        // The row is taken directly, since a valid index of this model lies within the rows;
        // value() gives an empty QVariant where a row is shorter than the titles.
        const QVariant v = table_.rows[index.row()].value(index.column());
        if (role == Qt::DisplayRole) return Text::display(v);
        // Only whole numbers go to the right; shares and names are texts and stay left.
        if (role == Qt::TextAlignmentRole)
            return v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int
                       ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                       : QVariant(Qt::AlignLeft | Qt::AlignVCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation o, int role) const override
    {
        // value() gives an empty title for a column that does not exist, as before the first table
        // is set.
        if (o == Qt::Horizontal && role == Qt::DisplayRole) return table_.columns.value(section);
        return QAbstractTableModel::headerData(section, o, role);
    }

private:
    // A copy of its own, so the view can go on asking for cells after the list made in
    // showFigures() is gone.
    SheetTable table_;
};

namespace {

using Table = StatisticsReport::Table;

// Each table of the window (Table1..Table6 in order): which of the figures'
// tables it shows and the widths of its columns.
struct TableLook {
    // An index into the list from StatisticsReport::tables(), not the position in Looks: the first
    // entry is Months, index 1, because the summary has no table in this window.
    Table table;
    QList<int> widths;
    const char* name;  // for screen readers
};
// Entry i belongs to view i of tableViews() and to models_[i]; a table added or moved must be
// changed in all of these places.
const TableLook Looks[] = {
    {StatisticsReport::Months, {190, 80}, "Выдачи по месяцам: числа"},
    {StatisticsReport::Departments, {210, 70}, "Выдачи по цехам: числа"},
    {StatisticsReport::Books, {50, 70, 200, 500, 60}, "Самые читаемые книги"},
    {StatisticsReport::Readers, {50, 150, 330, 290, 60}, "Самые активные читатели"},
    {StatisticsReport::WithoutLoans, {160, 400, 300}, "Читатели без выдач"},
    {StatisticsReport::Fund, {110, 70, 110}, "Книжный фонд по годам издания: числа"},
};

QTableView* figureTable(QWidget* parent, const char* name, const QRect& place)
{
    auto* t = named(new QTableView(parent), name, place);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->verticalHeader()->hide();
    t->verticalHeader()->setDefaultSectionSize(t->fontMetrics().height() + 6);
    t->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The last column takes the width left over, so its figure in Looks matters little when there
    // is room.
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

QChartView* chartView(QWidget* parent, const char* name, const QString& accessible, const QRect& place)
{
    auto* v = named(new QChartView(parent), name, place);
    v->setRenderHint(QPainter::Antialiasing);
    v->setAccessibleName(accessible);
    return v;
}


QString pagesWord(int n)
{
    // Russian needs three forms: 1 страница, 2 страницы, 5 страниц. The messages put the result in
    // without adding a number of their own.
    return Loans::plural(n, QStringLiteral("страница"), QStringLiteral("страницы"), QStringLiteral("страниц"));
}

QString loansWord(qlonglong n)
{
    return Loans::plural(n, QStringLiteral("выдача"), QStringLiteral("выдачи"), QStringLiteral("выдач"));
}

} // namespace

TForm29::TForm29(QWidget* parent) : TFormBase(QStringLiteral("Статистика"), 1000, 690, parent)
{
    setObjectName(QStringLiteral("Form29"));

    Label1 = named(new QLabel(QStringLiteral("Период с"), this), "Label1", {8, 12, 64, 22});
    DateTimePicker1 = named(new DateTimePicker(this), "DateTimePicker1", {74, 12, 110, 22});
    Label2 = named(new QLabel(QStringLiteral("по"), this), "Label2", {192, 12, 22, 22});
    DateTimePicker2 = named(new DateTimePicker(this), "DateTimePicker2", {216, 12, 110, 22});
    Button1 = named(new QPushButton(QStringLiteral("Показать"), this), "Button1", {338, 10, 110, 26});
    Button2 = named(new QPushButton(QStringLiteral("За все годы"), this), "Button2", {456, 10, 120, 26});
    Label3 = named(wrapped(new QLabel(this)), "Label3", {8, 42, 984, 40});

    PageControl1 = named(new QTabWidget(this), "PageControl1", {8, 86, 984, 548});
    // The controls on the tabs are placed by fixed coordinates, so the size of a page is written
    // down here and must follow that of PageControl1.
    const QRect page(0, 0, 978, 514);  // a tab's client area
    const QRect chartPlace(4, 4, 640, 506), besideChart(650, 4, 324, 506);

    // Made without a parent: addTab takes the page over once its controls stand on it. The other
    // pages are built the same way.
    auto* months = new QWidget;
    ChartView1 = chartView(months, "ChartView1", QStringLiteral("Диаграмма: выдачи по месяцам"), chartPlace);
    Table1 = figureTable(months, "Table1", besideChart);
    PageControl1->addTab(months, QStringLiteral("По месяцам"));

    auto* departments = new QWidget;
    ChartView2 = chartView(departments, "ChartView2", QStringLiteral("Диаграмма: выдачи по цехам"), chartPlace);
    Table2 = figureTable(departments, "Table2", besideChart);
    PageControl1->addTab(departments, QStringLiteral("По цехам"));

    auto* books = new QWidget;
    Table3 = figureTable(books, "Table3", page.adjusted(4, 4, -4, -4));
    PageControl1->addTab(books, QStringLiteral("Книги"));

    auto* readers = new QWidget;
    Table4 = figureTable(readers, "Table4", page.adjusted(4, 4, -4, -4));
    PageControl1->addTab(readers, QStringLiteral("Читатели"));

    auto* without = new QWidget;
    Label4 = named(wrapped(new QLabel(without)), "Label4", {8, 10, 760, 22});
    Button3 = named(new QPushButton(QStringLiteral("Показать список"), without), "Button3", {800, 6, 170, 26});
    Table5 = figureTable(without, "Table5", {4, 40, 970, 470});
    // Hidden until Button3 is pressed. This state also decides whether the list is printed or
    // saved, see Button5Click and Button6Click.
    Table5->hide();
    PageControl1->addTab(without, QStringLiteral("Читатели без выдач"));

    auto* fund = new QWidget;
    ChartView3 = chartView(fund, "ChartView3", QStringLiteral("Диаграмма: книжный фонд по годам издания"), chartPlace);
    Table6 = figureTable(fund, "Table6", {650, 4, 324, 440});
    Label5 = named(wrapped(bold(new QLabel(fund))), "Label5", {650, 450, 324, 60});
    PageControl1->addTab(fund, QStringLiteral("Фонд"));

    const QList<QTableView*> views = tableViews();
    for (qsizetype i = 0; i < views.size(); ++i) {
        // The form is the model's parent because setModel does not take it over.
        auto* model = new FigureModel(this);
        models_ << model;
        views[i]->setModel(model);
        views[i]->setAccessibleName(QString::fromUtf8(Looks[i].name));
    }

    Panel1 = named(new QWidget(this), "Panel1", {0, 640, 1000, 50});
    Button4 = named(new QPushButton(QStringLiteral("Перевод в Excel"), Panel1), "Button4", {8, 12, 150, 27});
    Button5 = named(new QPushButton(QStringLiteral("Печать"), Panel1), "Button5", {166, 12, 120, 27});
    Button6 = named(new QPushButton(QStringLiteral("Сохранить в PDF"), Panel1), "Button6", {294, 12, 150, 27});
    Label6 = named(wrapped(new QLabel(Panel1)), "Label6", {452, 4, 440, 44});
    Button7 = named(new QPushButton(QStringLiteral("Закрыть"), Panel1), "Button7", {900, 12, 92, 27});

    onSignal(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    onSignal(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    onSignal(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    onSignal(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    onSignal(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    onSignal(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    onSignal(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });

    hint(Button1, QStringLiteral("Посчитать статистику за выбранный период"));
    hint(Button2, QStringLiteral("Посчитать статистику за все годы выдач"));
    hint(Button3, QStringLiteral("Список читателей, не бравших книг за период"));
    hint(Button4, QStringLiteral("Для перевода информации из таблицы в Excel "));
    hint(Button5, QStringLiteral("Напечатать статистику на принтере по умолчанию"));
    hint(Button6, QStringLiteral("Сохранить статистику в файл PDF"));
}

// The first showing counts this year; later ones count the period chosen last.
void TForm29::FormActivate()
{
    if (!shownOnce_) {
        const int year = Text::today().year();
        // Opened in 2024, the window counts from 1 January to 31 December 2024, the days still
        // ahead included.
        DateTimePicker1->setDate(QDate(year, 1, 1));
        DateTimePicker2->setDate(QDate(year, 12, 31));
        shownOnce_ = true;
    }
    Button1Click();
}

// The figures are counted under the bar of long work, through a connection
// of the count's own; stopped, the window keeps the figures it showed.
std::optional<Statistics::Figures> TForm29::counted(const QDate& from, const QDate& to)
{
    // The work's function holds this shared pointer by value, so the connection lasts as long as
    // the count that uses it.
    const std::shared_ptr<Connection> own = DM->ADOConnection1->second();
    std::optional<Statistics::Figures> f =
        LongWork::compute(this, QStringLiteral("Подсчёт статистики"),
                          [own, from, to](Work::Progress& progress) { return Statistics::compute(own.get(), from, to, &progress); });
    // An empty result means the count was stopped. The callers then leave showFigures() out, so
    // the tables, the charts and figures_ still agree with each other.
    if (!f) Label6->setText(QStringLiteral("Подсчёт статистики отменён: показаны прежние цифры."));
    return f;
}

void TForm29::Button1Click()
{
    if (const auto f = counted(DateTimePicker1->date(), DateTimePicker2->date())) showFigures(*f);
}

void TForm29::Button2Click()
{
    // Two invalid dates ask for a count without bounds.
    const auto f = counted(QDate(), QDate());
    if (!f) return;
    // The count tells which period it covered, and the pickers take it over, so a later count by
    // Button1 or by FormActivate covers the same days. Without a valid start the pickers keep
    // their dates.
    if (f->from.isValid()) {
        DateTimePicker1->setDate(f->from);
        DateTimePicker2->setDate(f->to);
    }
    showFigures(*f);
}

void TForm29::showFigures(const Statistics::Figures& f)
{
    // Stored first and whole: export, printing and saving read this copy later.
    figures_ = f;
    const QList<SheetTable> tables = StatisticsReport::tables(f);
    const QList<QTableView*> views = tableViews();
    for (qsizetype i = 0; i < views.size(); ++i) {
        models_[i]->setTable(tables[Looks[i].table]);
        // The widths are set after the model is filled, as an empty model has no columns to size.
        for (int c = 0; c < Looks[i].widths.size(); ++c) views[i]->setColumnWidth(c, Looks[i].widths[c]);
    }
    const QFont font = QApplication::font();
    const std::pair<QChartView*, Table> charts[] = {
        {ChartView1, StatisticsReport::Months}, {ChartView2, StatisticsReport::Departments}, {ChartView3, StatisticsReport::Fund}};
    for (const auto& [view, table] : charts) {
        // setChart does not delete the chart it replaces, so the old one is kept here and deleted
        // once the view has let go of it.
        QChart* old = view->chart();
        QChart* made = StatisticsReport::chart(tables[table], font);
        // A table with nothing to plot gives null; an empty chart then takes the place of the
        // former one, which would otherwise show figures of another period.
        view->setChart(made ? made : new QChart);
        delete old;
    }

    // The first arg() fills %1 and %2 in one go, the second takes the place still left, %3.
    QString totals = QStringLiteral("За период %1: %2, читателей с выдачами: %3.")
                         .arg(StatisticsReport::periodText(f), loansWord(f.loans))
                         .arg(f.readersWithLoans);
    if (f.dateNotRead > 0)
        totals += QStringLiteral(" Дата выдачи не распознана у %1 (за все годы; в период они не входят).")
                      .arg(loansWord(f.dateNotRead));
    totals += QStringLiteral(" Возвращено с опозданием: %1").arg(f.lateShare());
    // The share is explained by the first reason that fits: 3 late of 40 known returns gives "3 из
    // 40"; with no known return the text says that events are not kept, or that the books came
    // back before they were. If nothing was returned at all, the share stands alone.
    if (f.returnsKnown > 0)
        totals += QStringLiteral(" (%1 из %2 возвратов с известной датой)").arg(f.returnsLate).arg(f.returnsKnown);
    else if (!f.eventsKept)
        totals += QStringLiteral(" (библиотека не ведёт событий выдач)");
    else if (f.returnsUnknown > 0)
        totals += QStringLiteral(" (книги возвращены до того, как записывались события выдач)");
    // The full stop waits until here because the brackets above may or may not have been added.
    totals += u'.';
    if (f.holdsKept)
        totals += QStringLiteral(" Броней поставлено: %1, выдано книг по брони: %2.").arg(f.holdsPlaced).arg(f.holdsIssued);
    Label3->setText(totals);

    Label4->setText(QStringLiteral("Читателей, не бравших книг за период: %1.").arg(f.readersWithoutLoans.size()));
    // Each new count closes the list, so it is printed only if it was opened for the figures now
    // shown.
    Table5->hide();
    Button3->setEnabled(!f.readersWithoutLoans.isEmpty());
    Label5->setText(QStringLiteral("Книг в фонде: %1\nна сумму: %2").arg(f.books).arg(f.price));
    // Clears the message of the last export, print or stopped count, which spoke of the former
    // figures. The message from counted() survives because a stopped count never gets here.
    Label6->clear();
}

// This order is the one that Looks and models_ follow.
QList<QTableView*> TForm29::tableViews() const { return {Table1, Table2, Table3, Table4, Table5, Table6}; }

// Nothing is counted here: showFigures() has already filled the model, and the table needs only to
// be shown.
void TForm29::Button3Click() { Table5->show(); }

void TForm29::Button4Click()
{
    // The tables are built anew from the stored figures, the summary included, which the window
    // itself shows only as text. No path means the export was given up.
    const std::optional<QString> path = ExportTablesToSpreadsheet(this, *DM->ADOConnection1, QStringLiteral("Статистика"),
                                                                  StatisticsReport::tables(figures_));
    Label6->setText(path ? QStringLiteral("Статистика сохранена в книгу «%1».").arg(QDir::toNativeSeparators(*path))
                         : QStringLiteral("Перевод в Excel отменён: книга не записана."));
}

void TForm29::Button5Click()
{
    // A QPrinter cannot be copied, but a shared pointer to it can, and it keeps the printer alive
    // as long as the work's function.
    auto printer = std::make_shared<QPrinter>(defaultPrinter(), QPrinter::HighResolution);
    // The figures are copied and the state of the list is read now, on the window's thread, so the
    // work touches no control. isHidden() is asked rather than isVisible(), because an opened list
    // on a tab that is not in front is not visible and would be left out.
    const std::optional<int> pages =
        LongWork::compute(this, QStringLiteral("Печать статистики"),
                          [printer, f = figures_, withList = !Table5->isHidden()](Work::Progress& progress) {
                              return StatisticsReport::print(f, withList, *printer, &progress);
                          });
    Label6->setText(pages ? QStringLiteral("Статистика отправлена на принтер: %1.").arg(pagesWord(*pages))
                          : QStringLiteral("Печать статистики отменена: на принтер ничего не отправлено."));
}

void TForm29::Button6Click()
{
    const QString path = FileChooser::savePdf(this, QStringLiteral("Сохранить статистику"), QStringLiteral("Статистика"));
    // No file was chosen: nothing is written and the last message stays.
    if (path.isEmpty()) return;
    // As in printing, the work gets its own copies of the path, the figures and the state of the
    // list.
    const std::optional<int> pages =
        LongWork::compute(this, QStringLiteral("Сохранение статистики"),
                          [path, f = figures_, withList = !Table5->isHidden()](Work::Progress& progress) {
                              return StatisticsReport::saveAsPdf(f, withList, path, &progress);
                          });
    // Both texts go in by one arg() call, so a "%1" or "%2" within the file's name is left as it
    // is and not taken for a place to fill.
    Label6->setText(pages ? QStringLiteral("Статистика (%1) сохранена в файл «%2».").arg(pagesWord(*pages), QDir::toNativeSeparators(path))
                          : QStringLiteral("Сохранение статистики отменено: файл «%1» не записан.").arg(QDir::toNativeSeparators(path)));
}

void TForm29::Button7Click() { Close(); }
