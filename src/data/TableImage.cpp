#include "TableImage.h"
#include "Connection.h"
#include "Statement.h"
#include "Text.h"

#include <QDate>
#include <algorithm>
#include <limits>
#include <sqlite3.h>

namespace {

std::string folded(const char* utf8, int bytes)
{
    std::string out;
    if (!Text::foldUpperUtf8(utf8, bytes, out)) out = Text::foldUpper(QString::fromUtf8(utf8, bytes)).toStdString();
    return out;
}

} // namespace

QDate storedDate(const char* s, int bytes)
{
    if (bytes != 10 || s[4] != '-' || s[7] != '-') return {};
    const auto num = [&](int from, int len) {
        int n = 0;
        for (int i = from; i < from + len; ++i) {
            if (s[i] < '0' || s[i] > '9') return -1;
            n = n * 10 + (s[i] - '0');
        }
        return n;
    };
    return QDate(num(0, 4), num(5, 2), num(8, 2));
}

// The file's data version: it changes when another connection commits.
static qint64 fileVersion(const Connection* conn)
{
    Statement v(conn, QStringLiteral("PRAGMA data_version"));
    v.step();
    return v.integer(0);
}

void readRow(const Statement& st, int first, const QList<ColumnType>& types, RowStore& store)
{
    store.beginRow();
    for (int f = 0; f < int(types.size()); ++f) {
        const int c = f + first;
        switch (st.type(c)) {
        case SQLITE_INTEGER: store.addInteger(st.integer(c)); break;
        case SQLITE_FLOAT: store.addReal(st.real(c)); break;
        case SQLITE_NULL: store.addNull(); break;
        default: {
            int bytes = 0;
            const char* t = st.text(c, &bytes);
            const QDate d = types[f] == ColumnType::Date ? storedDate(t, bytes) : QDate();
            if (d.isValid()) store.addDate(d.toJulianDay());
            else store.addText(t, bytes);
        }
        }
    }
}

namespace {

// The length of the UTF-8 character that starts at c.
size_t charLength(unsigned char c) { return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

// Like, as the engine matches it, of a folded key against a pattern.
bool like(std::string_view key, std::string_view pattern)
{
    size_t k = 0, p = 0;
    size_t starP = std::string::npos, starK = 0;
    while (k < key.size()) {
        if (p < pattern.size() && pattern[p] == '%') {
            starP = ++p;
            starK = k;
        } else if (p < pattern.size() && pattern[p] == '_') {
            ++p;
            k += charLength(uchar(key[k]));
        } else if (p < pattern.size()) {
            const size_t n = charLength(uchar(pattern[p]));
            if (key.compare(k, n, pattern, p, n) == 0) {
                k += n;
                p += n;
            } else if (starP != std::string::npos) {
                p = starP;
                k = (starK += charLength(uchar(key[starK])));
            } else {
                return false;
            }
        } else if (starP != std::string::npos) {
            p = starP;
            k = (starK += charLength(uchar(key[starK])));
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '%') ++p;
    return p == pattern.size();
}

} // namespace

void TableImage::Rows::read(Statement& st, const QList<ColumnType>& types)
{
    while (st.step()) {
        rowids.push_back(st.integer(0));
        readRow(st, 1, types, rows);
    }
}

static QList<ColumnType> typesOf(const TableDef& table)
{
    QList<ColumnType> types;
    for (const ColumnDef& c : table.columns) types << c.type;
    return types;
}

TableImage::TableImage(const Connection* conn, const TableDef& table) : table_(table)
{
    takenAt(conn);
    auto base = std::make_shared<Rows>();
    Statement st(conn, QStringLiteral("select rowid, * from %1").arg(table.name));
    base->read(st, typesOf(table));
    base_ = std::move(base);
}

TableImage::TableImage(const TableImage& before, const Connection* conn, const std::vector<qint64>& changed)
    : table_(before.table_), base_(before.base_), gone_(before.gone_)
{
    takenAt(conn);
    const int width = int(table_.columns.size());
    const QList<ColumnType> types = typesOf(table_);
    const Rows& base = *base_;
    const auto isChanged = [&](qint64 id) { return std::binary_search(changed.begin(), changed.end(), id); };

    // A changed row of the whole read is gone from it; if it is still there,
    // it comes back among the fresh rows.
    for (qint64 id : changed) {
        const auto it = std::lower_bound(base.rowids.begin(), base.rowids.end(), id);
        if (it != base.rowids.end() && *it == id) gone_.push_back(int(it - base.rowids.begin()));
    }
    std::sort(gone_.begin(), gone_.end());
    gone_.erase(std::unique(gone_.begin(), gone_.end()), gone_.end());

    // The changed rows as they are now; a rowid without a row was deleted.
    Rows now;
    Statement read(conn, QStringLiteral("select rowid, * from %1 where rowid = ?").arg(table_.name));
    for (qint64 id : changed) {
        read.bind(0, id);
        if (read.step()) {
            now.rowids.push_back(id);
            readRow(read, 1, types, now.rows);
        }
        read.reset();
    }
    // Merged in rowid order with the fresh rows before that did not change.
    const Rows& old = before.fresh_;
    int o = 0, n = 0;
    const auto skipChanged = [&] {
        while (o < old.count() && isChanged(old.rowids[size_t(o)])) ++o;
    };
    for (skipChanged(); o < old.count() || n < now.count(); skipChanged()) {
        const bool takeOld = n == now.count() || (o < old.count() && old.rowids[size_t(o)] < now.rowids[size_t(n)]);
        const Rows& from = takeOld ? old : now;
        const int r = takeOld ? o++ : n++;
        fresh_.rowids.push_back(from.rowids[size_t(r)]);
        fresh_.rows.copyRow(from.rows, r, width);
    }
}

// The version first: a commit that lands while the rows are read makes the
// image stale at once rather than passing for current.
void TableImage::takenAt(const Connection* conn)
{
    dataVersion_ = fileVersion(conn);
    changes_ = sqlite3_total_changes64(conn->handle());
    events_ = conn->images().events();
}

QVariant TableImage::value(int row, int field) const
{
    const int b = base_->count();
    return row < b ? base_->rows.value(row, field) : fresh_.rows.value(row - b, field);
}

qint64 TableImage::rowid(int row) const
{
    const int b = base_->count();
    return row < b ? base_->rowids[size_t(row)] : fresh_.rowids[size_t(row - b)];
}

void TableImage::copyRow(RowStore& store, int row, const std::vector<int>& fields) const
{
    const int b = base_->count();
    if (row < b) store.copyRow(base_->rows, row, fields);
    else store.copyRow(fresh_.rows, row - b, fields);
}

std::vector<int> TableImage::merged(std::vector<int> baseRows, const std::vector<int>& freshRows) const
{
    if (!gone_.empty()) {
        // Both in order: one walk drops the rows gone.
        auto g = gone_.begin();
        const auto kept = std::remove_if(baseRows.begin(), baseRows.end(), [&](int r) {
            while (g != gone_.end() && *g < r) ++g;
            return g != gone_.end() && *g == r;
        });
        baseRows.erase(kept, baseRows.end());
    }
    if (freshRows.empty()) return baseRows;
    const int b = base_->count();
    std::vector<int> rows;
    rows.reserve(baseRows.size() + freshRows.size());
    auto f = freshRows.begin();
    for (int r : baseRows) {
        for (; f != freshRows.end() && fresh_.rowids[size_t(*f)] < base_->rowids[size_t(r)]; ++f) rows.push_back(b + *f);
        rows.push_back(r);
    }
    for (; f != freshRows.end(); ++f) rows.push_back(b + *f);
    return rows;
}

std::vector<int> TableImage::allRows() const
{
    std::vector<int> baseRows(size_t(base_->count())), freshRows(size_t(fresh_.count()));
    for (int r = 0; r < base_->count(); ++r) baseRows[size_t(r)] = r;
    for (int r = 0; r < fresh_.count(); ++r) freshRows[size_t(r)] = r;
    return merged(std::move(baseRows), freshRows);
}

const TableImage::Rows::Keys& TableImage::Rows::keys(int column) const
{
    auto it = keys_.find(column);
    if (it != keys_.end()) return it->second;
    // Folded in row order first, then sorted and packed again in key order.
    Keys k;
    std::string inRowOrder;
    std::vector<quint32> from;
    for (int r = 0; r < rows.count(); ++r) {
        const QVariant v = rows.value(r, column);
        if (v.isNull()) continue;
        k.withValue.push_back(r);
        // A number or date is compared by the text the engine would fold.
        const QByteArray utf8 = (v.typeId() == QMetaType::QString ? v.toString() : Text::display(v)).toUtf8();
        from.push_back(quint32(inRowOrder.size()));
        inRowOrder += folded(utf8.constData(), int(utf8.size()));
    }
    from.push_back(quint32(inRowOrder.size()));
    const auto keyOf = [&](size_t i) { return std::string_view(inRowOrder).substr(from[i], from[i + 1] - from[i]); };
    std::vector<int> order(k.withValue.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = keyOf(size_t(a)).compare(keyOf(size_t(b)));
        return c < 0 || (c == 0 && a < b);
    });
    k.packed.reserve(inRowOrder.size());
    k.end.reserve(order.size());
    k.row.reserve(order.size());
    for (int i : order) {
        k.packed += keyOf(size_t(i));
        k.end.push_back(quint32(k.packed.size()));
        k.row.push_back(k.withValue[size_t(i)]);
    }
    return keys_.emplace(column, std::move(k)).first->second;
}

// The rows, in order, whose key of column is like pattern.
std::vector<int> TableImage::Rows::like(int column, const std::string& pattern) const
{
    const Keys& k = keys(column);
    const size_t wild = pattern.find_first_of("%_");
    if (wild == std::string::npos) return {};  // every pattern ends in % here
    if (wild + 1 == pattern.size() && pattern[wild] == '%' && wild == 0) return k.withValue;
    std::vector<int> found;
    const size_t keys = k.row.size();
    if (wild > 0) {
        // Only keys that begin with the pattern's literal start can match:
        // a range of the sorted keys.
        const std::string_view literal = std::string_view(pattern).substr(0, wild);
        const bool prefixOnly = wild + 1 == pattern.size() && pattern[wild] == '%';
        size_t lo = 0, hi = keys;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (k.key(mid) < literal) lo = mid + 1;
            else hi = mid;
        }
        for (size_t i = lo; i < keys && k.key(i).substr(0, literal.size()) == literal; ++i)
            if (prefixOnly || ::like(k.key(i), pattern)) found.push_back(k.row[i]);
        if (found.size() < size_t(count()) / 16) {
            std::sort(found.begin(), found.end());
            return found;
        }
        // Many rows: put in order by marking them.
        std::vector<char> match(size_t(count()), 0);
        for (int r : found) match[size_t(r)] = 1;
        found.clear();
        for (int r = 0; r < count(); ++r)
            if (match[size_t(r)]) found.push_back(r);
        return found;
    }
    // A pattern that begins with a wildcard looks at every key. The longest
    // literal piece must appear in a key that matches, which a byte search
    // tells quickly (UTF-8 never matches in the middle of a character); the
    // matches are marked by row and read out in order.
    std::string_view piece;
    for (size_t from = 0; from < pattern.size();) {
        const size_t to = std::min(pattern.find_first_of("%_", from), pattern.size());
        if (to - from > piece.size()) piece = std::string_view(pattern).substr(from, to - from);
        from = to + 1;
    }
    // "%piece%", the usual form, is told by the byte search alone.
    const bool pieceDecides = !piece.empty() && pattern.size() == piece.size() + 2 && pattern.front() == '%'
                             && pattern.back() == '%';
    std::vector<char> match(size_t(count()), 0);
    for (size_t i = 0; i < keys; ++i) {
        const std::string_view key = k.key(i);
        if ((piece.empty() || key.find(piece) != std::string_view::npos) && (pieceDecides || ::like(key, pattern)))
            match[size_t(k.row[i])] = 1;
    }
    for (int r = 0; r < count(); ++r)
        if (match[size_t(r)]) found.push_back(r);
    return found;
}

std::vector<int> TableImage::rowsLike(int column, const QString& pattern) const
{
    const std::string pat = pattern.toStdString();
    return merged(base_->like(column, pat), fresh_.like(column, pat));
}

TableImages::TableImages(Connection* conn) : conn_(conn)
{
    conn_->attachImages(this);
    if (conn_->onServer()) return;
    sqlite3_update_hook(
        conn_->handle(),
        [](void* images, int, const char*, const char* table, sqlite3_int64 rowid) {
            static_cast<TableImages*>(images)->noteChange(table, rowid);
        },
        this);
}

TableImages::~TableImages()
{
    if (!conn_->onServer()) sqlite3_update_hook(conn_->handle(), nullptr, nullptr);
    conn_->attachImages(nullptr);
}

void TableImages::noteChange(const char* table, qint64 rowid)
{
    ++events_;
    log_[QString::fromUtf8(table).toLower()].push_back(rowid);
}

std::shared_ptr<const TableImage> TableImages::current(const TableDef& table)
{
    auto& image = images_[table.name];
    std::vector<qint64>& log = log_[table.name.toLower()];
    if (image) {
        const qint64 changes = sqlite3_total_changes64(conn_->handle());
        if (fileVersion(conn_) == image->dataVersion()) {
            if (changes == image->changes()) return image;
            // Only this connection wrote, and the log holds every row it wrote.
            if (changes - image->changes() == events_ - image->events()) {
                std::sort(log.begin(), log.end());
                log.erase(std::unique(log.begin(), log.end()), log.end());
                auto patched = std::make_shared<const TableImage>(*image, conn_, log);
                log.clear();
                // Rows laid over the whole read cost a little at every
                // search; past a sixteenth of the table it is read anew.
                if (patched->layered() <= std::max(256, patched->count() / 16)) {
                    ++patches_;
                    return image = std::move(patched);
                }
            }
        }
    }
    log.clear();
    image = std::make_shared<const TableImage>(conn_, table);
    return image;
}
