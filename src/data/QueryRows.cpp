#include "QueryRows.h"
#include "Connection.h"
#include "ImagePlan.h"
#include "Statement.h"
#include "TableImages.h"
#include "Text.h"
#include "Transaction.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <algorithm>
#include <limits>
#include <sqlite3.h>

namespace FieldValue {

QVariant fromStorage(ColumnType type, const QVariant& stored)
{
    if (stored.isNull()) return QVariant();
    if (type == ColumnType::Date && stored.typeId() == QMetaType::QString) {
        const QDate d = Text::isoDate(stored.toString());
        return d.isValid() ? QVariant(d) : stored;
    }
    return stored;
}

QVariant toStorage(ColumnType type, const QVariant& value)
{
    if (!value.isValid() || value.isNull()) return QVariant();
    if (value.typeId() == QMetaType::QDate) return value.toDate().toString(Qt::ISODate);
    if (value.typeId() == QMetaType::QDateTime) return value.toDateTime().date().toString(Qt::ISODate);
    if (type == ColumnType::Text) return value.toString();
    return value;
}

QVariant fromInput(ColumnType type, const QString& text)
{
    const QString t = Text::trimBlanks(text);
    switch (type) {
    case ColumnType::Integer: {
        if (t.isEmpty()) return QVariant();
        bool ok = false;
        const qlonglong n = t.toLongLong(&ok);
        return ok ? QVariant(n) : QVariant(text);
    }
    case ColumnType::Date: {
        if (t.isEmpty()) return QVariant();
        QDate d = Text::locale().toDate(t, QLocale::ShortFormat);
        if (!d.isValid()) d = QDate::fromString(t, Qt::ISODate);
        return d.isValid() ? QVariant(d) : QVariant(text);
    }
    case ColumnType::Text: break;
    }
    return QVariant(text);
}

bool same(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    const bool na = a.typeId() == QMetaType::LongLong || a.typeId() == QMetaType::Int
                    || a.typeId() == QMetaType::Double;
    const bool nb = b.typeId() == QMetaType::LongLong || b.typeId() == QMetaType::Int
                    || b.typeId() == QMetaType::Double;
    if (na && nb) return a.toDouble() == b.toDouble();
    if (a.typeId() == QMetaType::QDate || b.typeId() == QMetaType::QDate)
        return a.toDate() == b.toDate();
    return a.toString() == b.toString();
}

} // namespace FieldValue

// ------------------------------------------------------------------ a list read a page at a time

// Where a list read a page at a time stands. Rows are read in rowid order
// (the file's natural order, which the image keeps too); a search looks
// through the table a slice of rowids at a time, so that no statement scans
// far past a moment's work for a pattern few rows match.
struct QueryRows::Paging {
    const TableDef* table = nullptr;
    ImagePlan plan;      // how the image answers the same statement
    QString name;        // the table's, in lower case (as the log names it)
    QString columns;     // the fields' columns, joined
    QString condition;   // of a search: " and upper(column) like ?", else empty
    QVariant pattern;    // the search's
    // Every row up to this rowid was looked at (and those that belong to
    // the list are held).
    qint64 scanned = std::numeric_limits<qint64>::min();
    qint64 slice = 8192;             // rowids a search looks through in one statement
    bool started = false;            // the first page is read
    qint64 version = -1, changes = -1;  // of the file at the last page
    ChangeLog::Mark mark;            // the log's, at the last page
    qint64 layout = 0;               // how the table lay then
};

QueryRows::QueryRows() = default;
QueryRows::~QueryRows() = default;
QueryRows::QueryRows(QueryRows&&) noexcept = default;
QueryRows& QueryRows::operator=(QueryRows&&) noexcept = default;

namespace {

// The first rows a search reads: a screenful and some.
constexpr int FirstSearchRows = 64;

void tell(const std::function<void(int)>& f, int row)
{
    if (f) f(row);
}

bool sameValues(const QList<QVariant>& a, const QList<QVariant>& b)
{
    if (a.size() != b.size()) return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].typeId() != b[i].typeId() || a[i] != b[i]) return false;
    return true;
}

} // namespace

QueryRows QueryRows::read(Connection* conn, const QueryStatement& statement)
{
    QueryRows out;
    out.shape_ = statement.shape();
    out.types_ = statement.fieldTypes(out.shape_);
    // The circulation windows' lists of loans (LoanLists.h).
    if (conn->tableImagesUsed()) out.loans_ = LoanList::serve(conn, statement, out.shape_);
    if (out.loans_) return out;
    // Served from the table's shared image where it is ready: exactly the
    // rows the statement gives, in its order, without reading the table.
    const auto plan = conn->tableImagesUsed() ? ImagePlan::of(statement, out.shape_) : std::nullopt;
    if (plan) {
        if (auto image = conn->images().current(*plan->table)) {
            out.showFromImage(std::move(image), *plan);
            return out;
        }
        if (!conn->onServer() && !conn->inTransaction()) {
            // Its image is being made: the file gives the list a page at a time meanwhile.
            auto p = std::make_unique<Paging>();
            p->table = plan->table;
            p->plan = *plan;
            p->name = plan->table->name.toLower();
            QStringList columns;
            for (int c : plan->fields) columns << plan->table->columns[size_t(c)].name;
            p->columns = columns.join(u',');
            if (plan->prefixColumn >= 0) {
                p->condition = QStringLiteral(" and upper(%1) like ?").arg(plan->table->columns[size_t(plan->prefixColumn)].name);
                p->pattern = statement.values().value(0);
            }
            out.paging_ = std::move(p);
            out.readMore(conn, plan->prefixColumn >= 0 ? FirstSearchRows : Page, SearchBudgetMs, -1, {});
            return out;
        }
    }
    QList<QVariant> values;
    Statement st(conn, statement.engineStatement(out.shape_, values));
    for (int i = 0; i < values.size(); ++i) st.bind(i, values[i]);
    const int first = int(out.shape_.tables.size());
    while (st.step()) {
        for (int t = 0; t < first; ++t) out.rowids_.push_back(st.integer(t));
        readRow(st, first, out.types_, out.rows_);
    }
    return out;
}

bool QueryRows::readMore(Connection* conn, int want, int budgetMs, int keep, const Changes& changes)
{
    if (!paging_) return false;
    Paging& p = *paging_;
    const int held = rows_.count();
    bool done = false;
    // As the file stood before the read: a commit during it is looked for again.
    const qint64 version = ChangeLog::dataVersion(conn), total = sqlite3_total_changes64(conn->handle());
    {
        Transaction snapshot(conn, Transaction::Lock::Snapshot);
        if (!p.started) {
            p.started = true;
            if (conn->keepsChangeLog()) {
                p.mark = ChangeLog::now(conn);
                p.layout = ChangeLog::layout(conn).of(p.name);
            }
        } else if (version != p.version || total != p.changes) {
            bringUpToDate(conn, keep, changes);
        }
        const QString head = QStringLiteral("select rowid, %1 from %2 where rowid > ?").arg(p.columns, p.table->name);
        const auto readRows = [&](Statement& st) {
            int n = 0;
            for (; st.step(); ++n) {
                rowids_.push_back(st.integer(0));
                readRow(st, 1, types_, rows_);
            }
            st.reset();
            return n;
        };
        if (p.condition.isEmpty()) {
            Statement st(conn, head + QStringLiteral(" order by rowid limit ?"));
            st.bind(0, p.scanned);
            st.bind(1, qint64(want));
            const int n = readRows(st);
            if (n < want) done = true;
            else p.scanned = rowids_.back();
        } else {
            // (Each apart: min and max together make the engine read the whole table.)
            Statement ends(conn, QStringLiteral("select (select min(rowid) from %1), (select max(rowid) from %1)").arg(p.table->name));
            ends.step();
            if (ends.type(0) == SQLITE_NULL) {
                done = true;  // an empty table
            } else {
                const qint64 end = ends.integer(1);
                if (p.scanned == std::numeric_limits<qint64>::min()) p.scanned = ends.integer(0) - 1;
                Statement st(conn, head + QStringLiteral(" and rowid <= ?") + p.condition
                                       + QStringLiteral(" order by rowid limit ?"));
                QElapsedTimer clock;
                clock.start();
                for (int got = 0; !done;) {
                    if (p.scanned >= end) {
                        done = true;
                        break;
                    }
                    const qint64 to = end - p.scanned <= p.slice ? end : p.scanned + p.slice;
                    const qint64 sliceStart = clock.elapsed();
                    st.bind(0, p.scanned);
                    st.bind(1, to);
                    st.bind(2, p.pattern);
                    st.bind(3, qint64(want - got));
                    got += readRows(st);
                    if (got >= want) {
                        p.scanned = rowids_.back();
                        break;
                    }
                    p.scanned = to;
                    // Slices of some milliseconds each.
                    const qint64 took = clock.elapsed() - sliceStart;
                    if (took < 4) p.slice = std::min<qint64>(p.slice * 2, qint64(1) << 24);
                    else if (took > 12) p.slice = std::max<qint64>(p.slice / 2, 1024);
                    if (budgetMs >= 0 && clock.elapsed() >= budgetMs) break;
                }
            }
        }
        snapshot.commit();
    }
    p.version = version;
    p.changes = total;
    const bool came = rows_.count() > held;
    if (done) {
        paging_.reset();
        return came;
    }
    // Its image made meanwhile, and the same rows: shown from the image.
    TableImages& images = conn->images();
    if (images.ready(*p.table))
        if (auto image = images.current(*p.table); image && sameAsImage(*image, p.plan)) showFromImage(std::move(image), p.plan);
    return came;
}

// The rows held brought to this moment: those the log names read again (a
// row changed, deleted, or come within what was looked at), or every row
// looked at read again where the log cannot tell (a marker, the rows
// renumbered, a library that keeps no log).
void QueryRows::bringUpToDate(Connection* conn, int keep, const Changes& changes)
{
    Paging& p = *paging_;
    bool whole = !conn->keepsChangeLog();
    std::vector<qint64> ids;
    if (!whole) {
        const ChangeLog::Read read = ChangeLog::since(conn, p.mark);
        p.mark = read.mark;
        if (const qint64 layout = read.layout.of(p.name); layout != p.layout) {
            p.layout = layout;
            whole = true;
        }
        for (const ChangeLog::Entry& e : read.entries) {
            if (e.marker()) whole = true;
            else if (e.table == p.name && e.row <= p.scanned) ids.push_back(e.row);
        }
    }
    const int width = int(shape_.names.size());
    if (whole) {
        Statement st(conn, QStringLiteral("select rowid, %1 from %2 where rowid <= ?%3 order by rowid")
                               .arg(p.columns, p.table->name, p.condition));
        st.bind(0, p.scanned);
        if (!p.condition.isEmpty()) st.bind(1, p.pattern);
        RowStore now;
        std::vector<qint64> nowIds;
        while (st.step()) {
            nowIds.push_back(st.integer(0));
            readRow(st, 1, types_, now);
        }
        // Every rowid held before or now, in order.
        std::vector<qint64> all = rowids_;
        all.insert(all.end(), nowIds.begin(), nowIds.end());
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        for (qint64 id : all) {
            const auto at = std::lower_bound(nowIds.begin(), nowIds.end(), id);
            if (at != nowIds.end() && *at == id) {
                const QList<QVariant> values = now.row(int(at - nowIds.begin()), width);
                apply(id, &values, keep, changes);
            } else {
                apply(id, nullptr, keep, changes);
            }
        }
        return;
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.empty()) return;
    Statement st(conn, QStringLiteral("select rowid, %1 from %2 where rowid = ?%3").arg(p.columns, p.table->name, p.condition));
    for (qint64 id : ids) {
        st.bind(0, id);
        if (!p.condition.isEmpty()) st.bind(1, p.pattern);
        RowStore now;
        if (st.step()) {
            readRow(st, 1, types_, now);
            const QList<QVariant> values = now.row(0, width);
            apply(id, &values, keep, changes);
        } else {
            apply(id, nullptr, keep, changes);
        }
        st.reset();
    }
}

int QueryRows::place(qint64 id) const
{
    return int(std::lower_bound(rowids_.begin(), rowids_.end(), id) - rowids_.begin());
}

// The row of rowid id as it is now (none: not in the list now), laid over
// the rows held.
void QueryRows::apply(qint64 id, const QList<QVariant>* now, int keep, const Changes& changes)
{
    const int at = place(id);
    const bool held = at < int(rowids_.size()) && rowids_[size_t(at)] == id;
    if (held && at == keep) return;
    const int width = int(shape_.names.size());
    if (held && now) {
        if (sameValues(rows_.row(at, width), *now)) return;
        rows_.replaceRow(at, *now);
        tell(changes.changed, at);
    } else if (held) {
        tell(changes.aboutToRemove, at);
        rows_.removeRow(at);
        rowids_.erase(rowids_.begin() + at);
        tell(changes.removed, at);
    } else if (now) {
        tell(changes.aboutToInsert, at);
        rows_.insertRow(at, *now);
        rowids_.insert(rowids_.begin() + at, id);
        tell(changes.inserted, at);
    }
}

// ------------------------------------------------------------------ shown from an image

void QueryRows::showFromImage(std::shared_ptr<const TableImage> image, const ImagePlan& plan)
{
    if (plan.prefixColumn < 0) {
        shared_ = image->everyRow();
        imageCount_ = image->count();
        ownView_ = false;
        view_.clear();
    } else {
        view_ = plan.rows(*image);
        ownView_ = true;
    }
    image_ = std::move(image);
    imageField_ = plan.fields;
    rows_.clear();
    rowids_.clear();
    paging_.reset();
}

// The rows held are the first the image gives for the statement, value for value.
bool QueryRows::sameAsImage(const TableImage& image, const ImagePlan& plan) const
{
    const std::vector<int> rows = plan.prefixColumn < 0 ? std::vector<int>() : plan.rows(image);
    const auto shared = plan.prefixColumn < 0 ? image.everyRow() : nullptr;
    const int total = plan.prefixColumn < 0 ? image.count() : int(rows.size());
    const int n = rows_.count();
    if (total < n) return false;
    for (int i = 0; i < n; ++i) {
        const int e = plan.prefixColumn >= 0 ? rows[size_t(i)] : shared ? (*shared)[size_t(i)] : i;
        if (image.rowid(e) != rowids_[size_t(i)]) return false;
        for (int f = 0; f < int(plan.fields.size()); ++f) {
            const QVariant a = image.value(e, plan.fields[size_t(f)]), b = rows_.value(i, f);
            if (a.typeId() != b.typeId() || a != b) return false;
        }
    }
    return true;
}

// ------------------------------------------------------------------ rows

int QueryRows::count() const
{
    if (loans_) return loans_->count();
    if (!image_) return rows_.count();
    if (ownView_) return int(view_.size());
    return shared_ ? int(shared_->size()) : imageCount_;
}

QList<QVariant> QueryRows::row(int row) const
{
    QList<QVariant> values;
    for (int f = 0; f < shape_.names.size(); ++f) values << cell(row, f);
    return values;
}

qint64 QueryRows::rowid(int row, int table) const
{
    if (loans_) return loans_->rowid(row, table);
    const int e = entry(row);
    if (e >= 0) return image_->rowid(e);
    return rowids_[size_t(own(e)) * size_t(shape_.tables.size()) + size_t(table)];
}

void QueryRows::setRowid(int row, int table, qint64 id)
{
    if (loans_) return loans_->setRowid(row, table, id);
    const int k = image_ ? ownRow(row) : row;
    rowids_[size_t(k) * size_t(shape_.tables.size()) + size_t(table)] = id;
}

void QueryRows::ownView()
{
    if (!image_ || ownView_) return;
    if (shared_) {
        view_ = *shared_;
    } else {
        view_.resize(size_t(imageCount_));
        for (int i = 0; i < imageCount_; ++i) view_[size_t(i)] = i;
    }
    shared_.reset();
    ownView_ = true;
}

int QueryRows::ownRow(int row)
{
    ownView();
    const int e = view_[size_t(row)];
    if (e < 0) return own(e);
    const int k = rows_.count();
    image_->copyRow(rows_, e, imageField_);
    rowids_.push_back(image_->rowid(e));
    view_[size_t(row)] = -1 - k;
    return k;
}

void QueryRows::replaceRow(int row, const QList<QVariant>& values)
{
    if (loans_) return loans_->replaceRow(row, values);
    if (!image_) return rows_.replaceRow(row, values);
    ownView();
    const int e = view_[size_t(row)];
    if (e < 0) return rows_.replaceRow(own(e), values);
    const int k = rows_.count();
    rows_.appendRow(values);
    rowids_.push_back(image_->rowid(e));
    view_[size_t(row)] = -1 - k;
}

void QueryRows::removeRow(int row)
{
    if (loans_) return loans_->removeRow(row);
    if (image_) {
        ownView();
        view_.erase(view_.begin() + row);
        return;
    }
    const size_t width = size_t(shape_.tables.size());
    rows_.removeRow(row);
    rowids_.erase(rowids_.begin() + ptrdiff_t(size_t(row) * width), rowids_.begin() + ptrdiff_t(size_t(row + 1) * width));
}

void QueryRows::appendBlank()
{
    if (loans_) return loans_->appendBlank();
    const int k = rows_.count();
    rows_.appendRow(QList<QVariant>(shape_.names.size()));
    for (int t = 0; t < shape_.tables.size(); ++t) rowids_.push_back(0);
    if (image_) {
        ownView();
        view_.push_back(-1 - k);
    }
}
