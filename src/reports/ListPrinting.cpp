#include "ListPrinting.h"
#include "Printing.h"
#include "controls/LongWork.h"
#include "data/AppError.h"
#include "data/Progress.h"
#include "data/Query.h"
#include "data/Text.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int SliceRows = 2000;  // rows read on the window's thread at a time
constexpr int DefaultWidth = 100;  // of a column the grid gives no width, in screen pixels

QString shown(const QVariant& v)
{
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDate) return Text::shortDate(v.toDate());
    return v.toString();
}

bool isNumber(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

QFont paperFont(double points, bool bold)
{
    QFont f(QGuiApplication::font().family());
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

struct Cell {
    QString text;
    bool number = false;
};
using Row = std::vector<Cell>;

// The list's rows as the printing reads them: its visible columns, a slice
// at a time on the window's thread.
class Rows {
public:
    Rows(const Query& query, const QList<GridColumn>& columns) : query_(query)
    {
        for (const GridColumn& c : columns)
            if (c.visible) columns_ << c;
        LongWork::onWindowThread([&] {
            count_ = query.RecordCount();
            for (const GridColumn& c : columns_) fields_ << (c.value ? -1 : query.FieldIndex(c.field));
        });
    }
    int count() const { return count_; }
    const QList<GridColumn>& columns() const { return columns_; }

    const Row& at(int row)
    {
        if (row < from_ || row >= from_ + int(rows_.size())) {
            from_ = row;
            const int to = std::min(count_, row + SliceRows);
            rows_.assign(size_t(to - row), Row(size_t(columns_.size())));
            LongWork::onWindowThread([&] {
                for (int r = row; r < to; ++r)
                    for (qsizetype c = 0; c < columns_.size(); ++c) {
                        const QVariant v = columns_[c].value ? columns_[c].value(query_, r)
                                           : fields_[c] < 0  ? QVariant()
                                                             : query_.Value(r, fields_[c]);
                        rows_[size_t(r - row)][size_t(c)] = Cell{shown(v), isNumber(v)};
                    }
            });
        }
        return rows_[size_t(row - from_)];
    }

private:
    const Query& query_;
    QList<GridColumn> columns_;
    QList<int> fields_;
    int count_ = 0;
    int from_ = 0;
    std::vector<Row> rows_;
};

// Where everything stands on a page, in the printer's dots.
class Layout {
public:
    Layout(QPrinter& printer, const QList<GridColumn>& columns)
        : area_(printer.pageLayout().paintRectPixels(printer.resolution())), font_(paperFont(9, false)),
          bold_(paperFont(9, true)), heading_(paperFont(12, true)), metrics_(font_, &printer),
          boldMetrics_(bold_, &printer), headingMetrics_(heading_, &printer)
    {
        pad_ = metrics_.height() / 4;
        rule_ = printer.resolution() / 150.0;
        double total = 0;
        for (const GridColumn& c : columns) total += c.width > 0 ? c.width : DefaultWidth;
        double x = 0;
        for (const GridColumn& c : columns) {
            const double w = area_.width() * (c.width > 0 ? c.width : DefaultWidth) / std::max(total, 1.0);
            left_ << x;
            width_ << w;
            x += w;
        }
        titles_.resize(size_t(columns.size()));
        for (qsizetype c = 0; c < columns.size(); ++c) titles_[size_t(c)] = Cell{columns[c].title, false};
        titlesHeight_ = height(titles_, boldMetrics_);
        bottom_ = area_.height() - 2 * metrics_.height();  // the page's number below
    }

    double height(const Row& row, const QFontMetricsF& m) const
    {
        double h = m.height();
        for (size_t c = 0; c < row.size() && c < size_t(width_.size()); ++c)
            if (!row[c].text.isEmpty())
                h = std::max(h, m.boundingRect(textRect(qsizetype(c), 0, 1e9), Qt::TextWordWrap, row[c].text).height());
        return std::min(h + 2 * pad_, bottom_ / 2);  // a row of a page's height at most
    }
    double rowHeight(const Row& row) const { return height(row, metrics_); }

    // The top of the table on a page: under the list's title on the first.
    double tableTop(int page, const QString& title) const
    {
        return page == 0 ? headingMetrics_.boundingRect(QRectF(0, 0, area_.width(), 1e9), Qt::TextWordWrap, title).height()
                               + metrics_.height()
                         : 0;
    }
    double titlesHeight() const { return titlesHeight_; }
    double bottom() const { return bottom_; }
    double lineHeight() const { return metrics_.height(); }

    void heading(QPainter& p, const QString& title) const
    {
        p.setFont(heading_);
        p.drawText(QRectF(0, 0, area_.width(), bottom_), Qt::TextWordWrap, title);
    }
    // A row at y, ruled round; the titles in bold on a grey ground.
    void row(QPainter& p, double y, double h, const Row& cells, bool titles) const
    {
        if (titles) p.fillRect(QRectF(0, y, area_.width(), h), QColor(0xe8, 0xe8, 0xe8));
        p.setFont(titles ? bold_ : font_);
        p.setPen(Qt::black);
        for (size_t c = 0; c < cells.size(); ++c) {
            const Qt::Alignment align = cells[c].number ? Qt::AlignRight : Qt::AlignLeft;
            p.drawText(textRect(qsizetype(c), y + pad_, h - 2 * pad_), int(align | Qt::AlignTop | Qt::TextWordWrap),
                       cells[c].text);
        }
        p.setPen(QPen(QColor(0x80, 0x80, 0x80), rule_));
        for (qsizetype c = 0; c < left_.size(); ++c) p.drawRect(QRectF(left_[c], y, width_[c], h));
    }
    void foot(QPainter& p, const QString& text, double y, Qt::Alignment align) const
    {
        p.setFont(font_);
        p.setPen(Qt::black);
        p.drawText(QRectF(0, y, area_.width(), metrics_.height()), int(align), text);
    }
    double pageHeight() const { return area_.height(); }
    const Row& titles() const { return titles_; }

private:
    QRectF textRect(qsizetype c, double y, double h) const { return QRectF(left_[c] + pad_, y, width_[c] - 2 * pad_, h); }

    QRectF area_;
    QFont font_, bold_, heading_;
    QFontMetricsF metrics_, boldMetrics_, headingMetrics_;
    double pad_ = 0, rule_ = 0, titlesHeight_ = 0, bottom_ = 0;
    QList<double> left_, width_;
    Row titles_;
};

} // namespace

int printList(const Query& query, const QList<GridColumn>& columns, const QString& title, QPrinter& printer,
              Work::Progress* progress)
{
    setUpA4(printer, title, QMarginsF(15, 15, 15, 15));
    Rows rows(query, columns);
    const Layout layout(printer, rows.columns());
    const int n = rows.count();

    // Where each page begins: the rows measured first, so that each page
    // can say how many there are.
    Work::begin(progress, QStringLiteral("Разметка листов"), n, QStringLiteral("строк"));
    std::vector<int> firstOfPage{0};
    std::vector<double> heights(static_cast<size_t>(n));
    double y = layout.tableTop(0, title) + layout.titlesHeight();
    for (int r = 0; r < n; ++r) {
        if (r % 256 == 0) {
            Work::check(progress);
            Work::advance(progress, std::min(256, n - r));
        }
        heights[size_t(r)] = layout.rowHeight(rows.at(r));
        if (y + heights[size_t(r)] > layout.bottom() && r > firstOfPage.back()) {
            firstOfPage.push_back(r);
            y = layout.tableTop(1, title) + layout.titlesHeight();
        }
        y += heights[size_t(r)];
    }
    const bool countOnPageOfItsOwn = y + 1.5 * layout.lineHeight() > layout.bottom();
    const int pages = int(firstOfPage.size()) + (countOnPageOfItsOwn ? 1 : 0);

    Work::begin(progress, QStringLiteral("Печать списка"), pages, QStringLiteral("листов"));
    QPainter painter;
    beginPainting(painter, printer);
    try {
        for (int page = 0; page < pages; ++page) {
            Work::check(progress);
            if (page > 0 && !printer.newPage()) throw AppError(QStringLiteral("Не удалось начать новую страницу"));
            if (page == 0) layout.heading(painter, title);
            y = layout.tableTop(page, title);
            if (page < int(firstOfPage.size())) {
                layout.row(painter, y, layout.titlesHeight(), layout.titles(), true);
                y += layout.titlesHeight();
                const int end = page + 1 < int(firstOfPage.size()) ? firstOfPage[size_t(page) + 1] : n;
                for (int r = firstOfPage[size_t(page)]; r < end; ++r) {
                    layout.row(painter, y, heights[size_t(r)], rows.at(r), false);
                    y += heights[size_t(r)];
                }
            }
            if (page == pages - 1)
                layout.foot(painter, QStringLiteral("Строк: %1").arg(n), y + 0.5 * layout.lineHeight(), Qt::AlignLeft);
            layout.foot(painter, QStringLiteral("лист %1 из %2").arg(page + 1).arg(pages),
                        layout.pageHeight() - layout.lineHeight(), Qt::AlignRight);
            Work::advance(progress);
        }
    } catch (...) {
        printer.abort();  // nothing goes to the printer
        throw;
    }
    Work::noLongerStoppable(progress);  // the run goes to the printer, or its file is written whole
    if (!painter.end()) throw AppError(QStringLiteral("Не удалось завершить печать"));
    return pages;
}

std::optional<int> printListOnDefaultPrinter(QWidget* window, const Query& query, const QList<GridColumn>& columns,
                                             const QString& title)
{
    auto printer = std::make_shared<QPrinter>(defaultPrinter(), QPrinter::HighResolution);
    const Query* list = &query;
    return LongWork::compute(window, QStringLiteral("Печать списка"), [printer, list, columns, title](Work::Progress& progress) {
        return printList(*list, columns, title, *printer, &progress);
    });
}
