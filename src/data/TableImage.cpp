#include "TableImage.h"
#include "Connection.h"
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

TableImage::TableImage(const Connection* conn, const TableDef& table) : table_(table)
{
    takenAt(conn);
    QList<ColumnType> types;
    for (const ColumnDef& c : table.columns) types << c.type;
    Statement st(conn, QStringLiteral("select rowid, * from %1").arg(table.name));
    while (st.step()) {
        rowids_.push_back(st.integer(0));
        readRow(st, 1, types, rows_);
    }
}

TableImage::TableImage(const TableImage& before, const Connection* conn, const std::vector<qint64>& changed)
    : table_(before.table_)
{
    takenAt(conn);
    const int width = int(table_.columns.size());
    QList<ColumnType> types;
    for (const ColumnDef& c : table_.columns) types << c.type;

    // The changed rows as they are now; a rowid without a row was deleted.
    RowStore fresh;
    std::vector<qint64> freshIds;
    Statement read(conn, QStringLiteral("select rowid, * from %1 where rowid = ?").arg(table_.name));
    for (qint64 id : changed) {
        read.bind(0, id);
        if (read.step()) {
            freshIds.push_back(id);
            readRow(read, 1, types, fresh);
        }
        read.reset();
    }

    // Merged in rowid order, the engine's natural order: each old row keeps
    // its bytes unless it changed.
    std::vector<int> moved(size_t(before.count()), -1);  // old row: new row, or -1
    std::vector<int> added;                               // new rows read afresh
    size_t next = 0;  // into freshIds
    const auto isChanged = [&](qint64 id) { return std::binary_search(changed.begin(), changed.end(), id); };
    const auto takeFresh = [&](qint64 upTo) {
        while (next < freshIds.size() && freshIds[next] <= upTo) {
            added.push_back(rows_.count());
            rows_.copyRow(fresh, int(next), width);
            rowids_.push_back(freshIds[next++]);
        }
    };
    for (int r = 0; r < before.count(); ++r) {
        const qint64 id = before.rowid(r);
        if (isChanged(id)) {
            takeFresh(id);  // the row itself, if it is still there
            continue;
        }
        takeFresh(id - 1);
        moved[size_t(r)] = rows_.count();
        rows_.copyRow(before.rows_, r, width);
        rowids_.push_back(id);
    }
    takeFresh(std::numeric_limits<qint64>::max());

    // The search keys follow: old keys of unchanged rows renumbered, keys of
    // the rows read afresh merged in.
    for (const auto& [column, old] : before.keys_) {
        Keys k;
        for (const auto& [key, row] : old.sorted)
            if (moved[size_t(row)] >= 0) k.sorted.emplace_back(key, moved[size_t(row)]);
        for (int row : old.withValue)
            if (moved[size_t(row)] >= 0) k.withValue.push_back(moved[size_t(row)]);
        const size_t keptKeys = k.sorted.size(), keptRows = k.withValue.size();
        for (int row : added) {
            const QVariant v = rows_.value(row, column);
            if (v.isNull()) continue;
            const QByteArray utf8 = (v.typeId() == QMetaType::QString ? v.toString() : Text::display(v)).toUtf8();
            k.sorted.emplace_back(folded(utf8.constData(), int(utf8.size())), row);
            k.withValue.push_back(row);
        }
        std::sort(k.sorted.begin() + ptrdiff_t(keptKeys), k.sorted.end());
        std::inplace_merge(k.sorted.begin(), k.sorted.begin() + ptrdiff_t(keptKeys), k.sorted.end());
        std::inplace_merge(k.withValue.begin(), k.withValue.begin() + ptrdiff_t(keptRows), k.withValue.end());
        keys_.emplace(column, std::move(k));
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

const TableImage::Keys& TableImage::keys(int column) const
{
    auto it = keys_.find(column);
    if (it != keys_.end()) return it->second;
    Keys k;
    for (int r = 0; r < rows_.count(); ++r) {
        const QVariant v = rows_.value(r, column);
        if (v.isNull()) continue;
        k.withValue.push_back(r);
        if (v.typeId() == QMetaType::QString) {
            const QByteArray utf8 = v.toString().toUtf8();
            k.sorted.emplace_back(folded(utf8.constData(), int(utf8.size())), r);
        } else {
            // A number or date is compared by the text the engine would fold.
            const QByteArray utf8 = Text::display(v).toUtf8();
            k.sorted.emplace_back(folded(utf8.constData(), int(utf8.size())), r);
        }
    }
    std::sort(k.sorted.begin(), k.sorted.end());
    return keys_.emplace(column, std::move(k)).first->second;
}

std::vector<int> TableImage::rowsWithPrefix(int column, const QString& prefix) const
{
    const Keys& k = keys(column);
    if (prefix.isEmpty()) return k.withValue;
    const std::string p = prefix.toStdString();
    std::vector<int> rows;
    auto it = std::lower_bound(k.sorted.begin(), k.sorted.end(), std::make_pair(p, -1));
    for (; it != k.sorted.end() && it->first.compare(0, p.size(), p) == 0; ++it) rows.push_back(it->second);
    std::sort(rows.begin(), rows.end());
    return rows;
}

namespace {

// The length of the UTF-8 character that starts at c.
size_t charLength(unsigned char c) { return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4; }

// Like, as the engine matches it, of a folded key against a pattern.
bool like(const std::string& key, const std::string& pattern)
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

std::vector<int> TableImage::rowsLike(int column, const QString& pattern) const
{
    const Keys& k = keys(column);
    const std::string pat = pattern.toStdString();
    // Only keys that begin with the pattern's literal start can match.
    const std::string literal = pat.substr(0, pat.find_first_of("%_"));
    std::vector<int> rows;
    auto it = std::lower_bound(k.sorted.begin(), k.sorted.end(), std::make_pair(literal, -1));
    for (; it != k.sorted.end() && it->first.compare(0, literal.size(), literal) == 0; ++it)
        if (like(it->first, pat)) rows.push_back(it->second);
    std::sort(rows.begin(), rows.end());
    return rows;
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
                image = std::make_shared<const TableImage>(*image, conn_, log);
                log.clear();
                ++patches_;
                return image;
            }
        }
    }
    log.clear();
    image = std::make_shared<const TableImage>(conn_, table);
    return image;
}
