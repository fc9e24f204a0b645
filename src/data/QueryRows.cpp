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
#include <map>
#include <optional>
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

// Where a list read a page at a time stands. Rows are read in the order of
// one table's rowids (the file's natural order, which the images keep too;
// on the server the rows' places): the table listed, or the loans of a list
// of loans, each loan with the rows joined to it. A search, a list of loans
// in a state and every list on the server look through the table a slice
// of rowids at a time, so that no statement scans far past a moment's work
// for rows few of them hold.
struct QueryRows::Paging {
    const TableDef* table = nullptr;  // the table whose rowids give the order
    std::optional<ImagePlan> plan;    // a list of that one table its image answers, or
    std::optional<QueryStatement> statement;  // a list of loans the images answer (LoanLists.h)
    QStringList names;             // the shape's tables, in lower case (as the log names them)
    std::vector<qint64> layouts;   // how each lay at the last page
    int key = 0;                   // the place of the table of the order among them
    QString select;     // every table's rowid, then the fields, and the conditions
    QString id;         // the rowid of the table of the order, as the statement names it
    QString condition;  // of a search: " and upper(column) like ?", else empty
    QVariant pattern;   // the search's
    QString order;      // " order by" the rowids, as the statement gives its rows
    bool sliced = false;     // looked through a slice of rowids at a time
    bool wholeSlices = false;  // a slice read whole: a loan's joined rows come together
    // Every row up to this rowid was looked at (and those that belong to
    // the list are held).
    qint64 scanned = std::numeric_limits<qint64>::min();
    qint64 slice = 8192, sliceMin = 1024, sliceMax = qint64(1) << 24;  // rowids a slice spans
    bool started = false;            // the first page is read
    qint64 version = -1, changes = -1;  // of the file at the last page
    ChangeLog::Mark mark;            // the log's, at the last page
};

struct QueryRows::Fresh {
    std::vector<qint64> rowids;  // per table
    QList<QVariant> values;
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

const TableDef* tableNamed(const QString& name)
{
    for (const TableDef& t : Schema::tables())
        if (t.name.compare(name, Qt::CaseInsensitive) == 0) return &t;
    return nullptr;
}

} // namespace

QueryRows QueryRows::read(Connection* conn, const QueryStatement& statement)
{
    QueryRows out;
    out.shape_ = statement.shape();
    out.types_ = statement.fieldTypes(out.shape_);
    if (conn->tableImagesUsed()) {
        // The circulation windows' lists of loans (LoanLists.h): from the
        // images, or a page at a time while they are being made.
        out.loans_ = LoanList::serve(conn, statement, out.shape_);
        if (out.loans_) return out;
        if (!conn->inTransaction())
            if (const auto order = LoanList::order(statement, out.shape_)) {
                bool ready = true;
                for (const QString& name : out.shape_.tables)
                    if (const TableDef* t = tableNamed(name)) ready = conn->images().current(*t) && ready;  // (each asked for)
                QList<QVariant> values;
                const QString select = statement.engineStatement(out.shape_, values);
                if (!ready && values.isEmpty()) {
                    auto p = std::make_unique<Paging>();
                    p->table = tableNamed(out.shape_.tables[order->front()]);
                    p->statement = statement;
                    p->key = order->front();
                    p->select = select;
                    QStringList ids;
                    for (int t : *order) ids << out.shape_.tables[t] + QStringLiteral(".rowid");
                    p->order = QStringLiteral(" order by ") + ids.join(u',');
                    p->wholeSlices = order->size() > 1;
                    out.startPages(conn, std::move(p), Page);
                    return out;
                }
            }
    }
    // Served from the table's shared image where it is ready: exactly the
    // rows the statement gives, in its order, without reading the table.
    const auto plan = conn->tableImagesUsed() ? ImagePlan::of(statement, out.shape_) : std::nullopt;
    if (plan) {
        if (auto image = conn->images().current(*plan->table)) {
            out.showFromImage(std::move(image), *plan);
            return out;
        }
        if (!conn->inTransaction()) {
            // Its image is being made: the engine gives the list a page at a time meanwhile.
            auto p = std::make_unique<Paging>();
            p->table = plan->table;
            p->plan = *plan;
            QStringList columns;
            for (int c : plan->fields) columns << plan->table->columns[size_t(c)].name;
            p->select = QStringLiteral("select %1.rowid, %2 from %1 where 1=1").arg(plan->table->name, columns.join(u','));
            p->order = QStringLiteral(" order by %1.rowid").arg(plan->table->name);
            if (plan->prefixColumn >= 0) {
                p->condition = QStringLiteral(" and upper(%1) like ?").arg(plan->table->columns[size_t(plan->prefixColumn)].name);
                p->pattern = statement.values().value(0);
            }
            out.startPages(conn, std::move(p), plan->prefixColumn >= 0 ? FirstSearchRows : Page);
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

void QueryRows::startPages(Connection* conn, std::unique_ptr<Paging> p, int first)
{
    for (const QString& t : shape_.tables) p->names << t.toLower();
    p->id = p->table->name + QStringLiteral(".rowid");
    // On the server a rowid is a row's place, its block times 65536 and its
    // item: slices of whole blocks, the rows of a block in order.
    p->sliced = p->plan ? p->plan->prefixColumn >= 0 || conn->onServer() : true;
    if (conn->onServer()) {
        p->scanned = 0;  // (no row's item is 0)
        p->sliceMin = qint64(1) << 16;
        p->slice = qint64(8) << 16;
        p->sliceMax = qint64(1) << 30;
    }
    // A slice read whole starts small: its rows are a page, not a table.
    if (p->wholeSlices) {
        p->slice = p->sliceMin;
        if (!conn->onServer()) p->slice = p->sliceMin = 256;
    }
    paging_ = std::move(p);
    readMore(conn, first, SearchBudgetMs, -1, {});
}

bool QueryRows::readMore(Connection* conn, int want, int budgetMs, int keep, const Changes& changes)
{
    if (!paging_) return false;
    const int held = rows_.count();
    if (paging_->started && showFromImages(conn)) return count() > held;
    Paging& p = *paging_;
    const int tables = int(shape_.tables.size());
    bool done = false;
    // As the file stood before the read: a commit during it is looked for
    // again. (The server's log is read at every page: one short statement.)
    const bool file = !conn->onServer();
    const qint64 version = file ? ChangeLog::dataVersion(conn) : -1;
    const qint64 total = file ? sqlite3_total_changes64(conn->handle()) : -1;
    {
        Transaction snapshot(conn, Transaction::Lock::Snapshot);
        if (!p.started) {
            p.started = true;
            if (conn->keepsChangeLog()) {
                p.mark = ChangeLog::now(conn);
                const ChangeLog::Layout layout = ChangeLog::layout(conn);
                for (const QString& name : p.names) p.layouts.push_back(layout.of(name));
            }
        } else if (!file || version != p.version || total != p.changes) {
            bringUpToDate(conn, keep, changes);
        }
        const QString head = p.select + QStringLiteral(" and %1 > ? and %1 <= ?").arg(p.id) + p.condition + p.order;
        const auto readRows = [&](Statement& st) {
            int n = 0;
            for (; st.step(); ++n) {
                for (int t = 0; t < tables; ++t) rowids_.push_back(st.integer(t));
                readRow(st, tables, types_, rows_);
            }
            st.reset();
            return n;
        };
        const auto bind = [&](Statement& st, qint64 from, qint64 to, qint64 rows) {
            int i = 0;
            st.bind(i++, from);
            st.bind(i++, to);
            if (!p.condition.isEmpty()) st.bind(i++, p.pattern);
            if (rows >= 0) st.bind(i, rows);
        };
        if (!p.sliced) {
            Statement st(conn, head + QStringLiteral(" limit ?"));
            bind(st, p.scanned, std::numeric_limits<qint64>::max(), want);
            const int n = readRows(st);
            if (n < want) done = true;
            else p.scanned = key(rowCount() - 1);
        } else {
            // Where the table ends. (On the file each apart: min and max
            // together make the engine read the whole table. On the server
            // its blocks: a row seen by the snapshot lies in one of them.)
            Statement ends(conn, file ? QStringLiteral("select (select min(rowid) from %1), (select max(rowid) from %1)").arg(p.table->name)
                                      : QStringLiteral("select 0, pg_relation_size('%1') / current_setting('block_size')::bigint * 65536 - 1")
                                            .arg(p.table->name));
            ends.step();
            if (ends.type(0) == SQLITE_NULL || ends.integer(1) < 0) {
                done = true;  // an empty table
            } else {
                const qint64 end = ends.integer(1);
                if (p.scanned == std::numeric_limits<qint64>::min()) p.scanned = ends.integer(0) - 1;
                Statement st(conn, head + (p.wholeSlices ? QString() : QStringLiteral(" limit ?")));
                QElapsedTimer clock;
                clock.start();
                for (int got = 0; !done;) {
                    if (p.scanned >= end) {
                        done = true;
                        break;
                    }
                    const qint64 to = end - p.scanned <= p.slice ? end : p.scanned + p.slice;
                    const qint64 sliceStart = clock.elapsed();
                    bind(st, p.scanned, to, p.wholeSlices ? -1 : qint64(want - got));
                    const int n = readRows(st);
                    got += n;
                    // (A slice read whole gives a page, not many.)
                    if (p.wholeSlices && n > want) p.slice = std::max(p.slice / 2, p.sliceMin);
                    if (!p.wholeSlices && got >= want) {
                        p.scanned = key(rowCount() - 1);
                        break;
                    }
                    p.scanned = to;
                    if (got >= want) break;
                    // Slices of some milliseconds each.
                    const qint64 took = clock.elapsed() - sliceStart;
                    if (took < 4) p.slice = std::min(p.slice * 2, p.sliceMax);
                    else if (took > 12) p.slice = std::max(p.slice / 2, p.sliceMin);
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
    showFromImages(conn);
    return came;
}

// Its images made meanwhile, and giving the rows held: the list is shown
// from them.
bool QueryRows::showFromImages(Connection* conn)
{
    const Paging& p = *paging_;
    TableImages& images = conn->images();
    if (p.plan) {
        if (images.ready(*p.table))
            if (auto image = images.current(*p.table); image && sameAsImage(*image, *p.plan)) {
                showFromImage(std::move(image), *p.plan);
                return true;
            }
    } else if (std::all_of(shape_.tables.begin(), shape_.tables.end(),
                           [&](const QString& name) { return images.ready(*tableNamed(name)); })) {
        if (auto list = LoanList::serve(conn, *p.statement, shape_); list && sameAsList(*list)) {
            loans_ = std::move(list);
            rows_.clear();
            rowids_.clear();
            paging_.reset();
            return true;
        }
    }
    return false;
}

// The rows held brought to this moment: those the log names read again (a
// row changed, deleted, or come within what was looked at; of a list of
// loans, every loan joined to a book or reader named, before or now), or
// every row looked at read again where the log cannot tell (a marker, the
// rows renumbered, a library that keeps no log).
void QueryRows::bringUpToDate(Connection* conn, int keep, const Changes& changes)
{
    Paging& p = *paging_;
    const int tables = int(shape_.tables.size());
    bool whole = !conn->keepsChangeLog();
    std::vector<qint64> keys;                   // of the table of the order
    std::vector<std::pair<int, qint64>> joined;  // rows of the other tables: table, rowid
    if (!whole) {
        const ChangeLog::Read read = ChangeLog::since(conn, p.mark);
        p.mark = read.mark;
        for (int t = 0; t < tables; ++t)
            if (const qint64 layout = read.layout.of(p.names[t]); layout != p.layouts[size_t(t)]) {
                p.layouts[size_t(t)] = layout;
                whole = true;
            }
        for (const ChangeLog::Entry& e : read.entries) {
            if (e.marker()) whole = true;
            for (int t = 0; t < tables; ++t) {
                if (e.table != p.names[t]) continue;
                if (t != p.key) joined.emplace_back(t, e.row);
                else if (e.row <= p.scanned) keys.push_back(e.row);
            }
        }
    }
    const auto readFresh = [&](Statement& st, std::map<qint64, std::vector<Fresh>>& out) {
        const int width = int(shape_.names.size());
        while (st.step()) {
            Fresh f;
            for (int t = 0; t < tables; ++t) f.rowids.push_back(st.integer(t));
            RowStore row;
            readRow(st, tables, types_, row);
            f.values = row.row(0, width);
            out[f.rowids[size_t(p.key)]].push_back(std::move(f));
        }
        st.reset();
    };
    std::map<qint64, std::vector<Fresh>> now;
    if (whole) {
        Statement st(conn, p.select + QStringLiteral(" and %1 <= ?").arg(p.id) + p.condition + p.order);
        st.bind(0, p.scanned);
        if (!p.condition.isEmpty()) st.bind(1, p.pattern);
        readFresh(st, now);
        for (int r = 0; r < rowCount(); ++r) keys.push_back(key(r));
        for (const auto& [k, rows] : now) keys.push_back(k);
    } else if (!joined.empty()) {
        // The loans joined to a row named: those held, and those it joins now.
        for (const auto& [t, id] : joined) {
            for (int r = 0; r < rowCount(); ++r)
                if (rowids_[size_t(r) * size_t(tables) + size_t(t)] == id) keys.push_back(key(r));
            Statement st(conn, p.select + QStringLiteral(" and %1.rowid = ? and %2 <= ?").arg(shape_.tables[t], p.id)
                                   + p.condition);
            st.bind(0, id);
            st.bind(1, p.scanned);
            while (st.step()) keys.push_back(st.integer(p.key));
        }
    }
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    if (keys.empty()) return;
    if (!whole) {
        Statement st(conn, p.select + QStringLiteral(" and %1 = ?").arg(p.id) + p.condition + p.order);
        for (qint64 k : keys) {
            st.bind(0, k);
            if (!p.condition.isEmpty()) st.bind(1, p.pattern);
            readFresh(st, now);
        }
    }
    static const std::vector<Fresh> none;
    for (qint64 k : keys) {
        const auto it = now.find(k);
        apply(k, it == now.end() ? none : it->second, keep, changes);
    }
}

qint64 QueryRows::key(int row) const
{
    return rowids_[size_t(row) * shape_.tables.size() + size_t(paging_->key)];
}

int QueryRows::rowCount() const { return rows_.count(); }

int QueryRows::place(qint64 k) const
{
    int lo = 0, hi = rowCount();
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (key(mid) < k) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

// The rows of the key's row of the table of the order as they are now
// (none: not in the list now), laid over the rows held.
void QueryRows::apply(qint64 k, const std::vector<Fresh>& now, int keep, const Changes& changes)
{
    const size_t tables = size_t(shape_.tables.size());
    const int width = int(shape_.names.size());
    const int from = place(k);
    int to = from;
    while (to < rowCount() && key(to) == k) ++to;
    if (keep >= from && keep < to) return;
    const int held = to - from, fresh = int(now.size());
    for (int i = 0; i < std::min(held, fresh); ++i) {
        const int at = from + i;
        const Fresh& f = now[size_t(i)];
        if (std::equal(f.rowids.begin(), f.rowids.end(), rowids_.begin() + ptrdiff_t(size_t(at) * tables))
            && sameValues(rows_.row(at, width), f.values))
            continue;
        rows_.replaceRow(at, f.values);
        std::copy(f.rowids.begin(), f.rowids.end(), rowids_.begin() + ptrdiff_t(size_t(at) * tables));
        tell(changes.changed, at);
    }
    for (int i = held; i > fresh; --i) {
        const int at = from + i - 1;
        tell(changes.aboutToRemove, at);
        rows_.removeRow(at);
        rowids_.erase(rowids_.begin() + ptrdiff_t(size_t(at) * tables), rowids_.begin() + ptrdiff_t(size_t(at + 1) * tables));
        tell(changes.removed, at);
    }
    for (int i = held; i < fresh; ++i) {
        const int at = from + i;
        const Fresh& f = now[size_t(i)];
        tell(changes.aboutToInsert, at);
        rows_.insertRow(at, f.values);
        rowids_.insert(rowids_.begin() + ptrdiff_t(size_t(at) * tables), f.rowids.begin(), f.rowids.end());
        tell(changes.inserted, at);
    }
}

// The rows held are the first the list of loans gives, rowid for rowid and
// value for value. (Of one loan, the rows joined to it may come from the
// images in another order: on the server a row written moves.)
bool QueryRows::sameAsList(const LoanList& list) const
{
    const int n = rowCount(), tables = int(shape_.tables.size()), width = int(shape_.names.size());
    const int loans = paging_->key;
    if (list.count() < n) return false;
    const auto sameRow = [&](int held, int listed) {
        for (int t = 0; t < tables; ++t)
            if (list.rowid(listed, t) != rowids_[size_t(held) * size_t(tables) + size_t(t)]) return false;
        for (int f = 0; f < width; ++f) {
            const QVariant a = list.value(listed, f), b = rows_.value(held, f);
            if (a.typeId() != b.typeId() || a != b) return false;
        }
        return true;
    };
    for (int from = 0; from < n;) {
        int to = from + 1;
        while (to < n && key(to) == key(from)) ++to;
        if (to < list.count() && list.rowid(to, loans) == key(from)) return false;
        std::vector<bool> matched(size_t(to - from), false);
        for (int held = from; held < to; ++held) {
            int listed = from;
            while (listed < to && (matched[size_t(listed - from)] || !sameRow(held, listed))) ++listed;
            if (listed == to) return false;
            matched[size_t(listed - from)] = true;
        }
        from = to;
    }
    return true;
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
