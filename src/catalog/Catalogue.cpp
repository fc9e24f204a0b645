/*
 * Answers a reader's questions from images of the books and loans tables. Rows of books are
 * grouped into titles by key in two layers: a costly one made once per whole read, and a light one
 * for the rows laid over it. An answer takes books() and, when availability matters, loans(),
 * which reuse or rebuild these layers; it then picks titles, and fillAvailability gives each copy
 * its state from the loans and a holds query. Title ids and row numbers belong to the Books object
 * they came from, so one answer must keep to the one it took.
 */
#include "Catalogue.h"

#include "data/AppError.h"
#include "data/Connection.h"
#include "data/Holds.h"
#include "data/Schema.h"
#include "data/Statement.h"
#include "data/TableImage.h"
#include "data/TableImages.h"
#include "data/Text.h"
#include "data/UDM.h"

#include <QHash>
#include <algorithm>
#include <climits>
#include <string_view>
#include <unordered_map>

namespace Catalog {

namespace {

// An unknown name throws instead of returning something empty, so callers use the reference
// unchecked.
const TableDef& table(const QString& name)
{
    for (const TableDef& t : Schema::tables())
        if (t.name == name) return t;
    throw AppError(QStringLiteral("Нет таблицы %1").arg(name));
}

// Gives the position of the column in the table's definition, which the image's accessors take as
// the field number. A name the schema lacks throws.
int column(const TableDef& t, const char* name)
{
    for (size_t i = 0; i < t.columns.size(); ++i)
        if (t.columns[i].name == QLatin1String(name)) return int(i);
    throw AppError(QStringLiteral("Нет столбца %1 в таблице %2").arg(QLatin1String(name), t.name));
}

const TableDef& booksTable() { return table(QStringLiteral("inventarnaia_kniga1")); }
const TableDef& loansTable() { return table(QStringLiteral("vidacha_knig31")); }

struct BookColumns {
    int inv, surname, name, patronymic, title, year;
    BookColumns()
    {
        const TableDef& t = booksTable();
        inv = column(t, "inv_nomer"), surname = column(t, "fam_avtor"), name = column(t, "imia_avtor");
        patronymic = column(t, "otch_avtor"), title = column(t, "nazvanie"), year = column(t, "god_izdan");
    }
};
const BookColumns& bookColumns()
{
    // The names are looked up once, at the first call. If a lookup throws, the static stays unset
    // and the next call tries again.
    static const BookColumns c;
    return c;
}

struct LoanColumns {
    int inv, due, state;
    LoanColumns()
    {
        const TableDef& t = loansTable();
        inv = column(t, "inv_num"), due = column(t, "data_vozvr"), state = column(t, "coctoianie");
    }
};
const LoanColumns& loanColumns()
{
    static const LoanColumns c;
    return c;
}

// The state of a loan on loan, as every statement of the desk compares it.
constexpr std::string_view OnLoan = "Долг";

// A field without text gives an empty string, so callers cannot tell it from an empty entry.
QString textAt(const TableImage& image, int row, int field)
{
    std::string_view t;
    return image.textOf(row, field, t) ? QString::fromUtf8(t.data(), qsizetype(t.size())) : QString();
}

// Rows are copies of one title exactly when these keys are equal, so every grouping in this
// namespace must go through this function.
QString titleKeyOf(const TableImage& image, int row)
{
    const BookColumns& c = bookColumns();
    return Holds::titleKey(textAt(image, row, c.surname), textAt(image, row, c.name), textAt(image, row, c.patronymic),
                           textAt(image, row, c.title));
}

// The first letter of a book's surname as the search by it finds it, or
// none (no surname, or one beginning with anything but a letter).
QString letterOf(const TableImage& image, int row)
{
    const QString folded = Text::foldUpper(Text::trimBlanks(textAt(image, row, bookColumns().surname)));
    return !folded.isEmpty() && folded.front().isLetter() ? folded.left(1) : QString();
}

// Anything but a whole number gives no value, which keeps a missing inventory number distinct from
// a real 0.
std::optional<qlonglong> wholeAt(const TableImage& image, int row, int field)
{
    qint64 v = 0;
    if (image.integerOf(row, field, v) != RowStore::Kind::Whole) return std::nullopt;
    return v;
}

// The rows laid over an image's whole read.
std::vector<int> laidOver(const TableImage& image)
{
    // Row numbers run on from the whole read: with 1000 rows read and 3 laid over, these are 1000,
    // 1001 and 1002. A row below wholeReadRows() thus belongs to the read.
    std::vector<int> rows(size_t(image.laidOver()));
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = image.wholeReadRows() + int(i);
    return rows;
}

bool goneFromRead(const TableImage& image, int row)
{
    // The binary search relies on the image listing these rows in ascending order.
    const std::vector<int>& gone = image.goneFromRead();
    return std::binary_search(gone.begin(), gone.end(), row);
}

} // namespace

// An invalid date gives an empty string.
QString dateText(const QDate& d) { return d.toString(QStringLiteral("dd.MM.yyyy")); }

// ------------------------------------------------------------------ books

struct Catalogue::BooksWhole {
    // Identifies the read this was built from. Holding it also keeps its address from being
    // reused, so comparing pointers is enough to notice a new read.
    std::shared_ptr<const void> read;
    std::vector<int> titleOf;               // per row of the read
    std::vector<QString> keys;              // per title
    std::vector<std::vector<int>> rowsOf;   // per title, rows of the read in order
    std::vector<int> rank;                  // per title: its place in the order of keys
    std::vector<QString> sorted;            // the keys in order
    std::vector<QString> letter;            // per title: the first letter of its surname as searched, or none
    QHash<QString, int> byKey;
    std::unordered_map<qlonglong, int> byInv;  // the first row of each inventory number

    explicit BooksWhole(const TableImage& image) : read(image.wholeRead())
    {
        const int n = image.wholeReadRows();
        titleOf.resize(size_t(n));
        for (int r = 0; r < n; ++r) {
            const QString key = titleKeyOf(image, r);
            auto it = byKey.find(key);
            // Ids are given in order of first appearance. Rows with keys A, B, A give titleOf 0,
            // 1, 0 and rowsOf {0, 2} and {1}.
            if (it == byKey.end()) {
                it = byKey.insert(key, int(keys.size()));
                keys.push_back(key);
                rowsOf.emplace_back();
            }
            titleOf[size_t(r)] = it.value();
            rowsOf[size_t(it.value())].push_back(r);
            // The list is one short only when this row has just opened a new title, so each title
            // gets the letter of its first row.
            if (letter.size() < keys.size()) letter.push_back(letterOf(image, r));
            // try_emplace leaves an earlier row in place when a number repeats; rows without a
            // whole number are not entered.
            if (const auto inv = wholeAt(image, r, bookColumns().inv)) byInv.try_emplace(*inv, r);
        }
        std::vector<int> order(keys.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
        // order lists ids by key, and rank is its inverse. Keys C, A, B give order 1, 2, 0 and
        // rank 2, 0, 1.
        std::sort(order.begin(), order.end(), [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
        rank.resize(keys.size());
        sorted.reserve(keys.size());
        for (size_t p = 0; p < order.size(); ++p) {
            rank[size_t(order[p])] = int(p);
            sorted.push_back(keys[size_t(order[p])]);
        }
    }
};

// The books' image with its titles: those of the whole read, and the rows
// laid over it since (a book added, renamed or deleted by a desk).
struct Catalogue::Books {
    std::shared_ptr<const TableImage> image;
    std::shared_ptr<const BooksWhole> whole;
    std::unordered_map<int, int> freshTitle;          // row laid over -> title
    std::unordered_map<int, std::vector<int>> freshRows;  // title -> rows laid over
    std::vector<QString> newKeys;                     // titles the read has not: ids after its own
    // Mutable because letters() fills it in a const Books. It goes away with that object, so a
    // changed image never meets old counts.
    mutable std::optional<QList<Letter>> letters;

    bool listed(int row) const
    {
        // Rows of the read count unless they are gone from it; rows laid over count once books()
        // has given them a title.
        return row >= image->wholeReadRows() ? freshTitle.count(row) > 0 : !goneFromRead(*image, row);
    }
    int titleOf(int row) const
    {
        // A row past the read must be in freshTitle, as at() throws otherwise. A row gone from the
        // read still has its old title here, so check listed() where that matters.
        return row < image->wholeReadRows() ? whole->titleOf[size_t(row)] : freshTitle.at(row);
    }
    int titleCount() const { return int(whole->keys.size() + newKeys.size()); }
    const QString& key(int id) const
    {
        const size_t n = whole->keys.size();
        return size_t(id) < n ? whole->keys[size_t(id)] : newKeys[size_t(id) - n];
    }
    // The order of titles: by key (author, then title); a title the read
    // has not stands between the read's neighbours of its key.
    qint64 rank(int id) const
    {
        // Titles of the read take even ranks, leaving odd ones for new titles between them. With
        // three sorted keys ranked 0, 2 and 4, a new key before the second gets 2 * 1 - 1 = 1, one
        // before them all gets -1, and one after them all gets 5.
        if (size_t(id) < whole->keys.size()) return 2 * qint64(whole->rank[size_t(id)]);
        const auto at = std::lower_bound(whole->sorted.begin(), whole->sorted.end(), key(id));
        return 2 * qint64(at - whole->sorted.begin()) - 1;
    }
    bool before(int a, int b) const
    {
        const qint64 ra = rank(a), rb = rank(b);
        // Two new titles that fall in the same gap have equal ranks, so their keys decide.
        return ra != rb ? ra < rb : key(a) < key(b);
    }
    // The rows of a title now, in the image's order.
    std::vector<int> rowsOf(int id) const
    {
        // The result is empty when every copy of the title in the read is gone and none was laid
        // over.
        std::vector<int> rows;
        if (size_t(id) < whole->keys.size())
            for (const int r : whole->rowsOf[size_t(id)])
                if (listed(r)) rows.push_back(r);
        if (const auto f = freshRows.find(id); f != freshRows.end())
            rows.insert(rows.end(), f->second.begin(), f->second.end());
        return rows;
    }
    std::optional<int> rowOfInv(qlonglong inv) const
    {
        // Rows laid over are tried first, so a changed book is found by its present number. A row
        // without a number never equals inv.
        for (const auto& [row, title] : freshTitle)
            if (wholeAt(*image, row, bookColumns().inv) == inv) return row;
        const auto it = whole->byInv.find(inv);
        if (it != whole->byInv.end() && listed(it->second)) return it->second;
        // If the number was never in the read, or no row is gone, a scan could find nothing more.
        // The slow loop below is left for a number whose first row has gone.
        if (it == whole->byInv.end() || image->goneFromRead().empty()) return std::nullopt;
        // The first row of the number gone: another row of the read may have it.
        for (int r = 0; r < image->wholeReadRows(); ++r)
            if (listed(r) && wholeAt(*image, r, bookColumns().inv) == inv) return r;
        return std::nullopt;
    }
};

std::shared_ptr<const Catalogue::Books> Catalogue::books()
{
    std::shared_ptr<const TableImage> image = conn_->images().current(booksTable());
    if (!image) throw AppError(QStringLiteral("Список книг сейчас недоступен"));
    // The same image object means nothing has changed, so the finished answer is returned as it
    // is.
    if (books_ && books_->image == image) return books_;
    // The per-read part is rebuilt only for a new whole read; an image with other rows laid over
    // the same read keeps it, along with its title ids.
    if (!booksWhole_ || booksWhole_->read != image->wholeRead()) booksWhole_ = std::make_shared<const BooksWhole>(*image);
    auto b = std::make_shared<Books>();
    b->image = image;
    b->whole = booksWhole_;
    QHash<QString, int> newIds;
    for (const int r : laidOver(*image)) {
        const QString key = titleKeyOf(*image, r);
        // A key known to the read keeps its id even if all its rows there are gone, so a book
        // added again joins its old title.
        int id = booksWhole_->byKey.value(key, -1);
        if (id < 0) {
            auto it = newIds.find(key);
            if (it == newIds.end()) {
                // The id is taken before the key is appended, which makes it the next free one:
                // with 100 titles in the read, new ones get 100, 101 and so on. key() depends on
                // this order.
                it = newIds.insert(key, b->titleCount());
                b->newKeys.push_back(key);
            }
            id = it.value();
        }
        b->freshTitle.emplace(r, id);
        b->freshRows[id].push_back(r);
    }
    books_ = std::move(b);
    return books_;
}

// ------------------------------------------------------------------ loans

namespace {
struct OpenLoan {
    qlonglong inv;
    qint64 due;  // Julian day; LLONG_MAX without a due date
    int row;
    // Ordering by book lets openOf find a copy's loans by binary search; the row number makes the
    // order definite when a copy has several.
    bool operator<(const OpenLoan& o) const { return inv != o.inv ? inv < o.inv : row < o.row; }
};

// Gives the row as an open loan, or nothing if its state differs or it has no whole inventory
// number. onLoanNumber is used for rows of the read, where comparing text numbers replaces
// comparing strings.
std::optional<OpenLoan> openLoan(const TableImage& image, int row, int onLoanNumber)
{
    const LoanColumns& c = loanColumns();
    const int n = row < image.wholeReadRows() ? image.textNumberInRead(row, c.state) : -1;
    // A negative n means no text number is at hand, as for every row laid over, and the text
    // itself is compared.
    if (n >= 0) {
        if (n != onLoanNumber) return std::nullopt;
    } else {
        std::string_view state;
        if (!image.textOf(row, c.state, state) || state != OnLoan) return std::nullopt;
    }
    const auto inv = wholeAt(image, row, c.inv);
    if (!inv) return std::nullopt;
    // A loan without a valid due date still counts as open. LLONG_MAX keeps it from winning any
    // minimum of due dates.
    const QDate due = image.value(row, c.due).toDate();
    return OpenLoan{*inv, due.isValid() ? due.toJulianDay() : LLONG_MAX, row};
}
} // namespace

struct Catalogue::LoansWhole {
    std::shared_ptr<const void> read;
    std::vector<OpenLoan> open;  // of the rows of the read, by book

    explicit LoansWhole(const TableImage& image) : read(image.wholeRead())
    {
        const int state = loanColumns().state;
        // If no row of the read has the state, -2 stays. It equals no number from 0 up, so no
        // numbered row passes as on loan.
        int onLoan = -2;  // the state's number in the column's list of texts
        for (int t = 0; t < image.textsInRead(state); ++t)
            if (image.textInRead(state, t) == OnLoan) onLoan = t;
        for (int r = 0, n = image.wholeReadRows(); r < n; ++r)
            if (const auto loan = openLoan(image, r, onLoan)) open.push_back(*loan);
        std::sort(open.begin(), open.end());
    }
};

struct Catalogue::Loans {
    std::shared_ptr<const TableImage> image;
    std::shared_ptr<const LoansWhole> whole;
    std::vector<OpenLoan> fresh;  // open loans among the rows laid over, by book

    // How many loans of the copy are open, and the earliest due date.
    int openOf(qlonglong inv, qint64& due) const
    {
        int count = 0;
        due = LLONG_MAX;
        const auto visit = [&](const std::vector<OpenLoan>& v, bool checkGone) {
            // INT_MIN sorts before any real row, so the search lands on the first loan of this
            // copy.
            auto it = std::lower_bound(v.begin(), v.end(), OpenLoan{inv, 0, INT_MIN});
            for (; it != v.end() && it->inv == inv; ++it) {
                // The list of the read is not rebuilt when a row goes, so such loans are skipped
                // here. Loans laid over come from the current image and need no such check.
                if (checkGone && goneFromRead(*image, it->row)) continue;
                ++count;
                due = std::min(due, it->due);
            }
        };
        visit(whole->open, true);
        visit(fresh, false);
        return count;
    }
};

std::shared_ptr<const Catalogue::Loans> Catalogue::loans()
{
    std::shared_ptr<const TableImage> image = conn_->images().current(loansTable());
    if (!image) throw AppError(QStringLiteral("Список выдач сейчас недоступен"));
    if (loans_ && loans_->image == image) return loans_;
    // As with the books, the costly part follows the whole read and the rest follows the image.
    if (!loansWhole_ || loansWhole_->read != image->wholeRead()) loansWhole_ = std::make_shared<const LoansWhole>(*image);
    auto l = std::make_shared<Loans>();
    l->image = image;
    l->whole = loansWhole_;
    for (const int r : laidOver(*image))
        if (const auto loan = openLoan(*image, r, -1)) l->fresh.push_back(*loan);
    std::sort(l->fresh.begin(), l->fresh.end());
    loans_ = std::move(l);
    return loans_;
}

// ------------------------------------------------------------------ answers

Catalogue::Catalogue(Connection* conn) : conn_(conn) {}
Catalogue::~Catalogue() = default;

// Fills the same caches that later answers use, including the letter counts. They serve until an
// image changes.
void Catalogue::warmUp()
{
    const auto b = books();
    loans();
    // The folded keys of the searched columns are made at their first search.
    b->image->rowsLike(bookColumns().surname, QStringLiteral("%"));
    b->image->rowsLike(bookColumns().title, QStringLiteral("%"));
    letters();
}

namespace {

Title describe(const TableImage& image, int row)
{
    const BookColumns& c = bookColumns();
    Title t;
    t.inv = wholeAt(image, row, c.inv).value_or(0);
    QStringList author;
    for (const int f : {c.surname, c.name, c.patronymic}) author << Text::trimBlanks(textAt(image, row, f));
    // Missing parts are dropped before joining, so a surname and patronymic without a name are
    // separated by one space, not two.
    author.removeAll(QString());
    t.author = author.join(u' ');
    t.title = Text::trimBlanks(textAt(image, row, c.title));
    return t;
}

} // namespace

// The copies of each title: on loan, kept for a reader (the holds'
// statement), or on the shelf; and the holds waiting for each.
void Catalogue::fillAvailability(const Books& books, const Loans& loans, const std::vector<int>& ids,
                                 QList<Title>& titles, QList<QList<Copy>>* copies)
{
    // Holds are gathered per title key, because a waiting hold is for a title and not for a
    // particular copy.
    struct Held {
        int waiting = 0;
        QHash<qlonglong, QDate> kept;  // copy -> until
    };
    QHash<QString, Held> held;
    QStringList keys;
    for (const int id : ids) keys << books.key(id);
    // With no titles there is nothing to ask, and an empty "in ()" would not be valid SQL in
    // general.
    if (conn_->keepsHolds() && !keys.isEmpty()) {
        QStringList marks;
        // The two states come first because their placeholders precede those of the keys. Three
        // titles give five binds: two states, then three keys.
        QVariantList binds{Schema::HoldWaiting, Schema::HoldKept};
        for (const QString& k : keys) marks << QStringLiteral("?"), binds << k;
        Statement st(conn_, QStringLiteral("select kluch, sostoianie, inv_num, data_do from broni "
                                           "where sostoianie in (?, ?) and kluch in (%1)")
                                .arg(marks.join(QStringLiteral(", "))));
        for (int i = 0; i < binds.size(); ++i) st.bind(i, binds[i]);
        while (st.step()) {
            Held& h = held[st.value(0).toString()];
            if (st.value(1).toString() == Schema::HoldWaiting) ++h.waiting;
            else h.kept.insert(st.value(2).toLongLong(), Text::isoDate(st.value(3).toString()));
        }
    }
    if (copies) copies->clear();
    const BookColumns& c = bookColumns();
    // ids and titles run in parallel: ids[i] must be the id of titles[i].
    for (qsizetype i = 0; i < titles.size(); ++i) {
        Title& t = titles[i];
        const auto h = held.find(books.key(ids[size_t(i)]));
        t.waiting = h == held.end() ? 0 : h->waiting;
        const std::vector<int> rows = books.rowsOf(ids[size_t(i)]);
        t.copies = int(rows.size());
        t.onShelf = t.out = t.kept = 0;
        qint64 nearest = LLONG_MAX;
        QList<Copy> list;
        for (const int r : rows) {
            Copy copy;
            const std::optional<qlonglong> inv = wholeAt(*books.image, r, c.inv);
            copy.inv = inv.value_or(0);
            copy.year = books.image->value(r, c.year);
            qint64 due = LLONG_MAX;
            const bool hasInv = inv.has_value();
            // A loan outweighs a hold: a copy both on loan and kept is counted as out. Each copy
            // falls into one branch, so onShelf + out + kept equals copies.
            if (hasInv && loans.openOf(copy.inv, due) > 0) {
                copy.state = Copy::State::OnLoan;
                if (due != LLONG_MAX) copy.due = QDate::fromJulianDay(due);
                nearest = std::min(nearest, due);
                ++t.out;
            } else if (h != held.end() && hasInv && h->kept.contains(copy.inv)) {
                copy.state = Copy::State::Kept;
                copy.keptUntil = h->kept.value(copy.inv);
                ++t.kept;
            } else {
                // A copy without an inventory number also lands here, as neither loans nor holds
                // can be matched to it.
                ++t.onShelf;
            }
            list << copy;
        }
        // No due date among the copies out leaves an invalid QDate.
        t.nearestDue = nearest == LLONG_MAX ? QDate() : QDate::fromJulianDay(nearest);
        if (copies) {
            std::sort(list.begin(), list.end(), [](const Copy& a, const Copy& b) { return a.inv < b.inv; });
            *copies << list;
        }
    }
}

// Returns pairs of title id and row, in the order of titles, for one pattern and field. The ids
// fit the given Books only, so the kept searches are dropped as soon as another one comes.
std::shared_ptr<const std::vector<std::pair<int, int>>> Catalogue::titlesFound(const std::shared_ptr<const Books>& books,
                                                                                const QString& pattern, Field field)
{
    const Books& b = *books;
    // lock() gives null once the old Books is destroyed, which also counts as different. A raw
    // pointer could match a new object at the same address.
    if (searchedIn_.lock() != books) {
        searched_.clear();
        searchedIn_ = books;
    }
    for (auto it = searched_.begin(); it != searched_.end(); ++it) {
        if (it->pattern != pattern || it->field != field) continue;
        // Moves the search found to the front and shifts those before it back by one: A, B, C with
        // C asked again becomes C, A, B. The least recently asked is therefore last.
        std::rotate(searched_.begin(), it, it + 1);
        return searched_.front().titles;
    }
    const BookColumns& c = bookColumns();
    std::vector<int> rows;
    // For Either both fields are searched, and a row may be found twice. The seen marks below
    // remove that, and the row kept is from the surname search where that found the title.
    if (field != Field::Title) rows = b.image->rowsLike(c.surname, pattern);
    if (field != Field::Author) {
        const std::vector<int> more = b.image->rowsLike(c.title, pattern);
        rows.insert(rows.end(), more.begin(), more.end());
    }
    // Each title once, at its first row found.
    std::vector<char> seen(size_t(b.titleCount()), 0);
    auto titles = std::make_shared<std::vector<std::pair<int, int>>>();
    for (const int r : rows) {
        const int id = b.titleOf(r);
        if (seen[size_t(id)]) continue;
        seen[size_t(id)] = 1;
        titles->emplace_back(id, r);
    }
    std::sort(titles->begin(), titles->end(), [&](const auto& x, const auto& y) { return b.before(x.first, y.first); });
    searched_.insert(searched_.begin(), Searched{pattern, field, titles});
    // One is added at a time, so dropping one is enough to stay within the limit.
    if (searched_.size() > SearchesKept) searched_.pop_back();
    return titles;
}

Found Catalogue::search(const QString& typed, Field field, int first)
{
    Found found;
    // Blank input stops here, before any image is asked for.
    if (Text::trimBlanks(typed).isEmpty()) return found;
    const auto b = books();
    const auto l = loans();
    const BookColumns& c = bookColumns();
    const auto foundTitles = titlesFound(b, Data::prefixPattern(typed), field);
    const std::vector<std::pair<int, int>>& titles = *foundTitles;
    found.total = int(titles.size());
    // A start past the end moves to the last title: first = 60 of 45 becomes 44. With nothing
    // found the bounds are 0 and 0.
    found.first = std::clamp(first, 0, std::max(0, found.total - 1));
    std::vector<int> ids;
    // The page starts exactly at first and may be short: 45 titles from 40 on give 5, not 20.
    for (int i = found.first; i < std::min(found.total, found.first + PageSize); ++i) {
        // The title as its first copy names it.
        const std::vector<int> copies = b->rowsOf(titles[size_t(i)].first);
        found.titles << describe(*b->image, copies.empty() ? titles[size_t(i)].second : copies.front());
        // Its page is reached by a copy's number: the first that has one.
        for (const int r : copies)
            if (found.titles.back().inv == 0) found.titles.back().inv = wholeAt(*b->image, r, c.inv).value_or(0);
        ids.push_back(titles[size_t(i)].first);
    }
    fillAvailability(*b, *l, ids, found.titles, nullptr);
    return found;
}

std::optional<TitlePage> Catalogue::title(qlonglong inv)
{
    const auto b = books();
    const auto l = loans();
    const std::optional<int> row = b->rowOfInv(inv);
    if (!row) return std::nullopt;
    const std::vector<int> copies = b->rowsOf(b->titleOf(*row));
    // copies has at least one row, since rowOfInv returned a listed row and rowsOf includes it.
    // The title is described by the first copy, which need not be the one asked for.
    QList<Title> titles{describe(*b->image, copies.front())};
    QList<QList<Copy>> lists;
    fillAvailability(*b, *l, {b->titleOf(*row)}, titles, &lists);
    return TitlePage{titles.front(), lists.front()};
}

QList<Letter> Catalogue::letters()
{
    const auto b = books();
    if (b->letters) return *b->letters;
    // Each title counted under the first letter of its surname, as the
    // search by that letter finds it (a title of the whole read under the
    // letter of its first row there).
    std::map<QString, int> count;
    // One mark per title id, so a title with many copies is counted once.
    std::vector<char> seen(size_t(b->titleCount()), 0);
    const size_t known = b->whole->letter.size();
    for (const int r : b->image->allRows()) {
        const int id = b->titleOf(r);
        if (seen[size_t(id)]) continue;
        seen[size_t(id)] = 1;
        // Ids below known belong to the read and have their letter ready; for a new title it is
        // taken from the row at hand. Titles without a letter are left out of the counts.
        const QString letter = size_t(id) < known ? b->whole->letter[size_t(id)] : letterOf(*b->image, r);
        if (!letter.isEmpty()) ++count[letter];
    }
    QList<Letter> out;
    // The map is ordered by its keys, which puts the letters in QString order.
    for (const auto& [letter, n] : count) out << Letter{letter, n};
    b->letters = out;
    return out;
}

} // namespace Catalog
