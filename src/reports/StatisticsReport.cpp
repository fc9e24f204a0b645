/*
 * Turns the counted figures into a fixed list of tables, and those tables into charts and a report
 * for the printer or a PDF file. tables() writes everything down as data: the rows of each table,
 * plus hints telling which rows and columns its chart plots. chart() draws from those hints alone,
 * so the window and the paper show the same picture. print() builds the tables once, takes the
 * chart pictures on the window's thread, turns the rows into cells and then hands a flow of texts,
 * pictures and tables to PageFlow. The list from tables(), PaperWidths and the enum Table must
 * keep one order, since they are indexed alike.
 */
#include "StatisticsReport.h"
#include "Printing.h"
#include "Reminders.h"
#include "controls/LongWork.h"
#include "data/AppError.h"
#include "data/Progress.h"
#include "data/Text.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QHorizontalBarSeries>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSet>
#include <QValueAxis>

#include <algorithm>
#include <cmath>


namespace StatisticsReport {
namespace {

using Chart = SheetTable::Chart;

// The titles of each table's columns, as data.
const QStringList SummaryColumns{"Показатель", "Значение"};
const QStringList MonthColumns{"Месяц", "Выдач"};
const QStringList YearColumns{"Год", "Выдач"};
const QStringList DepartmentColumns{"Цех (отдел)", "Выдач"};
// tables() names the chart's columns by position in this list, counted from 0, so moving a title
// here means changing categoryColumn and valueColumn there.
const QStringList BookColumns{"Место", "Инв. №", "Автор", "Название", "Выдач"};
const QStringList ReaderColumns{"Место", "№ читательского билета", "Читатель", "Цех (отдел)", "Выдач"};
const QStringList WithoutColumns{"№ читательского билета", "Читатель", "Цех (отдел)"};
const QStringList FundColumns{"Годы издания", "Книг", "Стоимость"};

// The summary's rows that its pie shows: returned on time, returned late.
constexpr int OnTimeRow = 7;

// Places by the number of loans: equal numbers share a place (1, 2, 2, 4).
template <class Row>
QList<int> places(const QList<Row>& rows)
{
    // Each row is compared with the one before it only, so the rows must come sorted by loans.
    // Loans of 9, 7, 7, 4 give 1, 2, 2, 4: the third row repeats the last place, the fourth takes
    // its index 3 plus 1.
    QList<int> out;
    for (qsizetype i = 0; i < rows.size(); ++i)
        out << (i > 0 && rows[i].loans == rows[i - 1].loans ? out.last() : int(i) + 1);
    return out;
}

SheetTable titled(const QString& sheet, const QString& title, const QStringList& columns)
{
    SheetTable t;
    t.sheet = sheet;
    t.title = title;
    t.columns = columns;
    return t;
}

// Returns a QVariant so that the text can stand in a row beside numbers. The dash keeps an unnamed
// book or reader from leaving an empty cell or a nameless bar.
QVariant orDash(const QString& s) { return s.isEmpty() ? QVariant(QStringLiteral("—")) : QVariant(s); }

// A name on an axis: a long one cut with an ellipsis.
QString axisName(const QString& s)
{
    // A title of 45 characters keeps its first 29 and the ellipsis, 30 in all; trimmed() drops a
    // blank left before the ellipsis. Two long titles with the same beginning can become equal
    // here, and chart() then numbers them.
    constexpr int Longest = 30;
    return s.size() > Longest ? s.left(Longest - 1).trimmed() + QStringLiteral("…") : s;
}

// A value axis from 0 with room for the numbers beside the longest bar.
QValueAxis* countAxis(double largest, const QFont& font, double room = 1.2)
{
    // The axis has no parent yet; it passes to the chart when chart() calls addAxis.
    auto* axis = new QValueAxis;
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->setLabelsFont(font);
    // The labels are whole numbers, so the top is at least 4: five ticks then fall on 0, 1, 2, 3,
    // 4 and no label repeats. A largest value of 42 with room 1.2 gives 50.4, rounded up to 51,
    // before applyNiceNumbers adjusts the range and the ticks.
    const double top = std::max(4.0, std::ceil(largest * room));
    axis->setRange(0, top);
    axis->setTickCount(5);
    axis->applyNiceNumbers();
    return axis;
}

} // namespace

QString periodText(const Statistics::Figures& f)
{
    // One missing end is enough for the dash, as half a period would read wrongly in the titles
    // built from this text.
    if (!f.from.isValid() || !f.to.isValid()) return QStringLiteral("—");
    return QStringLiteral("с %1 по %2").arg(Text::shortDate(f.from), Text::shortDate(f.to));
}

// A table without rows is still added, so that an index from the enum Table finds its own table
// whatever the figures hold.
QList<SheetTable> tables(const Statistics::Figures& f)
{
    using namespace Statistics;
    QList<SheetTable> out;
    const QString period = periodText(f);

    SheetTable summary = titled(QStringLiteral("Итоги"), QStringLiteral("Статистика библиотеки %1").arg(period), SummaryColumns);
    // The pie finds its slices by row number, so the rows for on time and late must stay at 7 and
    // 8, counted from 0; a row put in above them means moving OnTimeRow too. With 40 returns of
    // known date, 6 of them late, and 10 of unknown date, row 6 shows 50, row 7 shows 34 and row 8
    // shows 6.
    summary.rows = {
        {QStringLiteral("Выдач за период"), f.loans},
        {QStringLiteral("Выдач с нераспознанной датой выдачи (за все годы)"), f.dateNotRead},
        {QStringLiteral("Читателей, бравших книги"), f.readersWithLoans},
        {QStringLiteral("Читателей без выдач"), qlonglong(f.readersWithoutLoans.size())},
        {QStringLiteral("Книг в фонде"), f.books},
        {QStringLiteral("Стоимость фонда"), f.price},
        {QStringLiteral("Возвращено книг, выданных за период"), f.returnsKnown + f.returnsUnknown},
        {QStringLiteral("Возвращено в срок"), f.returnsKnown - f.returnsLate},
        {QStringLiteral("Возвращено с опозданием"), f.returnsLate},
        {QStringLiteral("Возвращено до записи событий (дата возврата неизвестна)"), f.returnsUnknown},
        {QStringLiteral("Доля возвращённых с опозданием"), f.lateShare()},
    };
    // Added at the end so that the rows the pie counts on do not shift.
    if (f.holdsKept)
        summary.rows << QVariantList{QStringLiteral("Броней поставлено за период"), f.holdsPlaced}
                     << QVariantList{QStringLiteral("Выдано книг по брони за период"), f.holdsIssued};
    // Without a return of known date both slices would be zero, so no pie is asked for.
    if (f.returnsKnown > 0) {
        summary.chart = Chart::Pie;
        summary.chartFrom = OnTimeRow;
        summary.chartRows = 2;
    }
    out << summary;

    // 24 entries are still shown by month; the 25th turns the table, its title and its chart to
    // years.
    const bool byYear = f.months.size() > MonthsShown;
    SheetTable months = titled(byYear ? QStringLiteral("Выдачи по годам") : QStringLiteral("Выдачи по месяцам"),
                      QStringLiteral("Выдачи по %1 %2").arg(byYear ? QStringLiteral("годам") : QStringLiteral("месяцам"), period),
                      byYear ? YearColumns : MonthColumns);
    // Only the first and the last entry are compared, which relies on the months standing in order
    // of date. The test for an empty list must come first, as first() and last() need an element.
    const bool oneYear = !f.months.isEmpty() && f.months.first().first.year() == f.months.last().first.year();
    // The local flag hides the function of the same name, hence the qualified call.
    for (const Month& m : byYear ? Statistics::byYear(f.months) : f.months) {
        // A row and its chart name are added together, because chart() finds the name by the row's
        // position.
        months.rows << QVariantList{byYear ? QString::number(m.first.year()) : monthName(m.first), m.loans};
        // Within one year the title tells the year and the bars the month.
        months.chartNames << (byYear ? QString::number(m.first.year())
                                     : oneYear ? monthName(m.first, true).section(u' ', 0, 0) : monthName(m.first, true));
    }
    months.chart = Chart::Column;
    // Counted before the row of unread dates is added, so that row stands in the table but gets no
    // column: twelve months and such a row make 13 rows and 12 columns.
    months.chartRows = int(months.rows.size());
    if (f.dateNotRead > 0) months.rows << QVariantList{DateNotRead, f.dateNotRead};
    out << months;

    SheetTable departments = titled(QStringLiteral("По цехам"), QStringLiteral("Выдачи по цехам %1").arg(period), DepartmentColumns);
    for (const Count& c : f.departments) departments.rows << QVariantList{c.label, c.count};
    departments.chart = Chart::Bar;
    out << departments;

    SheetTable books = titled(QStringLiteral("Книги"), QStringLiteral("Самые читаемые книги %1").arg(period), BookColumns);
    const QList<int> bookPlaces = places(f.topBooks);
    for (qsizetype i = 0; i < f.topBooks.size(); ++i) {
        const BookFigure& b = f.topBooks[i];
        books.rows << QVariantList{bookPlaces[i], b.inv, orDash(b.author), orDash(b.title), b.loans};
    }
    books.chart = Chart::Bar;
    // The title names the bar and the loans give its length; the place and the inventory number
    // stay in the table only.
    books.categoryColumn = 3;
    books.valueColumn = 4;
    out << books;

    SheetTable readers = titled(QStringLiteral("Читатели"), QStringLiteral("Самые активные читатели %1").arg(period), ReaderColumns);
    const QList<int> readerPlaces = places(f.topReaders);
    for (qsizetype i = 0; i < f.topReaders.size(); ++i) {
        const ReaderFigure& r = f.topReaders[i];
        readers.rows << QVariantList{readerPlaces[i], r.ticket, orDash(r.name), orDash(r.department), r.loans};
    }
    readers.chart = Chart::Bar;
    readers.categoryColumn = 2;
    readers.valueColumn = 4;
    out << readers;

    SheetTable without = titled(QStringLiteral("Без выдач"), QStringLiteral("Читатели без выдач %1").arg(period), WithoutColumns);
    // The whole list goes in whether or not it will be printed: print() needs its size for the
    // sentence that can stand in its place.
    for (const ReaderFigure& r : f.readersWithoutLoans)
        without.rows << QVariantList{r.ticket, orDash(r.name), orDash(r.department)};
    out << without;

    SheetTable fund = titled(QStringLiteral("Фонд"), QStringLiteral("Книжный фонд по годам издания"), FundColumns);
    for (const Decade& d : f.decades) fund.rows << QVariantList{d.label(), d.books, d.price};
    fund.rows << QVariantList{QStringLiteral("Всего"), f.books, f.price};
    fund.chart = Chart::Column;
    // Counts the decades and not the rows, which leaves out the total below them; drawn as a
    // column it would dwarf the others.
    fund.chartRows = int(f.decades.size());
    out << fund;
    return out;
}

QChart* chart(const SheetTable& t, const QFont& font)
{
    // The start and the count are both cut to the rows there are, and a negative chartRows means
    // all rows from the start. For the summary, start 7 and count 2 give rows 7 and 8; a start
    // past the end leaves n at 0 and no chart is made.
    const qsizetype from = std::min<qsizetype>(t.chartFrom, t.rows.size());
    const qsizetype n = t.chartRows < 0 ? t.rows.size() - from : std::min<qsizetype>(t.chartRows, t.rows.size() - from);
    if (t.chart == Chart::None || n <= 0) return nullptr;

    auto* c = new QChart;
    c->setAnimationOptions(QChart::NoAnimation);
    c->setFont(font);
    QFont titleFont = font;
    titleFont.setBold(true);
    c->setTitleFont(titleFont);
    c->setTitle(t.title);
    c->setMargins(QMargins(4, 4, 4, 4));

    if (t.chart == Chart::Pie) {
        auto* pie = new QPieSeries;
        for (qsizetype i = from; i < from + n; ++i) {
            const QVariantList& row = t.rows[i];
            QPieSlice* slice = pie->append(QStringLiteral("%1: %2").arg(row.value(t.categoryColumn).toString(),
                                                                       Text::display(row.value(t.valueColumn))),
                                           row.value(t.valueColumn).toDouble());
            slice->setLabelVisible(true);
            slice->setLabelFont(font);
        }
        pie->setPieSize(0.6);
        c->addSeries(pie);
        c->legend()->hide();
        // A pie has no axes, so everything below concerns bars and columns only.
        return c;
    }

    auto* set = new QBarSet(t.columns.value(t.valueColumn));
    set->setLabelFont(font);
    set->setLabelColor(Qt::black);
    set->setColor(QColor(0x4f, 0x81, 0xbd));
    QStringList names;
    QSet<QString> taken;
    double largest = 0;
    for (qsizetype i = from; i < from + n; ++i) {
        const QVariantList& row = t.rows[i];
        // Names given by the table are used whole; others come from the category column and are
        // shortened to fit the axis.
        const QString given = i - from < t.chartNames.size() ? t.chartNames[i - from]
                                                             : axisName(Text::display(row.value(t.categoryColumn)));
        // Three equal names become "X", "X (2)" and "X (3)". The number is added after the
        // shortening, so it is never cut off. Without it the axis would hold fewer names than
        // there are bars, and the bars after the repeated name would stand under the wrong ones.
        QString name = given;
        // The axis takes each name once: a second book of one title is told apart.
        for (int k = 2; taken.contains(name); ++k) name = given + QStringLiteral(" (%1)").arg(k);
        taken.insert(name);
        names << name;
        const double v = row.value(t.valueColumn).toDouble();
        *set << v;
        largest = std::max(largest, v);
    }
    auto* categories = new QBarCategoryAxis;
    categories->append(names);
    categories->setLabelsFont(font);
    // Many bars stand narrow: their numbers stand upright above them.
    const bool upright = t.chart == Chart::Column && names.size() > 12;
    // Upright numbers need more height above the column: a largest value of 100 asks for an axis
    // up to 135 instead of 120.
    QValueAxis* counts = countAxis(largest, font, upright ? 1.35 : 1.2);
    QAbstractBarSeries* series = nullptr;
    if (t.chart == Chart::Bar) {
        // Horizontal bars go up from the axis's start: the first row on top,
        // as in the table, is the last one drawn.
        std::reverse(names.begin(), names.end());
        // The names were turned round just above, so the values must be turned as well or each bar
        // would get another row's name: 9, 7, 4 become 4, 7, 9. The set and the axis were filled
        // in the table's order, so both are emptied and filled again.
        QList<qreal> values;
        for (int k = int(set->count()) - 1; k >= 0; --k) values << set->at(k);
        set->remove(0, set->count());
        set->append(values);
        categories->clear();
        categories->append(names);
        series = new QHorizontalBarSeries;
        c->addAxis(categories, Qt::AlignLeft);
        c->addAxis(counts, Qt::AlignBottom);
    } else {
        series = new QBarSeries;
        if (names.size() > 12) categories->setLabelsAngle(-90);
        c->addAxis(categories, Qt::AlignBottom);
        c->addAxis(counts, Qt::AlignLeft);
    }
    series->append(set);
    series->setBarWidth(0.7);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    // Enough digits for a large count to be written out in full rather than rounded.
    series->setLabelsPrecision(12);
    if (upright) series->setLabelsAngle(-90);
    // The series must be in the chart, like the axes already added, before attachAxis can join
    // them. The chart now owns the series and the axes, so deleting it frees them all.
    c->addSeries(series);
    series->attachAxis(categories);
    series->attachAxis(counts);
    c->legend()->hide();
    return c;
}

namespace {

// The picture of a table's chart for paper, a page wide.
QImage chartPicture(const SheetTable& t, QSize size)
{
    QFont font = QGuiApplication::font();
    // Sized in pixels of the picture, so the lettering keeps its proportion to the chart whatever
    // the screen's resolution.
    font.setPixelSize(20);
    QChart* c = chart(t, font);
    // The null image tells print() that this table has no picture.
    if (!c) return {};
    QChartView view(c);  // owns the chart
    view.setRenderHint(QPainter::Antialiasing);
    view.setFrameShape(QFrame::NoFrame);
    view.resize(size);
    // The chart lays itself out when its view is shown and its events run:
    // shown where no screen shows it.
    view.setAttribute(Qt::WA_DontShowOnScreen);
    view.show();
    QCoreApplication::processEvents();
    QImage picture(size, QImage::Format_RGB32);
    // A new QImage holds undefined pixels, so it is filled before anything is drawn on it.
    picture.fill(Qt::white);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    view.render(&p);
    return picture;
}

// The widths of each table's columns on paper, as shares, indexed by Table.
const QList<double> PaperWidths[] = {
    {300, 120},               // Summary
    {190, 80},                // Months
    {210, 70},                // Departments
    {45, 60, 170, 300, 55},   // Books
    {45, 115, 205, 150, 55},  // Readers
    {110, 260, 180},          // WithoutLoans
    {110, 70, 110},           // Fund
};

// A table's rows as cells for paper, numbers to the right.
std::vector<PageFlow::Row> paperRows(const SheetTable& t)
{
    // Cells are made for each column title, not for each value: a row shorter than the titles gets
    // empty cells and still fits the table. Only Int and LongLong values go to the right, the same
    // rule as FigureModel keeps on the screen.
    std::vector<PageFlow::Row> out;
    out.reserve(size_t(t.rows.size()));
    for (const QVariantList& row : t.rows) {
        PageFlow::Row cells;
        for (qsizetype j = 0; j < t.columns.size(); ++j) {
            const QVariant v = row.value(j);
            cells.push_back({Text::display(v), v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int});
        }
        out.push_back(std::move(cells));
    }
    return out;
}

} // namespace

int print(const Statistics::Figures& f, bool withReaderList, QPrinter& printer, Work::Progress* progress)
{
    setUpA4(printer, QStringLiteral("Статистика библиотеки"), QMarginsF(20, 15, 15, 15));
    const QList<SheetTable> all = tables(f);

    // The charts first, each drawn on the window's thread, where a chart is laid out.
    Work::begin(progress, QStringLiteral("Диаграммы"), all.size(), QStringLiteral("таблиц"));
    // Every table gets an entry, a null image where nothing is drawn, so that pictures[i] belongs
    // to all[i].
    QList<QImage> pictures;
    for (int i = 0; i < all.size(); ++i) {
        Work::check(progress);
        const SheetTable& t = all[i];
        // A picture of horizontal bars grows with its table, 34 pixels a row: 10 rows make it 560
        // high. The others have a fixed height.
        const QSize size = i == Summary ? QSize(1100, 440) : t.chart == Chart::Bar ? QSize(1000, 220 + 34 * int(t.rows.size())) : QSize(1000, 520);
        QImage image;
        if (t.chart != Chart::None && (i != WithoutLoans || withReaderList))
            LongWork::onWindowThread([&] { image = chartPicture(t, size); });
        pictures << image;
        Work::advance(progress);
    }
    // Made before the flow because table() receives references to these rows; they must stay in
    // place until PageFlow::print returns.
    std::vector<std::vector<PageFlow::Row>> rows;
    for (const SheetTable& t : all) rows.push_back(paperRows(t));

    const auto flow = [&](PageFlow& page) {
        page.text(Reminders::LibraryName);
        page.text(QStringLiteral("Статистика библиотеки"), PageFlow::Heading);
        page.text(QStringLiteral("Период: %1. Составлено %2.").arg(periodText(f), Text::shortDate(Text::today())));
        for (int i = 0; i < all.size(); ++i) {
            const SheetTable& t = all[i];
            const double share = i == Summary ? 0.9 : 0.97;
            page.text(t.title, PageFlow::Subheading,
                      pictures[i].isNull() ? page.tableStart() : page.pictureSize(pictures[i], share).height());
            // Only the number of readers is printed, and the picture and table below are passed
            // over.
            if (i == WithoutLoans && !withReaderList) {
                page.text(QStringLiteral("Читателей без выдач: %1 (список — в окне «Статистика» по кнопке «Показать список»).")
                              .arg(t.rows.size()));
                continue;
            }
            page.picture(pictures[i], share);
            QList<PageFlow::Column> columns;
            // The widths are shares, so only their proportion counts; a column without an entry in
            // PaperWidths takes 100.
            for (qsizetype c = 0; c < t.columns.size(); ++c) columns << PageFlow::Column{t.columns[c], PaperWidths[i].value(c, 100)};
            const std::vector<PageFlow::Row>& cells = rows[size_t(i)];
            page.table(columns, qsizetype(cells.size()), [&](qsizetype r) -> const PageFlow::Row& { return cells[size_t(r)]; });
        }
        return page.finish();
    };
    qsizetype allRows = 0;
    for (const auto& r : rows) allRows += qsizetype(r.size());
    return PageFlow::print(printer, allRows, QStringLiteral("Печать статистики"), progress, flow);
}

int saveAsPdf(const Statistics::Figures& f, bool withReaderList, const QString& path, Work::Progress* progress)
{
    // The pages come from the same print(), so the file and the paper are laid out by one code.
    return printToPdfFile(path, [&](QPrinter& printer) { return print(f, withReaderList, printer, progress); });
}

} // namespace StatisticsReport
