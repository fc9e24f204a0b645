#include "TableImage.h"
#include "Connection.h"
#include "Text.h"

#include <QDate>
#include <algorithm>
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
    // The version first: a commit that lands while the rows are read makes
    // the image stale at once rather than passing for current.
    {
        Statement v(conn, QStringLiteral("PRAGMA data_version"));
        v.step();
        dataVersion_ = v.integer(0);
    }
    changes_ = sqlite3_total_changes64(conn->handle());
    QList<ColumnType> types;
    for (const ColumnDef& c : table.columns) types << c.type;
    Statement st(conn, QStringLiteral("select rowid, * from %1").arg(table.name));
    while (st.step()) {
        rowids_.push_back(st.integer(0));
        readRow(st, 1, types, rows_);
    }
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

std::shared_ptr<const TableImage> TableImages::current(const TableDef& table)
{
    auto& image = images_[table.name];
    if (image) {
        Statement v(conn_, QStringLiteral("PRAGMA data_version"));
        v.step();
        if (v.integer(0) == image->dataVersion() && sqlite3_total_changes64(conn_->handle()) == image->changes())
            return image;
    }
    image = std::make_shared<const TableImage>(conn_, table);
    return image;
}
