#include "LoanLists.h"
#include "Connection.h"
#include "SqlText.h"
#include "TableImage.h"
#include "TableImages.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <optional>

namespace {

const QLatin1String LoansTable("vidacha_knig31");

// A statement read as the lists of loans are written: a select of plain
// columns from the loans and the tables joined to them, each named once in
// "from", where every other table equals one of its integer columns to one
// of the loans' and texts may stand for the loans' text columns ("where
// coctoianie='Долг'"), the conditions joined by "and".
struct Plan {
    std::vector<const TableDef*> tables;  // as the shape names them
    int loans = -1;                       // the loans' place among them
    struct Equal {
        int column;
        QString text;
        QByteArray utf8;  // the text as the images hold it
    };
    std::vector<Equal> filters;  // of the loans' columns
    struct Join {
        int table;
        int column;
        int loansColumn;
    };
    std::vector<Join> joins;                  // each other table, in the order of "from"
    std::vector<std::pair<int, int>> fields;  // per field: table, column

    int tableOf(QStringView name) const
    {
        for (size_t t = 0; t < tables.size(); ++t)
            if (tables[t]->name.compare(name, Qt::CaseInsensitive) == 0) return int(t);
        return -1;
    }
    int columnOf(int table, QStringView name) const
    {
        const std::vector<ColumnDef>& columns = tables[size_t(table)]->columns;
        for (size_t c = 0; c < columns.size(); ++c)
            if (columns[c].name.compare(name, Qt::CaseInsensitive) == 0) return int(c);
        return -1;
    }
    ColumnType typeOf(int table, int column) const { return tables[size_t(table)]->columns[size_t(column)].type; }
    // What the rows depend on: the same for the same list, whatever its fields.
    QString key() const
    {
        QStringList parts;
        for (const TableDef* t : tables) parts << t->name;
        for (const Equal& f : filters) parts << QString::number(f.column) + u'=' + f.text;
        for (const Join& j : joins)
            parts << QStringLiteral("%1.%2=%3").arg(j.table).arg(j.column).arg(j.loansColumn);
        return parts.join(u'\n');
    }
};

// An operand of a condition: a column, a quoted text or a number.
struct Operand {
    enum Kind { None, Column, Text, Number } kind = None;
    int table = -1, column = -1;
    QString text;
};

// The operand at i, with i moved past it.
Operand operandAt(const SqlText& s, int& i, const Plan& plan)
{
    Operand o;
    if (i >= s.size()) return o;
    if (s[i].kind == SqlText::Quoted || s[i].kind == SqlText::Number) {
        o.kind = s[i].kind == SqlText::Quoted ? Operand::Text : Operand::Number;
        o.text = s.value(i);
        i = s.next(i);
        return o;
    }
    if (s[i].kind != SqlText::Word) return o;
    const QStringView first = s.text(i);
    int j = s.next(i);
    if (j < s.size() && s.is(j, QLatin1String("."))) {
        j = s.next(j);
        if (j >= s.size() || s[j].kind != SqlText::Word) return o;
        o.table = plan.tableOf(first);
        o.column = o.table < 0 ? -1 : plan.columnOf(o.table, s.text(j));
        i = s.next(j);
    } else {
        // A bare column name, of the one table that has it.
        for (int t = 0; t < int(plan.tables.size()); ++t) {
            const int c = plan.columnOf(t, first);
            if (c < 0) continue;
            if (o.table >= 0) return {};
            o.table = t;
            o.column = c;
        }
        i = j;
    }
    if (o.column >= 0) o.kind = Operand::Column;
    return o;
}

std::optional<Plan> planOf(const QueryStatement& statement, const ResultShape& shape)
{
    if (statement.search() || !statement.values().isEmpty() || shape.tables.isEmpty() || shape.tableOf.contains(-1))
        return std::nullopt;
    Plan plan;
    for (const QString& name : shape.tables) {
        const TableDef* def = nullptr;
        for (const TableDef& t : Schema::tables())
            if (t.name == name) def = &t;
        if (!def) return std::nullopt;
        if (def->name == LoansTable) plan.loans = int(plan.tables.size());
        plan.tables.push_back(def);
    }
    if (plan.loans < 0) return std::nullopt;
    for (int f = 0; f < shape.names.size(); ++f) {
        const int table = shape.tableOf[f];
        const int column = plan.columnOf(table, shape.columnOf[f]);
        if (column < 0) return std::nullopt;
        plan.fields.emplace_back(table, column);
    }

    const SqlText s(statement.translated());
    int i = s.significant(0);
    while (i < s.size() && !(s[i].depth == 0 && s[i].kind == SqlText::Word && s.is(i, QLatin1String("from"))))
        i = s.next(i);
    if (i >= s.size()) return std::nullopt;
    // The tables, each once, and no other.
    std::vector<int> from;
    do {
        i = s.next(i);
        const int t = i < s.size() && s[i].kind == SqlText::Word ? plan.tableOf(s.text(i)) : -1;
        if (t < 0 || std::count(from.begin(), from.end(), t)) return std::nullopt;
        from.push_back(t);
        i = s.next(i);
    } while (i < s.size() && s.is(i, QLatin1String(",")));
    if (from.size() != plan.tables.size()) return std::nullopt;

    // The conditions.
    std::vector<std::optional<Plan::Join>> joinOf(plan.tables.size());
    if (i < s.size()) {
        if (!s.is(i, QLatin1String("where"))) return std::nullopt;
        do {
            i = s.next(i);
            Operand a = operandAt(s, i, plan);
            if (i >= s.size() || !s.is(i, QLatin1String("="))) return std::nullopt;
            i = s.next(i);
            Operand b = operandAt(s, i, plan);
            if (a.kind == Operand::Number && b.kind == Operand::Number && a.text == b.text) continue;  // 1=1
            if (a.kind == Operand::Text) std::swap(a, b);
            if (a.kind == Operand::Column && b.kind == Operand::Text) {
                if (a.table != plan.loans || plan.typeOf(a.table, a.column) != ColumnType::Text) return std::nullopt;
                plan.filters.push_back({a.column, b.text, b.text.toUtf8()});
                continue;
            }
            if (a.kind != Operand::Column || b.kind != Operand::Column) return std::nullopt;
            if (b.table == plan.loans) std::swap(a, b);
            if (a.table != plan.loans || b.table == plan.loans || joinOf[size_t(b.table)]
                || plan.typeOf(a.table, a.column) != ColumnType::Integer
                || plan.typeOf(b.table, b.column) != ColumnType::Integer)
                return std::nullopt;
            joinOf[size_t(b.table)] = Plan::Join{b.table, b.column, a.column};
        } while (i < s.size() && s.is(i, QLatin1String("and")));
        if (i < s.size()) return std::nullopt;
    }
    for (int t : from) {
        if (t == plan.loans) continue;
        if (!joinOf[size_t(t)]) return std::nullopt;
        plan.joins.push_back(*joinOf[size_t(t)]);
    }
    return plan;
}

// ------------------------------------------------------------------ what a whole read holds

std::mutex kept;  // guards what follows
std::condition_variable madeOne;  // a look under way ended

// What was found in the rows of whole reads, by what was looked for: kept
// while the read lives.
template <class T>
class InReads {
public:
    std::shared_ptr<const T> find(const std::shared_ptr<const void>& read, const QString& what) const
    {
        for (const Entry& e : entries_)
            if (e.at == read.get() && !e.read.expired() && e.what == what) return e.found;
        return nullptr;
    }
    void keep(const std::shared_ptr<const void>& read, const QString& what, std::shared_ptr<const T> found)
    {
        entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                      [&](const Entry& e) {
                                          return e.read.expired() || (e.at == read.get() && e.what == what);
                                      }),
                       entries_.end());
        entries_.push_back({read, read.get(), what, std::move(found)});
    }

    // What was found for the read where it fits, else what make() finds
    // now, kept (make() gives null where it cannot be found: nothing is
    // kept). A look for the same under way in another thread (the lists
    // found ahead) is waited for, not made twice. Takes kept itself.
    template <class Make, class Fits>
    std::shared_ptr<const T> findOrMake(const std::shared_ptr<const void>& read, const QString& what, Make make,
                                        Fits fits)
    {
        std::unique_lock<std::mutex> lock(kept);
        const auto underWay = [&] {
            for (const auto& [at, w] : making_)
                if (at == read.get() && w == what) return true;
            return false;
        };
        for (;;) {
            if (auto found = find(read, what); found && fits(*found)) return found;
            if (!underWay()) break;
            madeOne.wait(lock);
        }
        making_.emplace_back(read.get(), what);
        lock.unlock();
        std::shared_ptr<const T> made;
        const auto ended = [&] {
            lock.lock();
            making_.erase(std::find(making_.begin(), making_.end(), std::pair<const void*, QString>(read.get(), what)));
            if (made) keep(read, what, made);
            madeOne.notify_all();
        };
        try {
            made = make();
        } catch (...) {
            ended();
            throw;
        }
        ended();
        return made;
    }
    template <class Make>
    std::shared_ptr<const T> findOrMake(const std::shared_ptr<const void>& read, const QString& what, Make make)
    {
        return findOrMake(read, what, make, [](const T&) { return true; });
    }

private:
    struct Entry {
        std::weak_ptr<const void> read;
        const void* at;
        QString what;
        std::shared_ptr<const T> found;
    };
    std::vector<Entry> entries_;
    std::vector<std::pair<const void*, QString>> making_;  // looks under way
};

bool holds(const TableImage& image, int row, const std::vector<Plan::Equal>& filters)
{
    for (const Plan::Equal& f : filters) {
        std::string_view v;
        if (!image.textOf(row, f.column, v) || v != std::string_view(f.utf8.constData(), size_t(f.utf8.size())))
            return false;
    }
    return true;
}

// What the loans of one whole read hold, found in one pass over them when a
// list or the next number first asks: the rows of each state (each in
// order), and the highest number. The windows filter by state, and Issue
// books asks for the number as it lists the loans on loan: a showing after
// a start looks at every loan once, not once for each.
std::atomic<int> passesOverLoans{0}, joinsOfReads{0};

struct LoansRead {
    static constexpr int Number = 0, State = 5;  // the loans' columns
    std::map<QString, std::vector<int>> byState;  // rows whose state is a text
    struct Highest {
        qint64 number = 0;
        int row = -1;  // none has a number
    } highest;
    bool wholeNumbers = true;  // every number is a whole number or null

    static std::shared_ptr<const LoansRead> of(const TableImage& image)
    {
        static InReads<LoansRead> found;
        return found.findOrMake(image.wholeRead(), QString(), [&] { return pass(image); });
    }

private:
    static std::shared_ptr<const LoansRead> pass(const TableImage& image)
    {
        ++passesOverLoans;
        auto made = std::make_shared<LoansRead>();
        // The states are the column's list of texts: a row's state is
        // compared as its number, each state's rows found by it; a state
        // kept in its row (a column of texts hardly repeating) by its text.
        std::vector<std::vector<int>*> ofNumber(size_t(image.textsInRead(State)), nullptr);
        const auto rowsOf = [&](std::string_view text) {
            return &made->byState[QString::fromUtf8(text.data(), qsizetype(text.size()))];
        };
        for (int r = 0, whole = image.wholeReadRows(); r < whole; ++r) {
            if (const int t = image.textNumberInRead(r, State); t >= 0) {
                std::vector<int>*& rows = ofNumber[size_t(t)];
                if (!rows) rows = rowsOf(image.textInRead(State, t));
                rows->push_back(r);
            } else if (std::string_view text; image.textOf(r, State, text)) {
                rowsOf(text)->push_back(r);
            }
            qint64 n = 0;
            switch (image.integerOf(r, Number, n)) {
            case RowStore::Kind::Null: break;
            case RowStore::Kind::Other: made->wholeNumbers = false; break;
            case RowStore::Kind::Whole:
                if (made->highest.row < 0 || n > made->highest.number) made->highest = {n, r};
                break;
            }
        }
        for (auto& [state, rows] : made->byState) rows.shrink_to_fit();
        return made;
    }
};

// The rows of a whole read of the loans that hold the texts, in order,
// whether the image of now still shows them or not; held by keep.
struct ReadRows {
    std::shared_ptr<const void> keep;
    const std::vector<int>* rows = nullptr;
};

ReadRows readRowsHolding(const TableImage& image, const std::vector<Plan::Equal>& filters)
{
    const int whole = image.wholeReadRows();
    if (filters.empty()) {
        auto every = std::make_shared<std::vector<int>>(size_t(whole));
        for (int r = 0; r < whole; ++r) (*every)[size_t(r)] = r;
        return {every, every.get()};
    }
    // Of one state, from the pass over the loans; else looked for and kept
    // by what was asked.
    if (filters.size() == 1 && filters.front().column == LoansRead::State) {
        static const std::vector<int> none;
        auto loans = LoansRead::of(image);
        const auto it = loans->byState.find(filters.front().text);
        const std::vector<int>* rows = it == loans->byState.end() ? &none : &it->second;
        return {std::move(loans), rows};
    }
    static InReads<std::vector<int>> found;
    QString what;
    for (const Plan::Equal& f : filters) what += QString::number(f.column) + u'=' + f.text + u'\n';
    auto rows = found.findOrMake(image.wholeRead(), what, [&] {
        auto made = std::make_shared<std::vector<int>>();
        for (int r = 0; r < whole; ++r)
            if (holds(image, r, filters)) made->push_back(r);
        made->shrink_to_fit();
        return std::shared_ptr<const std::vector<int>>(std::move(made));
    });
    const std::vector<int>* list = rows.get();
    return {std::move(rows), list};
}

// The loans' rows that hold the texts, in order: those of the read the
// image still shows, and those laid over it.
std::vector<int> rowsHolding(const TableImage& image, const std::vector<Plan::Equal>& filters)
{
    std::vector<int> all = image.allRows();
    if (filters.empty()) return all;
    const int whole = image.wholeReadRows();
    const ReadRows inRead = readRowsHolding(image, filters);
    std::vector<int> out;
    out.reserve(inRead.rows->size() + size_t(image.count() - whole > 0 ? image.count() - whole : 0));
    auto next = inRead.rows->begin();
    for (int r : all) {
        if (r >= whole) {
            if (holds(image, r, filters)) out.push_back(r);
            continue;
        }
        while (next != inRead.rows->end() && *next < r) ++next;
        if (next != inRead.rows->end() && *next == r) out.push_back(r);
    }
    return out;
}

// The rows of a table by the whole number of one column, for looking a
// loan's book or reader up. None when a value of the column is no whole
// number (a library of an older program's making): the engine answers then.
class Lookup {
    class Keys;

public:
    static std::optional<Lookup> of(const TableImage& image, int column)
    {
        Lookup l;
        l.image_ = &image;
        l.whole_ = image.wholeReadRows();
        l.inRead_ = keysOf(image, column);
        if (!l.inRead_) return std::nullopt;
        l.there_.assign(size_t(l.whole_), false);
        for (int r : image.allRows()) {
            if (r < l.whole_) l.there_[size_t(r)] = true;
            else if (!add(image, r, column, l.laidOver_)) return std::nullopt;
        }
        std::sort(l.laidOver_.begin(), l.laidOver_.end());
        return l;
    }

    // The keys of the whole read's rows, found once for every image laid
    // over it; null where a value is no whole number.
    static std::shared_ptr<const Keys> keysOf(const TableImage& image, int column)
    {
        static InReads<Keys> found;
        return found.findOrMake(image.wholeRead(), QString::number(column), [&]() -> std::shared_ptr<const Keys> {
            std::vector<Key> keys;
            for (int r = 0, whole = image.wholeReadRows(); r < whole; ++r)
                if (!add(image, r, column, keys)) return nullptr;
            return std::make_shared<Keys>(std::move(keys));
        });
    }

    // The rows whose column holds key, in order, into out.
    void find(qint64 key, std::vector<int>& out) const
    {
        out.clear();
        inRead_->find(key, [&](int row) {
            if (there_[size_t(row)]) out.push_back(row);
        });
        const auto less = [](const Key& k, qint64 v) { return k.first < v; };
        for (auto it = std::lower_bound(laidOver_.begin(), laidOver_.end(), key, less);
             it != laidOver_.end() && it->first == key; ++it)
            out.push_back(it->second);
        if (out.size() > 1)
            std::sort(out.begin(), out.end(), [this](int a, int b) { return image_->rowid(a) < image_->rowid(b); });
    }

private:
    using Key = std::pair<qint64, int>;  // the value, the row
    // The row's key added; false when its value is neither a whole number nor null.
    static bool add(const TableImage& image, int row, int column, std::vector<Key>& keys)
    {
        qint64 v = 0;
        switch (image.integerOf(row, column, v)) {
        case RowStore::Kind::Null: return true;  // equal to nothing
        case RowStore::Kind::Other: return false;
        case RowStore::Kind::Whole: break;
        }
        keys.emplace_back(v, row);
        return true;
    }

    // The keys of a whole read's rows, each key's rows in order. Numbers
    // given out one after another (inventory and card numbers) are laid out
    // by the number itself, a key found in two steps; others sorted.
    class Keys {
    public:
        explicit Keys(std::vector<Key> keys)
        {
            if (keys.empty()) return;
            const auto [lo, hi] = std::minmax_element(keys.begin(), keys.end());
            const quint64 span = quint64(hi->first) - quint64(lo->first);
            if (span <= 2 * quint64(keys.size()) + 4096) {
                min_ = lo->first;
                start_.assign(size_t(span) + 2, 0);
                for (const Key& k : keys) ++start_[size_t(k.first - min_) + 1];
                for (size_t i = 1; i < start_.size(); ++i) start_[i] += start_[i - 1];
                rows_.resize(keys.size());
                std::vector<quint32> at(start_.begin(), start_.end() - 1);
                for (const Key& k : keys) rows_[at[size_t(k.first - min_)]++] = k.second;  // (rows in order)
                return;
            }
            std::sort(keys.begin(), keys.end());
            sorted_ = std::move(keys);
        }
        template <class F>
        void find(qint64 key, F each) const
        {
            if (!start_.empty()) {
                if (key < min_ || quint64(key) - quint64(min_) >= start_.size() - 1) return;
                const size_t k = size_t(key - min_);
                for (quint32 i = start_[k]; i < start_[k + 1]; ++i) each(rows_[i]);
                return;
            }
            const auto less = [](const Key& k, qint64 v) { return k.first < v; };
            for (auto it = std::lower_bound(sorted_.begin(), sorted_.end(), key, less);
                 it != sorted_.end() && it->first == key; ++it)
                each(it->second);
        }

    private:
        qint64 min_ = 0;
        std::vector<quint32> start_;  // where each number's rows begin in rows_, and the end
        std::vector<int> rows_;
        std::vector<Key> sorted_;
    };

    const TableImage* image_ = nullptr;
    int whole_ = 0;
    std::shared_ptr<const Keys> inRead_;
    std::vector<bool> there_;  // the rows of the read still there
    std::vector<Key> laidOver_;
};

// The joined rows of the loans of a whole read that hold a plan's texts
// (shown by the image of now or not), for the images of the other tables
// they were joined to: while those stay, a list after another desk lent or
// returned a book joins only the loans laid over the read.
struct JoinedRead {
    std::vector<const TableImage*> at;  // per table of the plan (the loans' null)
    std::vector<std::weak_ptr<const TableImage>> images;
    LoanList::Rows rows;
    bool joins(const std::vector<std::shared_ptr<const TableImage>>& now, int loans) const
    {
        for (size_t t = 0; t < now.size(); ++t)
            if (int(t) != loans && (at[t] != now[t].get() || images[t].expired())) return false;
        return true;
    }
};

// The rows of the plan's list in the images: the loans that hold its texts,
// each with every combination of the rows joined to it. Null where a
// loan's value to join by is no whole number.
std::shared_ptr<const LoanList::Rows> listRows(const Plan& plan,
                                               const std::vector<std::shared_ptr<const TableImage>>& images)
{
    const TableImage& loans = *images[size_t(plan.loans)];
    const std::vector<int> loanRows = rowsHolding(loans, plan.filters);
    auto rows = std::make_shared<LoanList::Rows>(plan.tables.size());
    if (plan.joins.empty()) {
        (*rows)[size_t(plan.loans)] = loanRows;
        return rows;
    }
    std::vector<Lookup> lookups;
    for (const Plan::Join& j : plan.joins) {
        auto l = Lookup::of(*images[size_t(j.table)], j.column);
        if (!l) return nullptr;
        lookups.push_back(std::move(*l));
    }
    const size_t n = plan.joins.size();
    std::vector<std::vector<int>> found(n);
    std::vector<size_t> at(n);
    // Appends the loan's rows to out; false where its value to join by is no whole number.
    const auto join = [&](int loan, LoanList::Rows& out) {
        for (size_t j = 0; j < n; ++j) {
            qint64 v = 0;
            switch (loans.integerOf(loan, plan.joins[j].loansColumn, v)) {
            case RowStore::Kind::Null: return true;
            case RowStore::Kind::Other: return false;
            case RowStore::Kind::Whole: break;
            }
            lookups[j].find(v, found[j]);
            if (found[j].empty()) return true;
        }
        // Every combination, the last table's rows turning fastest.
        std::fill(at.begin(), at.end(), 0);
        for (;;) {
            out[size_t(plan.loans)].push_back(loan);
            for (size_t j = 0; j < n; ++j) out[size_t(plan.joins[j].table)].push_back(found[j][at[j]]);
            size_t j = n;
            while (j > 0 && ++at[j - 1] == found[j - 1].size()) at[--j] = 0;
            if (j == 0) return true;
        }
    };

    // The read's loans joined: kept from before, or joined now and kept.
    static InReads<JoinedRead> joined;
    const std::shared_ptr<const JoinedRead> inRead = joined.findOrMake(
        loans.wholeRead(), plan.key(),
        [&]() -> std::shared_ptr<const JoinedRead> {
            ++joinsOfReads;
            auto made = std::make_shared<JoinedRead>();
            made->rows.resize(plan.tables.size());
            for (const auto& image : images) {
                made->at.push_back(image.get() == &loans ? nullptr : image.get());
                made->images.push_back(image);
            }
            const ReadRows readRows = readRowsHolding(loans, plan.filters);
            for (int loan : *readRows.rows)
                if (!join(loan, made->rows)) return nullptr;
            for (std::vector<int>& r : made->rows) r.shrink_to_fit();
            return made;
        },
        [&](const JoinedRead& j) { return j.joins(images, plan.loans); });
    if (!inRead) return nullptr;

    // The loans of the read still shown, as joined before; those laid over
    // it, joined now.
    const std::vector<int>& readLoans = inRead->rows[size_t(plan.loans)];
    for (size_t t = 0; t < rows->size(); ++t) (*rows)[t].reserve(readLoans.size());
    size_t next = 0;
    for (int loan : loanRows) {
        if (loan >= loans.wholeReadRows()) {
            if (!join(loan, *rows)) return nullptr;
            continue;
        }
        while (next < readLoans.size() && readLoans[next] < loan) ++next;
        for (; next < readLoans.size() && readLoans[next] == loan; ++next)
            for (size_t t = 0; t < rows->size(); ++t) (*rows)[t].push_back(inRead->rows[t][next]);
    }
    for (std::vector<int>& r : *rows) r.shrink_to_fit();
    return rows;
}

// The rows of lists served last, while some list shows them: a list of the
// same images is the same rows.
struct Served {
    QString plan;
    std::vector<const TableImage*> at;
    std::vector<std::weak_ptr<const TableImage>> images;
    std::weak_ptr<const LoanList::Rows> rows;
    bool gone() const
    {
        for (const auto& image : images)
            if (image.expired()) return true;
        return rows.expired();
    }
};
std::vector<Served> served;

std::shared_ptr<const LoanList::Rows> servedBefore(const QString& plan,
                                                  const std::vector<std::shared_ptr<const TableImage>>& images)
{
    served.erase(std::remove_if(served.begin(), served.end(), [](const Served& s) { return s.gone(); }), served.end());
    for (const Served& s : served) {
        if (s.plan != plan) continue;
        bool same = true;
        for (size_t t = 0; t < images.size() && same; ++t) same = s.at[t] == images[t].get();
        if (same) return s.rows.lock();
    }
    return nullptr;
}

void keepServed(const QString& plan, const std::vector<std::shared_ptr<const TableImage>>& images,
                const std::shared_ptr<const LoanList::Rows>& rows)
{
    Served s{plan, {}, {}, rows};
    for (const auto& image : images) {
        s.at.push_back(image.get());
        s.images.push_back(image);
    }
    served.push_back(std::move(s));
}

} // namespace

std::unique_ptr<LoanList> LoanList::serve(Connection* conn, const QueryStatement& statement, const ResultShape& shape)
{
    const std::optional<Plan> plan = planOf(statement, shape);
    // Every loan, nothing joined: the image's list of every row answers
    // (ImagePlan.h), shared by every list of the whole table, and read a
    // page at a time while the image is being made.
    if (!plan || (plan->filters.empty() && plan->joins.empty())) return nullptr;
    // The images of one moment: taken again until none changed meanwhile.
    std::vector<std::shared_ptr<const TableImage>> images;
    for (int look = 0;; ++look) {
        std::vector<std::shared_ptr<const TableImage>> now;
        for (const TableDef* t : plan->tables) {
            now.push_back(conn->images().current(*t));
            if (!now.back()) return nullptr;
        }
        if (now == images || plan->tables.size() == 1) {
            images = std::move(now);
            break;
        }
        if (look == 4) return nullptr;  // another desk writes on and on: the engine answers
        images = std::move(now);
    }

    auto list = std::unique_ptr<LoanList>(new LoanList);
    const QString key = plan->key();
    {
        const std::lock_guard<std::mutex> lock(kept);
        list->rows_ = servedBefore(key, images);
    }
    if (!list->rows_) {
        list->rows_ = listRows(*plan, images);
        if (!list->rows_) return nullptr;
        const std::lock_guard<std::mutex> lock(kept);
        keepServed(key, images, list->rows_);
    }
    list->images_ = std::move(images);
    list->fields_ = plan->fields;
    return list;
}

std::optional<std::vector<int>> LoanList::order(const QueryStatement& statement, const ResultShape& shape)
{
    const std::optional<Plan> plan = planOf(statement, shape);
    if (!plan || (plan->filters.empty() && plan->joins.empty())) return std::nullopt;
    std::vector<int> tables{plan->loans};
    for (const Plan::Join& j : plan->joins) tables.push_back(j.table);
    return tables;
}

std::optional<qlonglong> LoanList::nextNumber(Connection* conn)
{
    if (!conn->tableImagesUsed()) return std::nullopt;
    std::shared_ptr<const TableImage> image;
    for (const TableDef& t : Schema::tables())
        if (t.name == LoansTable) image = conn->images().current(t);
    if (!image) return std::nullopt;
    using Highest = LoansRead::Highest;
    const int whole = image->wholeReadRows();
    const std::shared_ptr<const void> read = image->wholeRead();
    const std::shared_ptr<const LoansRead> loans = LoansRead::of(*image);
    if (!loans->wholeNumbers) return std::nullopt;  // the engine says what it makes of a text
    const std::vector<int> all = image->allRows();  // (in rowid order: rows laid over stand among the others)
    // The highest number of the rows given; false where one is no whole number.
    const auto highest = [&](bool ofRead, Highest& h) {
        for (int r : all) {
            if ((r < whole) != ofRead) continue;
            qint64 v = 0;
            const RowStore::Kind kind = image->integerOf(r, LoansRead::Number, v);
            if (kind == RowStore::Kind::Null) continue;
            if (kind == RowStore::Kind::Other) return false;
            if (h.row < 0 || v > h.number) h = {v, r};
        }
        return true;
    };
    // The read's highest there: that of the pass, or, once its row changed
    // or was deleted, looked for again among the read's rows still there.
    static InReads<Highest> again;
    Highest h = loans->highest;
    if (h.row >= 0 && std::find(all.begin(), all.end(), h.row) == all.end()) {
        std::shared_ptr<const Highest> found;
        {
            const std::lock_guard<std::mutex> lock(kept);
            found = again.find(read, QString());
        }
        if (found && found->row >= 0 && std::find(all.begin(), all.end(), found->row) == all.end()) found.reset();
        if (!found) {
            auto made = std::make_shared<Highest>();
            if (!highest(true, *made)) return std::nullopt;
            const std::lock_guard<std::mutex> lock(kept);
            again.keep(read, QString(), made);
            found = std::move(made);
        }
        h = *found;
    }
    if (!highest(false, h)) return std::nullopt;
    if (h.row < 0) return 0;
    if (h.number == std::numeric_limits<qint64>::max()) return std::nullopt;  // past the engine's integers
    return h.number + 1;
}

int LoanList::loanPasses() { return passesOverLoans; }

int LoanList::readsJoined() { return joinsOfReads; }

// ------------------------------------------------------------------ found ahead

// The statements registered, each with what the background found for it.
struct LoanListsAhead::Registered {
    const Connection* conn;
    std::vector<Plan> plans;
    std::vector<bool> found;  // per plan (under kept)
};

namespace {

std::vector<std::weak_ptr<LoanListsAhead::Registered>> registered;  // (under kept)
// The images the background made last, by connection and table (under kept).
std::map<std::pair<const Connection*, QString>, std::weak_ptr<const TableImage>> madeLast;

} // namespace

LoanListsAhead::LoanListsAhead(Connection* conn, const QList<QStringList>& statements)
    : registered_(std::make_shared<Registered>())
{
    registered_->conn = conn;
    for (const QStringList& lines : statements) {
        try {
            QueryStatement statement(conn);
            statement.set(lines);
            if (std::optional<Plan> plan = planOf(statement, statement.shape()))
                registered_->plans.push_back(std::move(*plan));
        } catch (const std::exception&) {
            // (The window's own opening tells what is wrong.)
        }
    }
    registered_->found.assign(registered_->plans.size(), false);
    const std::lock_guard<std::mutex> lock(kept);
    registered.push_back(registered_);
}

LoanListsAhead::~LoanListsAhead()
{
    const std::lock_guard<std::mutex> lock(kept);
    registered.erase(std::remove_if(registered.begin(), registered.end(),
                                    [&](const auto& r) { return r.expired() || r.lock() == registered_; }),
                     registered.end());
}

bool LoanListsAhead::done() const
{
    const std::lock_guard<std::mutex> lock(kept);
    return std::all_of(registered_->found.begin(), registered_->found.end(), [](bool f) { return f; });
}

void LoanListsAhead::made(const Connection* conn, const TableDef& table, const std::shared_ptr<const TableImage>& image)
{
    // The lists whose tables now all have an image the background made,
    // one of them this one.
    struct Work {
        std::shared_ptr<Registered> for_;
        size_t plan;
        std::vector<std::shared_ptr<const TableImage>> images;
    };
    std::vector<Work> work;
    {
        const std::lock_guard<std::mutex> lock(kept);
        for (auto it = madeLast.begin(); it != madeLast.end();)
            it = it->second.expired() ? madeLast.erase(it) : std::next(it);
        madeLast[{conn, table.name}] = image;
        for (const auto& weak : registered) {
            const auto r = weak.lock();
            if (!r || r->conn != conn) continue;
            for (size_t p = 0; p < r->plans.size(); ++p) {
                const Plan& plan = r->plans[p];
                if (plan.tableOf(table.name) < 0) continue;
                Work w{r, p, {}};
                for (const TableDef* t : plan.tables) {
                    const auto at = madeLast.find({conn, t->name});
                    if (at == madeLast.end()) break;
                    w.images.push_back(at->second.lock());
                    if (!w.images.back()) break;
                }
                if (w.images.size() == plan.tables.size()) work.push_back(std::move(w));
            }
        }
    }
    try {
        if (table.name == LoansTable) LoansRead::of(*image);
        for (const Work& w : work) {
            listRows(w.for_->plans[w.plan], w.images);
            const std::lock_guard<std::mutex> lock(kept);
            w.for_->found[w.plan] = true;
        }
    } catch (const std::exception&) {
        // (Found again by the list that asks.)
    }
}

QVariant LoanList::value(int row, int field) const
{
    if (!own_.empty())
        if (const auto it = own_.find(row); it != own_.end()) return it->second.values.value(field);
    const auto [table, column] = fields_[size_t(field)];
    return images_[size_t(table)]->value((*rows_)[size_t(table)][size_t(row)], column);
}

qint64 LoanList::rowid(int row, int table) const
{
    if (!own_.empty())
        if (const auto it = own_.find(row); it != own_.end()) return it->second.rowids[size_t(table)];
    return images_[size_t(table)]->rowid((*rows_)[size_t(table)][size_t(row)]);
}

LoanList::Own& LoanList::own(int row)
{
    auto it = own_.find(row);
    if (it != own_.end()) return it->second;
    Own o;
    for (int f = 0; f < int(fields_.size()); ++f) o.values << value(row, f);
    for (int t = 0; t < int(images_.size()); ++t) o.rowids.push_back(rowid(row, t));
    return own_.emplace(row, std::move(o)).first->second;
}

LoanList::Rows& LoanList::ownRows()
{
    if (!ownRows_) {
        ownRows_ = std::make_shared<Rows>(*rows_);
        rows_ = ownRows_;
    }
    return *ownRows_;
}

void LoanList::setRowid(int row, int table, qint64 id) { own(row).rowids[size_t(table)] = id; }

void LoanList::replaceRow(int row, const QList<QVariant>& values) { own(row).values = values; }

void LoanList::removeRow(int row)
{
    for (std::vector<int>& rows : ownRows()) rows.erase(rows.begin() + row);
    // The rows kept beside the list move up with the others.
    std::map<int, Own> moved;
    for (auto& [r, o] : own_)
        if (r != row) moved.emplace(r < row ? r : r - 1, std::move(o));
    own_ = std::move(moved);
}

void LoanList::appendBlank()
{
    const int row = count();
    for (std::vector<int>& rows : ownRows()) rows.push_back(-1);
    own_[row] = Own{QList<QVariant>(qsizetype(fields_.size())), std::vector<qint64>(images_.size(), 0)};
}
