/*
 * Turns a query into printed table pages while keeping access to the query on the window's thread,
 * even when the drawing runs elsewhere. printListOnDefaultPrinter makes the printer and starts
 * long work that calls printList, which can also be called directly. printList wraps the query in
 * Rows and gives PageFlow a function that asks for one row at a time. Rows answers from a buffer
 * and goes back to the query only when the wanted row lies outside it.
 */
#include "ListPrinting.h"
#include "Printing.h"
#include "controls/LongWork.h"
#include "data/AppError.h"
#include "data/Progress.h"
#include "data/Query.h"
#include "data/Text.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// A bigger slice holds up the window longer at each read, a smaller one switches threads more
// often. Read in order, 4500 rows take three reads: 0 to 1999, 2000 to 3999 and 4000 to 4499.
constexpr int SliceRows = 2000;    // rows read on the window's thread at a time
constexpr int DefaultWidth = 100;  // of a column the grid gives no width, in screen pixels

PageFlow::Cell cellOf(const QVariant& v)
{
    // Tested before the type, because a null of a number type still reports that type and would
    // otherwise reach the number case.
    if (v.isNull()) return {};
    switch (v.typeId()) {
    case QMetaType::QDate:
        return {Text::shortDate(v.toDate())};
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return {v.toString(), true};
    default:
        return {v.toString()};
    }
}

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
            // Field positions are looked up once here, not for each cell. A column with a value
            // function gets -1, as at() calls that function instead of reading a field.
            for (const GridColumn& c : columns_) fields_ << (c.value ? -1 : query.FieldIndex(c.field));
        });
    }
    int count() const { return count_; }
    QList<PageFlow::Column> columns() const
    {
        QList<PageFlow::Column> out;
        for (const GridColumn& c : columns_) out << PageFlow::Column{c.title, double(c.width > 0 ? c.width : DefaultWidth)};
        return out;
    }

    // The row must be below count(). The reference points into the buffer, so it holds only until
    // a call that loads another slice.
    const PageFlow::Row& at(qsizetype row)
    {
        // The buffer covers from_ up to, but not including, from_ + rows_.size(). It starts empty,
        // so the first call always loads; a step back before from_ loads again too, starting at
        // the row asked for.
        if (row < from_ || row >= from_ + qsizetype(rows_.size())) {
            from_ = row;
            const qsizetype to = std::min<qsizetype>(count_, row + SliceRows);
            // Every row gets its full number of cells beforehand, so the reading below can fill
            // them by index.
            rows_.assign(size_t(to - row), PageFlow::Row(size_t(columns_.size())));
            LongWork::onWindowThread([&] {
                for (qsizetype r = row; r < to; ++r)
                    for (qsizetype c = 0; c < columns_.size(); ++c) {
                        const auto i = int(r);
                        rows_[size_t(r - row)][size_t(c)] = cellOf(columns_[c].value ? columns_[c].value(query_, i)
                                                                    : fields_[c] < 0 ? QVariant()
                                                                                     : query_.Value(i, fields_[c]));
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
    qsizetype from_ = 0;
    std::vector<PageFlow::Row> rows_;
};

} // namespace

int printList(const Query& query, const QList<GridColumn>& columns, const QString& title, QPrinter& printer,
              Work::Progress* progress)
{
    setUpA4(printer, title, QMarginsF(15, 15, 15, 15));
    Rows rows(query, columns);
    // Nothing is kept between runs of this function, so a second pass can start from row 0; at()
    // reloads the first slice if it has been replaced.
    const auto flow = [&](PageFlow& page) {
        page.text(title, PageFlow::Subheading, page.tableStart());
        page.table(rows.columns(), rows.count(), [&](qsizetype r) -> const PageFlow::Row& { return rows.at(r); });
        page.text(QStringLiteral("Строк: %1").arg(rows.count()));
        return page.finish();
    };
    // The rows measured first, so that each page can say how many there are.
    return PageFlow::print(printer, rows.count(), QStringLiteral("Печать списка"), progress, flow);
}

std::optional<int> printListOnDefaultPrinter(QWidget* window, const Query& query, const QList<GridColumn>& columns,
                                             const QString& title)
{
    // A QPrinter cannot be copied, so the work shares ownership of it. The query is passed as a
    // bare pointer and must outlive the work, while the columns and title are copied.
    auto printer = std::make_shared<QPrinter>(defaultPrinter(), QPrinter::HighResolution);
    const Query* list = &query;
    return LongWork::compute(window, QStringLiteral("Печать списка"), [printer, list, columns, title](Work::Progress& progress) {
        return printList(*list, columns, title, *printer, &progress);
    });
}
