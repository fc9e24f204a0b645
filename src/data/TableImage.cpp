/*
 * Holds a table in memory as one full read, the base, plus the changes since. The first
 * constructor reads the table; the second takes an earlier image and the changed rowids, shares
 * its base, notes which base rows are gone and keeps the changed rows' present state in fresh_.
 * Row numbers count the base rows first, gone ones included, then the fresh ones, so an accessor
 * picks the side by comparing with the base's count. Searches run on sorted, folded keys of a
 * column, and merged() joins the answers of both sides in rowid order.
 */
#include "TableImage.h"
#include "AppError.h"
#include "Connection.h"
#include "Server.h"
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

// first is the statement's column for field 0, which is 1 for the reads here because the rowid
// comes before the fields. Storage follows the type of the value itself; the declared type matters
// just for text in a date column, which stays text when it is no valid date.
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
            const QDate d = types[f] == ColumnType::Date ? Text::isoDate(t, bytes) : QDate();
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
    // On a mismatch the walk goes back to the last % and lets it take one more character. For key
    // "ABAC" and pattern "%AC", A matches, B against C fails, the % takes A and then B, and AC
    // matches at the end.
    size_t k = 0, p = 0;
    size_t starP = std::string::npos, starK = 0;
    while (k < key.size()) {
        if (p < pattern.size() && pattern[p] == '%') {
            starP = ++p;
            starK = k;
        } else if (p < pattern.size() && pattern[p] == '_') {
            ++p;
            // An underscore stands for a whole character, so both bytes of a Cyrillic letter are
            // passed together; the steps of a % do the same.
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

int TableImage::Rows::read(Statement& st, const QList<ColumnType>& types, const std::atomic<bool>* stop)
{
    int n = 0;
    for (; st.step(); ++n) {
        if (stop && (n & 4095) == 0 && *stop) throw AppError(QStringLiteral("Чтение таблицы прервано"));
        rowids.push_back(st.integer(0));
        readRow(st, 1, types, rows);
    }
    return n;
}

// Halves the memory of the rowids, all or nothing: one id outside 0 to 4294967295 leaves the whole
// list wide. The other methods take an empty narrow_ as the sign that wide_ holds the ids, so the
// two must not be filled together.
void TableImage::Rowids::pack()
{
    for (qint64 id : wide_)
        if (id < 0 || id > qint64(std::numeric_limits<quint32>::max())) return;
    narrow_.assign(wide_.begin(), wide_.end());
    narrow_.shrink_to_fit();
    wide_.clear();
    wide_.shrink_to_fit();
}

// A binary search, so the ids must be ascending. Gives the row's index, or -1 when the id is
// absent.
int TableImage::Rowids::find(qint64 id) const
{
    const auto at = [&](const auto& v) -> int {
        using T = typename std::decay_t<decltype(v)>::value_type;
        if (std::is_same_v<T, quint32> && (id < 0 || id > qint64(std::numeric_limits<quint32>::max()))) return -1;
        const auto it = std::lower_bound(v.begin(), v.end(), T(id));
        return it != v.end() && qint64(*it) == id ? int(it - v.begin()) : -1;
    };
    return narrow_.empty() ? at(wide_) : at(narrow_);
}

bool TableImage::Rowids::sorted() const
{
    return narrow_.empty() ? std::is_sorted(wide_.begin(), wide_.end()) : std::is_sorted(narrow_.begin(), narrow_.end());
}

// order[i] is the old place of the row that moves to i: ids 30, 10, 20 with order 1, 2, 0 become
// 10, 20, 30.
void TableImage::Rowids::reorder(const std::vector<int>& order)
{
    const auto apply = [&](auto& v) {
        std::decay_t<decltype(v)> out(order.size());
        for (size_t i = 0; i < order.size(); ++i) out[i] = v[size_t(order[i])];
        v = std::move(out);
    };
    if (narrow_.empty()) apply(wide_);
    else apply(narrow_);
}

// Rowids and rows must take the same order, or an id would name another row. It has to run before
// keys(), whose result holds row numbers.
void TableImage::Rows::sortByRowid()
{
    if (rowids.sorted()) return;
    std::vector<int> order(rowids.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return rowids[size_t(a)] < rowids[size_t(b)]; });
    rowids.reorder(order);
    rows.reorder(order);
}

static QList<ColumnType> typesOf(const TableDef& table)
{
    QList<ColumnType> types;
    for (const ColumnDef& c : table.columns) types << c.type;
    return types;
}

TableImage::TableImage(const Connection* conn, const TableDef& table, const std::atomic<bool>* stop) : table_(table)
{
    auto base = std::make_shared<Rows>();
    base->serverFold = conn->onServer();
    const QList<ColumnType> types = typesOf(table);
    if (conn->onServer()) {
        Statement st(conn, QStringLiteral("select rowid, * from %1").arg(table.name));
        base->read(st, types, stop);
        base->sortByRowid();  // (the server may hand a large table over from its middle)
    } else {
        // In pieces: outside a transaction the file is not held from the
        // other desks' commits longer than a piece takes.
        Statement st(conn, QStringLiteral("select rowid, * from %1 where rowid > ? order by rowid limit %2")
                               .arg(table.name)
                               .arg(ReadPiece));
        // Each piece starts after the last rowid read, not at a row count, so rows added or
        // deleted between pieces do not shift it. A short piece is the end; a table of exactly two
        // pieces costs a third, empty read.
        for (qint64 last = std::numeric_limits<qint64>::min();;) {
            st.bind(0, last);
            const int n = base->read(st, types, stop);
            st.reset();
            if (n < ReadPiece) break;
            last = base->rowids.back();
        }
    }
    // The searched columns' keys now, so that no first search waits for them.
    for (const QString& searched : Schema::searchedColumns()) {
        if (searched.section(u'.', 0, 0).compare(table.name, Qt::CaseInsensitive) != 0) continue;
        if (stop && *stop) throw AppError(QStringLiteral("Чтение таблицы прервано"));
        for (int c = 0; c < int(table.columns.size()); ++c)
            if (table.columns[size_t(c)].name == searched.section(u'.', 1)) base->keys(c);
    }
    base->rows.freeze();
    base->rowids.pack();
    base_ = std::move(base);
}

// changed must be ascending, because it is binary searched and its rows are merged in that order.
// Take base rowids 1, 2, 3: a change of 2 puts index 1 in gone_ and rowid 2 in fresh_. The next
// image, told of 2 and 5, finds index 1 gone already, drops the old copy of 2 and holds 2 and 5 as
// they are now.
TableImage::TableImage(const TableImage& before, const Connection* conn, const std::vector<qint64>& changed)
    : table_(before.table_), base_(before.base_), gone_(before.gone_)
{
    const int width = int(table_.columns.size());
    const QList<ColumnType> types = typesOf(table_);
    const Rows& base = *base_;
    const auto isChanged = [&](qint64 id) { return std::binary_search(changed.begin(), changed.end(), id); };

    // A changed row of the whole read is gone from it; if it is still there,
    // it comes back among the fresh rows.
    for (qint64 id : changed)
        if (const int at = base.rowids.find(id); at >= 0) gone_.push_back(at);
    // A row changed in two images is entered twice, and merged() walks this list in step with
    // ascending rows.
    std::sort(gone_.begin(), gone_.end());
    gone_.erase(std::unique(gone_.begin(), gone_.end()), gone_.end());

    // The changed rows as they are now; a rowid without a row was deleted.
    fresh_.serverFold = base_->serverFold;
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
    // Both sides ascend and cannot share a rowid, since old rows with a changed id are skipped.
    // The skip runs again after each row taken, so o stands on an unchanged row or at the end
    // whenever the two are compared.
    for (skipChanged(); o < old.count() || n < now.count(); skipChanged()) {
        const bool takeOld = n == now.count() || (o < old.count() && old.rowids[size_t(o)] < now.rowids[size_t(n)]);
        const Rows& from = takeOld ? old : now;
        const int r = takeOld ? o++ : n++;
        fresh_.rowids.push_back(from.rowids[size_t(r)]);
        fresh_.rows.copyRow(from.rows, r, width);
    }
}

// With 1000 base rows, row 1003 is fresh row 3. Gone rows keep their numbers, so the border is the
// same in images that share a base.
QVariant TableImage::value(int row, int field) const
{
    const int b = base_->count();
    return row < b ? base_->rows.value(row, field) : fresh_.rows.value(row - b, field);
}

bool TableImage::textOf(int row, int field, std::string_view& out) const
{
    const int b = base_->count();
    return row < b ? base_->rows.textOf(row, field, out) : fresh_.rows.textOf(row - b, field, out);
}

RowStore::Kind TableImage::integerOf(int row, int field, qint64& out) const
{
    const int b = base_->count();
    return row < b ? base_->rows.integerOf(row, field, out) : fresh_.rows.integerOf(row - b, field, out);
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

// Both lists must ascend. With base rowids 1, 2, 3, index 1 gone and rowid 2 fresh, base rows 0,
// 1, 2 shrink to 0, 2 and the result is 0, 3, 2: the fresh row, numbered 3 after the three base
// rows, stands where its rowid belongs.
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

std::shared_ptr<const std::vector<int>> TableImage::everyRow() const
{
    // Null tells the caller that the rows are simply 0 to count - 1 in order, so an unchanged
    // image needs no list. Otherwise the list is made once and shared.
    if (gone_.empty() && fresh_.count() == 0) return nullptr;
    if (!everyRow_) everyRow_ = std::make_shared<const std::vector<int>>(allRows());
    return everyRow_;
}

std::vector<int> TableImage::allRows() const
{
    std::vector<int> baseRows(size_t(base_->count())), freshRows(size_t(fresh_.count()));
    for (int r = 0; r < base_->count(); ++r) baseRows[size_t(r)] = r;
    for (int r = 0; r < fresh_.count(); ++r) freshRows[size_t(r)] = r;
    return merged(std::move(baseRows), freshRows);
}

// Packs the distinct folded keys end to end, sorted, with the rows of each. Rows "b", "A", "B" and
// a null give packed "AB", end 1, 2, first 0, 1, 3 and row 1, 0, 2: key i owns row from first[i]
// up to, not including, first[i + 1]. The null row is listed nowhere, so everyRow is false.
const TableImage::Rows::Keys& TableImage::Rows::keys(int column) const
{
    auto it = keys_.find(column);
    if (it != keys_.end()) return it->second;
    // Each distinct text is folded once: the texts of the column's list
    // first, then each text kept in its row (a number or date as the text
    // the engine would fold).
    const int n = rows.count();
    const int listed = rows.textCount(column);
    std::string folded;
    std::vector<quint32> foldedEnd;
    const auto fold = [&](const char* utf8, size_t bytes) {
        folded += serverFold ? ::serverFold(utf8, int(bytes)) : ::folded(utf8, int(bytes));
        foldedEnd.push_back(quint32(folded.size()));
    };
    for (int t = 0; t < listed; ++t) {
        const std::string_view text = rows.text(column, t);
        fold(text.data(), text.size());
    }
    std::vector<int> textOfRow(size_t(n), -1);  // per row: its folded text, or -1 without a value
    // Numbers the texts folded after the listed ones; it must advance once per fold, because the
    // number is the index into foldedEnd.
    int texts = listed;
    for (int r = 0; r < n; ++r) {
        const int listedText = rows.textNumber(r, column);
        if (listedText >= 0) {
            textOfRow[size_t(r)] = listedText;
            continue;
        }
        std::string_view text;
        if (rows.textOf(r, column, text)) {
            fold(text.data(), text.size());
        } else {
            const QVariant v = rows.value(r, column);
            if (v.isNull()) continue;
            const QByteArray utf8 = Text::display(v).toUtf8();
            fold(utf8.constData(), size_t(utf8.size()));
        }
        textOfRow[size_t(r)] = texts++;
    }
    const auto keyOf = [&](int t) {
        const size_t from = t ? foldedEnd[size_t(t) - 1] : 0;
        return std::string_view(folded).substr(from, foldedEnd[size_t(t)] - from);
    };
    // The folded texts sorted, each distinct key packed once.
    std::vector<int> order(static_cast<size_t>(texts));
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    // Byte order, which the binary search in like() relies on. Equal keys become neighbours, so
    // "b" and "B" end up as one.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return keyOf(a) < keyOf(b); });
    Keys k;
    std::vector<quint32> keyOfText(static_cast<size_t>(texts));
    for (size_t i = 0; i < order.size(); ++i) {
        const std::string_view key = keyOf(order[i]);
        if (i == 0 || key != keyOf(order[i - 1])) {
            k.packed += key;
            k.end.push_back(quint32(k.packed.size()));
        }
        keyOfText[size_t(order[i])] = quint32(k.end.size() - 1);
    }
    // The rows of each key in row order: counted, then placed.
    k.first.assign(k.end.size() + 1, 0);
    // Each count goes one place to the right, so that the running sums turn it into the start of
    // the next key's rows.
    for (int t : textOfRow)
        if (t >= 0) ++k.first[keyOfText[size_t(t)] + 1];
    for (size_t i = 1; i < k.first.size(); ++i) k.first[i] += k.first[i - 1];
    k.row.resize(k.first.back());
    std::vector<quint32> next(k.first.begin(), k.first.end() - 1);
    for (int r = 0; r < n; ++r)
        if (const int t = textOfRow[size_t(r)]; t >= 0) k.row[next[keyOfText[size_t(t)]]++] = r;
    k.everyRow = int(k.row.size()) == n;
    k.packed.shrink_to_fit();
    k.end.shrink_to_fit();
    return keys_.emplace(column, std::move(k)).first->second;
}

// The rows, in order, whose key of column is like pattern.
std::vector<int> TableImage::Rows::like(int column, const std::string& pattern) const
{
    const Keys& k = keys(column);
    const size_t wild = pattern.find_first_of("%_");
    if (wild == std::string::npos) return {};  // every pattern ends in % here
    std::vector<int> found;
    const auto rowsOf = [&](size_t key) {
        found.insert(found.end(), k.row.begin() + k.first[key], k.row.begin() + k.first[key + 1]);
    };
    // Rows marked, read out in order.
    const auto inOrder = [&](const std::vector<char>& match) {
        std::vector<int> out;
        for (int r = 0; r < count(); ++r)
            if (match[size_t(r)]) out.push_back(r);
        return out;
    };
    // The pattern is a lone %: it matches a value of whatever content, an empty text too, but not
    // a null.
    if (wild + 1 == pattern.size() && pattern[wild] == '%' && wild == 0) {
        // Every row with a value.
        if (k.everyRow) {
            found.resize(size_t(count()));
            for (int r = 0; r < count(); ++r) found[size_t(r)] = r;
            return found;
        }
        std::vector<char> match(size_t(count()), 0);
        for (int r : k.row) match[size_t(r)] = 1;
        return inOrder(match);
    }
    const size_t keys = k.count();
    if (wild > 0) {
        // Only keys that begin with the pattern's literal start can match:
        // a range of the sorted keys.
        const std::string_view literal = std::string_view(pattern).substr(0, wild);
        // For "AB%" the range itself is the answer; "A_C%" narrows it to keys that start with A,
        // which are then matched in full.
        const bool prefixOnly = wild + 1 == pattern.size() && pattern[wild] == '%';
        size_t lo = 0, hi = keys;
        while (lo < hi) {
            const size_t mid = (lo + hi) / 2;
            if (k.key(mid) < literal) lo = mid + 1;
            else hi = mid;
        }
        for (size_t i = lo; i < keys && k.key(i).substr(0, literal.size()) == literal; ++i)
            if (prefixOnly || ::like(k.key(i), pattern)) rowsOf(i);
        // The rows were gathered key by key, but merged() needs them ascending. Fewer than a
        // sixteenth of the table, under 100 of 1600 rows, are sorted.
        if (found.size() < size_t(count()) / 16) {
            std::sort(found.begin(), found.end());
            return found;
        }
        // Many rows: put in order by marking them.
        std::vector<char> match(size_t(count()), 0);
        for (int r : found) match[size_t(r)] = 1;
        return inOrder(match);
    }
    // A pattern that begins with a wildcard looks at every key. The longest
    // literal piece must appear in a key that matches, which a byte search
    // tells quickly (UTF-8 never matches in the middle of a character); the
    // matches are marked by row and read out in order.
    std::string_view piece;
    // "%AB%CDE%" has the pieces AB and CDE, and CDE is kept. "%_%" has none, so each key goes to
    // the full match.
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
            for (quint32 j = k.first[i]; j < k.first[i + 1]; ++j) match[size_t(k.row[j])] = 1;
    }
    return inOrder(match);
}

// The pattern must come folded, as the keys are. The base's answer may include gone rows, which
// merged() drops; fresh_ builds its own keys at the first search of a column.
std::vector<int> TableImage::rowsLike(int column, const QString& pattern) const
{
    const std::string pat = pattern.toStdString();
    return merged(base_->like(column, pat), fresh_.like(column, pat));
}
