#include "Statistics.h"
#include "AppError.h"
#include "Connection.h"
#include "Progress.h"
#include "Schema.h"
#include "Statement.h"
#include "Text.h"
#include "Transaction.h"

#include <QHash>
#include <algorithm>
#include <sqlite3.h>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace Statistics {
namespace {

// A day as the number yyyymmdd: days compare as these numbers do.
int dayKey(int y, int m, int d) { return y * 10000 + m * 100 + d; }
int dayKey(const QDate& d) { return dayKey(d.year(), d.month(), d.day()); }
QDate dayOf(int key) { return QDate(key / 10000, key / 100 % 100, key % 100); }
constexpr int LastDay = 99991231;

int digit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// The digits of text from..to-1 as a number; -1 when one is not a digit.
int number(const char* text, int from, int to)
{
    int n = 0;
    for (int i = from; i < to; ++i) {
        const int v = digit(text[i]);
        if (v < 0) return -1;
        n = n * 10 + v;
    }
    return n;
}

// A day the calendar has: years 1 to 9999, the leap day in leap years only.
bool calendarDay(int y, int m, int d)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1 || m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

// The day key of a stored issue date (dd.MM.yyyy once blanks are cut), or 0
// when it is no date.
int issueDay(const char* utf8, int bytes)
{
    if (!utf8) return 0;
    int from = 0, to = bytes;
    while (from < to && static_cast<unsigned char>(utf8[from]) <= 0x20) ++from;
    while (to > from && static_cast<unsigned char>(utf8[to - 1]) <= 0x20) --to;
    if (to - from != 10) return 0;
    const char* t = utf8 + from;
    if (t[2] != '.' || t[5] != '.') return 0;
    const int d = number(t, 0, 2), m = number(t, 3, 5), y = number(t, 6, 10);
    return d >= 0 && m >= 0 && y >= 0 && calendarDay(y, m, d) ? dayKey(y, m, d) : 0;
}

// A due date (yyyy-MM-dd), or the day of an event's time (yyyy-MM-dd
// HH:mm:ss): its day key, or 0 when it is no day the calendar has.
int isoDayKey(const char* text, int bytes)
{
    int y = 0, m = 0, d = 0;
    if (!text || (bytes > 10 && text[10] != ' ') || !Text::isoDay(text, std::min(bytes, 10), y, m, d)) return 0;
    return dayKey(y, m, d);
}

// "yyyy-MM-dd HH:mm:ss" as one number that orders as the times do.
qlonglong timeKey(const char* text, int bytes)
{
    qlonglong n = 0;
    for (int i = 0; i < bytes; ++i)
        if (const int v = digit(text[i]); v >= 0) n = n * 10 + v;
    return n;
}

QString initials(const QString& name)
{
    const QString t = Text::trimBlanks(name);
    return t.isEmpty() ? QString() : t.left(1) + u'.';
}

QString joined(const QStringList& parts)
{
    QStringList present;
    for (const QString& p : parts)
        if (!p.isEmpty()) present << p;
    return present.join(u' ');
}

// A card as the figures name it: the first card (by record number) of a number.
struct Card {
    QString name, department;
};

std::unordered_map<qlonglong, Card> cards(const Connection* conn)
{
    std::unordered_map<qlonglong, Card> out;
    Statement st(conn, QStringLiteral("select num_chit_b, familia, imia, otchectvo, cex from formuliar_chitatelia2 "
                                      "where num_chit_b is not null order by num"));
    while (st.step()) {
        const qlonglong ticket = st.integer(0);
        if (out.count(ticket)) continue;
        const QString department = Text::trimBlanks(st.value(4).toString());
        out.emplace(ticket, Card{joined({Text::trimBlanks(st.value(1).toString()), Text::trimBlanks(st.value(2).toString()),
                                         Text::trimBlanks(st.value(3).toString())}),
                                 department.isEmpty() ? NoDepartment : department});
    }
    return out;
}

using Counts = QHash<qlonglong, qlonglong>;

// The ids with the most loans, most first, then the lower id first.
std::vector<std::pair<qlonglong, qlonglong>> top(const Counts& counts, size_t n)
{
    std::vector<std::pair<qlonglong, qlonglong>> all;  // (id, loans)
    all.reserve(size_t(counts.size()));
    for (auto c = counts.cbegin(); c != counts.cend(); ++c) all.emplace_back(c.key(), c.value());
    const auto before = [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first < b.first;
    };
    n = std::min(n, all.size());
    std::partial_sort(all.begin(), all.begin() + qsizetype(n), all.end(), before);
    all.resize(n);
    return all;
}

// Where an event stands in the order the events were written. Events of
// one loan in the same second (returned, undone and returned again at once)
// are told apart by the order of their writing: on the file by the rowid, as
// a row inserted is given one above every row there is (and a VACUUM keeps
// their order); on the server by the writing transaction (xmin, numbered as
// transactions begin to write: the next change of a loan waits for the
// transaction of the last one to end), then by the row's place, as one
// transaction writes its rows one after another.
struct Written {
    qlonglong time = -1;  // timeKey of the event
    qint64 transaction = 0;
    qint64 place = 0;
    bool before(const Written& o) const
    {
        if (time != o.time) return time < o.time;
        // The server's transaction numbers go round at 2^32: compared as it compares them.
        if (transaction != o.transaction) return qint32(quint32(transaction) - quint32(o.transaction)) < 0;
        return place < o.place;
    }
};

// A returned loan of the period, waiting for the events that tell its day of return.
struct Returned {
    qlonglong num, inv, ticket;
    int due;       // day key of the due date; 0 when none
    Written last = {};  // the last return or undone return seen
    int lastDay = 0;
    bool lastIsReturn = false;
    bool operator<(const Returned& o) const { return std::tie(num, inv, ticket) < std::tie(o.num, o.inv, o.ticket); }
};

// Where the month counts of a pass are kept: one slot per month of the years 0..9999.
int monthSlot(int y, int m) { return y * 12 + m - 1; }

// One pass over the loans and then over the return events: what is counted
// of each row the engine hands over.
class Pass {
public:
    Pass(int fromKey, int toKey, Work::Progress* progress)
        : from_(fromKey), to_(toKey), progress_(progress), months_(size_t(monthSlot(9999, 12) + 1), 0)
    {
        perBook_.reserve(1 << 17);
        perReader_.reserve(1 << 13);
    }

    // A loan the pass must see: its issue date is no date, or in the period.
    bool looksAt(const char* issued, int bytes) const
    {
        const int key = issueDay(issued, bytes);
        return key == 0 || (key >= from_ && key <= to_);
    }

    // A loan; a book or reader that is null is counted as -1 (and matched
    // with the events as 0).
    void loan(qlonglong num, std::optional<qlonglong> inv, std::optional<qlonglong> ticket, const char* issued,
              int issuedBytes, const char* due, int dueBytes, const char* state, int stateBytes)
    {
        const int key = issueDay(issued, issuedBytes);
        if (key == 0) {
            ++f.dateNotRead;
            return;
        }
        if (key < from_ || key > to_) return;
        if (firstDay_ == 0 || key < firstDay_) firstDay_ = key;
        if (key > lastDay_) lastDay_ = key;
        ++f.loans;
        ++months_[size_t(monthSlot(key / 10000, key / 100 % 100))];
        ++perBook_[inv.value_or(-1)];
        ++perReader_[ticket.value_or(-1)];
        if (state && QByteArray::fromRawData(state, stateBytes) == ReturnedWord)
            returned_.push_back(Returned{num, inv.value_or(0), ticket.value_or(0), isoDayKey(due, dueBytes)});
    }
    // Loans of the whole table whose issue date is no date, counted by the engine.
    void notRead(qlonglong loans) { f.dateNotRead += loans; }
    // How many loans the table has, as the server told them.
    void tableHas(qlonglong loans) { tableLoans_ += loans; }
    qlonglong loansRead() const { return tableLoans_; }

    // Ready for the events: the returned loans in order.
    void endLoans()
    {
        std::sort(returned_.begin(), returned_.end());
        if (returned_.empty()) return;
        lowest_ = returned_.front().num;
        const qlonglong span = returned_.back().num - lowest_ + 1;
        if (span > 0 && span <= qlonglong(1) << 26) {
            numbers_.assign(size_t(span), false);
            for (const Returned& r : returned_) numbers_[size_t(r.num - lowest_)] = true;
        }
    }
    const std::vector<Returned>& returned() const { return returned_; }
    // Some returned loan of the period has the number.
    bool wants(qlonglong num) const
    {
        if (returned_.empty() || num < lowest_ || num > returned_.back().num) return false;
        if (!numbers_.empty()) return numbers_[size_t(num - lowest_)];
        return std::binary_search(returned_.begin(), returned_.end(), num,
                                  [](const auto& a, const auto& b) { return numberOf(a) < numberOf(b); });
    }

    // A return (isReturn) or undone return of loan num at time, written as
    // told: the last one of each loan is kept.
    void event(qlonglong num, qlonglong inv, qlonglong ticket, bool isReturn, const char* time, int bytes,
               qint64 transaction, qint64 place)
    {
        if (!time) return;
        const Written written{timeKey(time, bytes), transaction, place};
        int day = -1;  // read once, when some loan takes the event
        for (auto r = firstOf(num); r != returned_.end() && r->num == num; ++r) {
            if (r->inv != inv || r->ticket != ticket || written.before(r->last)) continue;
            if (day < 0) day = isoDayKey(time, bytes);
            r->last = written;
            r->lastDay = day;
            r->lastIsReturn = isReturn;
        }
    }

    // The figures of the loans and the returns; the rest is added by the caller.
    Figures figures(const QDate& from, const QDate& to)
    {
        f.from = from.isValid() ? from : firstDay_ ? dayOf(firstDay_) : QDate();
        f.to = to.isValid() ? to : lastDay_ ? dayOf(lastDay_) : QDate();
        if (f.from.isValid() && f.to.isValid())
            for (QDate m(f.from.year(), f.from.month(), 1); m <= f.to; m = m.addMonths(1))
                f.months << Month{m, months_[size_t(monthSlot(m.year(), m.month()))]};
        for (const Returned& r : returned_) {
            if (!r.lastIsReturn || r.lastDay == 0) {
                ++f.returnsUnknown;
                continue;
            }
            ++f.returnsKnown;
            if (r.due != 0 && r.lastDay > r.due) ++f.returnsLate;
        }
        return f;
    }
    const Counts& perBook() const { return perBook_; }
    const Counts& perReader() const { return perReader_; }

    // How far the pass got, told every so many rows.
    void at(qint64 step)
    {
        if (progress_ && (++told_ & 0xfff) == 0) progress_->setDone(step);
    }

    // Set by the engine's functions when they failed (they may not throw).
    QString failure;

private:
    static qlonglong numberOf(const Returned& r) { return r.num; }
    static qlonglong numberOf(qlonglong n) { return n; }

    // The first returned loan of number num, or the end: the events come
    // mostly in the order of their loans' numbers, so it is looked for
    // onwards from where the last one was found.
    std::vector<Returned>::iterator firstOf(qlonglong num)
    {
        const auto begin = returned_.begin(), end = returned_.end();
        auto from = begin + qsizetype(cursor_), to = end;
        if (from != begin && std::prev(from)->num >= num) {
            to = from;
            from = begin;
        } else {
            // Every loan before from has a lower number: onwards by steps
            // that double, to the first with a number not lower.
            auto probe = from;
            for (qsizetype step = 1; probe != end && probe->num < num; step *= 2) {
                from = probe;
                probe += std::min(step, qsizetype(end - probe));
            }
            to = probe == end ? end : std::next(probe);
        }
        const auto found = std::lower_bound(from, to, num, [](const Returned& r, qlonglong n) { return r.num < n; });
        cursor_ = size_t(found - begin);
        return found != end && found->num == num ? found : end;
    }

    static inline const QByteArray ReturnedWord = QByteArrayLiteral("Сдана");
    Figures f;
    int from_, to_;
    Work::Progress* progress_;
    std::vector<qlonglong> months_;
    Counts perBook_, perReader_;
    std::vector<Returned> returned_;
    int firstDay_ = 0, lastDay_ = 0;
    qlonglong lowest_ = 0;
    std::vector<bool> numbers_;  // which numbers from lowest_ some returned loan has
    size_t cursor_ = 0;
    qint64 told_ = 0;
    qlonglong tableLoans_ = 0;
};

const QByteArray ReturnWord = Schema::EventReturned.toUtf8();

QString eventWords()
{
    return QStringLiteral("sobytie in ('%1', '%2')").arg(Schema::EventReturned, Schema::EventReturnUndone);
}

// ------------------------------------------------------------------ the file

// The pass the engine's functions count into, in the thread that steps the statement.
thread_local Pass* passing = nullptr;

struct Passing {
    explicit Passing(Pass& p) { passing = &p; }
    ~Passing() { passing = nullptr; }
    Passing(const Passing&) = delete;
    Passing& operator=(const Passing&) = delete;
};

const char* textOf(sqlite3_value* v, int* bytes)
{
    const auto* t = reinterpret_cast<const char*>(sqlite3_value_text(v));
    *bytes = sqlite3_value_bytes(v);
    return t;
}

std::optional<qlonglong> idOf(sqlite3_value* v)
{
    if (sqlite3_value_type(v) == SQLITE_NULL) return std::nullopt;
    return sqlite3_value_int64(v);
}

// Runs a function's work; what it fails with is kept for the pass and the statement fails.
template <class F>
void guarded(sqlite3_context* c, F work)
{
    if (!passing) {
        sqlite3_result_error(c, "statistics: no count is open", -1);
        return;
    }
    try {
        work(*passing);
    } catch (const AppError& e) {
        passing->failure = e.message();
        sqlite3_result_error(c, "statistics", -1);
    } catch (const std::exception& e) {
        passing->failure = QString::fromUtf8(e.what());
        sqlite3_result_error(c, "statistics", -1);
    }
}

// foliarii_statistika_den(data_vid, rowid): the loan is one the count must see.
void looksAtLoan(sqlite3_context* c, int, sqlite3_value** v)
{
    guarded(c, [&](Pass& p) {
        int bytes = 0;
        const char* issued = textOf(v[0], &bytes);
        p.at(sqlite3_value_int64(v[1]));
        sqlite3_result_int(c, p.looksAt(issued, bytes) ? 1 : 0);
    });
}

// foliarii_statistika_vydachi(num, inv_num, num_chit_b, data_vid, data_vozvr, coctoianie, rowid): a loan counted.
void countLoan(sqlite3_context* c, int, sqlite3_value** v)
{
    guarded(c, [&](Pass& p) {
        int issuedBytes = 0, dueBytes = 0, stateBytes = 0;
        const char* issued = textOf(v[3], &issuedBytes);
        const char* due = textOf(v[4], &dueBytes);
        const char* state = textOf(v[5], &stateBytes);
        p.at(sqlite3_value_int64(v[6]));
        p.loan(sqlite3_value_int64(v[0]), idOf(v[1]), idOf(v[2]), issued, issuedBytes, due, dueBytes, state, stateBytes);
    });
}

// foliarii_statistika_nuzhen(num): a returned loan of the period has the number.
void wantsEvent(sqlite3_context* c, int, sqlite3_value** v)
{
    guarded(c, [&](Pass& p) { sqlite3_result_int(c, p.wants(sqlite3_value_int64(v[0])) ? 1 : 0); });
}

// foliarii_statistika_vozvrata(num, inv_num, num_chit_b, sobytie, vremia, rowid): an event counted.
void countEvent(sqlite3_context* c, int, sqlite3_value** v)
{
    guarded(c, [&](Pass& p) {
        int wordBytes = 0, timeBytes = 0;
        const char* word = textOf(v[3], &wordBytes);
        const char* time = textOf(v[4], &timeBytes);
        const bool isReturn = word && QByteArray::fromRawData(word, wordBytes) == ReturnWord;
        p.event(sqlite3_value_int64(v[0]), sqlite3_value_int64(v[1]), sqlite3_value_int64(v[2]), isReturn, time,
                timeBytes, 0, sqlite3_value_int64(v[5]));
    });
}

void ended(sqlite3_context* c) { sqlite3_result_null(c); }

// The counting functions on the file's connection, registered the first
// time it counts (a function added anew never waits for the statements
// open on the connection; one replaced would).
void registerFunctions(const Connection* conn)
{
    sqlite3* db = conn->handle();
    sqlite3_stmt* probe = nullptr;
    if (sqlite3_prepare_v2(db, "select foliarii_statistika_vozvrata(1, 2, 3, 4, 5, 6)", -1, &probe, nullptr) == SQLITE_OK) {
        sqlite3_finalize(probe);
        return;
    }
    // Of the program's own statements only, never of a view or a trigger.
    const int flags = SQLITE_UTF8 | SQLITE_DIRECTONLY;
    struct Function {
        const char* name;
        int arguments;
        void (*scalar)(sqlite3_context*, int, sqlite3_value**);
        void (*step)(sqlite3_context*, int, sqlite3_value**);
    };
    const Function functions[] = {
        {"foliarii_statistika_den", 2, looksAtLoan, nullptr},
        {"foliarii_statistika_vydachi", 7, nullptr, countLoan},
        {"foliarii_statistika_nuzhen", 1, wantsEvent, nullptr},
        {"foliarii_statistika_vozvrata", 6, nullptr, countEvent},
    };
    for (const Function& f : functions)
        if (sqlite3_create_function_v2(db, f.name, f.arguments, flags, nullptr, f.scalar, f.step, f.step ? ended : nullptr,
                                       nullptr)
            != SQLITE_OK)
            throw conn->failure();
}

// Steps a statement whose functions count into pass.
void countWith(Pass& pass, Statement& st)
{
    const Passing on(pass);
    try {
        while (st.step()) {
        }
    } catch (const AppError&) {
        if (!pass.failure.isEmpty()) throw AppError(pass.failure);
        throw;
    }
}

void fileLoans(const Connection* conn, Pass& pass, bool wholeTable, Work::Progress* progress)
{
    {
        Statement last(conn, QStringLiteral("select max(rowid) from vidacha_knig31"));
        Work::begin(progress, QStringLiteral("Подсчёт выдач"), last.step() ? last.integer(0) : 0, QStringLiteral("выдач"));
    }
    // A period's loans are picked by the program's reading of their date
    // first, so that the others are not read beyond it.
    Statement st(conn, QStringLiteral("select foliarii_statistika_vydachi(num, inv_num, num_chit_b, data_vid, data_vozvr, "
                                      "coctoianie, rowid) from vidacha_knig31")
                           + (wholeTable ? QString() : QStringLiteral(" where foliarii_statistika_den(data_vid, rowid)")));
    countWith(pass, st);
}

void fileEvents(const Connection* conn, Pass& pass, Work::Progress* progress)
{
    Work::begin(progress, QStringLiteral("Даты возврата книг"), 0);
    // One pass over the range of record numbers of those loans: over the
    // index of the returns alone where the library has it (version 3; it
    // holds every column read, the rowid too), else over the table.
    const QString from = conn->keepsStocktaking() ? QStringLiteral("sobytiia_vidachi indexed by sobytiia_vidachi_vozvraty")
                                                  : QStringLiteral("sobytiia_vidachi");
    Statement st(conn, QStringLiteral("select foliarii_statistika_vozvrata(num, inv_num, num_chit_b, sobytie, vremia, rowid) "
                                      "from %1 where num between ? and ? and %2 and foliarii_statistika_nuzhen(num)")
                           .arg(from, eventWords()));
    st.bind(0, pass.returned().front().num);
    st.bind(1, pass.returned().back().num);
    countWith(pass, st);
}

// ------------------------------------------------------------------ the server

// The parts a table of the server is read in: ranges of its pages, the
// last one open to the end.
std::vector<std::pair<qint64, qint64>> serverParts(const Connection* conn, const QString& table)
{
    constexpr qint64 PagesAPart = 512;  // some 50,000 loans
    Statement size(conn, QStringLiteral("select pg_relation_size('%1') / current_setting('block_size')::bigint").arg(table));
    const qint64 pages = size.step() ? size.integer(0) : 0;
    std::vector<std::pair<qint64, qint64>> parts;
    for (qint64 from = 0; from == 0 || from < pages; from += PagesAPart) parts.emplace_back(from, from + PagesAPart);
    parts.back().second = -1;
    return parts;
}

// Runs a select over each part of a table (its condition "rowid >= ? and
// rowid < ?" bound with the part's places, or the last without the bound),
// handing each row to take.
template <class Take>
void overParts(const Connection* conn, const QString& table, const QString& select, const QString& what,
               Work::Progress* progress, Take take)
{
    const auto parts = serverParts(conn, table);
    Work::begin(progress, what, qint64(parts.size()), QStringLiteral("частей"));
    Statement inside(conn, select.arg(QStringLiteral("rowid >= ? and rowid < ?")));
    Statement last(conn, select.arg(QStringLiteral("rowid >= ?")));
    for (const auto& [from, to] : parts) {
        Work::check(progress);
        Statement& st = to < 0 ? last : inside;
        st.reset();
        st.bind(0, from << 16);
        if (to >= 0) st.bind(1, to << 16);
        while (st.step()) take(st);
        Work::advance(progress);
    }
}

void takeLoan(Pass& pass, const Statement& st)
{
    int issuedBytes = 0, dueBytes = 0, stateBytes = 0;
    const char* issued = st.text(3, &issuedBytes);
    const char* due = st.text(4, &dueBytes);
    const char* state = st.text(5, &stateBytes);
    const auto id = [&](int c) { return st.type(c) == SQLITE_NULL ? std::nullopt : std::optional<qlonglong>(st.integer(c)); };
    pass.loan(st.integer(0), id(1), id(2),
              st.type(3) == SQLITE_NULL ? nullptr : issued, issuedBytes, st.type(4) == SQLITE_NULL ? nullptr : due,
              dueBytes, st.type(5) == SQLITE_NULL ? nullptr : state, stateBytes);
}

const QString LoanColumns = QStringLiteral("num, inv_num, num_chit_b, data_vid, data_vozvr, coctoianie");

// The texts as an array value of the server's: {"a","b"}.
QString arrayOf(const QStringList& texts)
{
    QStringList quoted;
    for (QString t : texts) quoted << u'"' + t.replace(u'\\', QLatin1String("\\\\")).replace(u'"', QLatin1String("\\\"")) + u'"';
    return u'{' + quoted.join(u',') + u'}';
}

void serverLoans(const Connection* conn, Pass& pass, bool wholeTable, Work::Progress* progress)
{
    if (wholeTable) {
        overParts(conn, QStringLiteral("vidacha_knig31"), QStringLiteral("select %1 from vidacha_knig31 where %2").arg(LoanColumns),
                  QStringLiteral("Подсчёт выдач"), progress, [&](const Statement& st) {
                      pass.tableHas(1);
                      takeLoan(pass, st);
                  });
        return;
    }
    // The issue dates there are, each once with its loans: the program reads
    // them, counts those that are no dates and asks for the loans of the
    // dates in the period by the server's index of the issue date.
    Work::begin(progress, QStringLiteral("Подсчёт выдач"), 0);
    QStringList inPeriod;
    {
        Statement dates(conn, QStringLiteral("select data_vid, count(*) from vidacha_knig31 group by data_vid"));
        while (dates.step()) {
            int bytes = 0;
            const char* issued = dates.type(0) == SQLITE_NULL ? nullptr : dates.text(0, &bytes);
            pass.tableHas(dates.integer(1));
            if (issueDay(issued, bytes) == 0) pass.notRead(dates.integer(1));
            else if (pass.looksAt(issued, bytes)) inPeriod << QString::fromUtf8(issued, bytes);
        }
    }
    Work::check(progress);
    if (inPeriod.isEmpty()) return;
    // (An issue date is its own fold: digits, points and blanks.)
    Statement st(conn, QStringLiteral("select %1 from vidacha_knig31 where upper(data_vid) = any(?) and data_vid = any(?)")
                           .arg(LoanColumns));
    const QString dates = arrayOf(inPeriod);
    st.bind(0, dates);
    st.bind(1, dates);
    while (st.step()) takeLoan(pass, st);
}

void serverEvents(const Connection* conn, Pass& pass, Work::Progress* progress)
{
    const QString columns = QStringLiteral("num, inv_num, num_chit_b, sobytie, vremia, xmin::text::bigint, rowid");
    const auto take = [&](const Statement& st) {
        const qlonglong num = st.integer(0);
        if (!pass.wants(num)) return;
        int wordBytes = 0, timeBytes = 0;
        const char* word = st.text(3, &wordBytes);
        const char* time = st.type(4) == SQLITE_NULL ? nullptr : st.text(4, &timeBytes);
        pass.event(num, st.integer(1), st.integer(2), QByteArray::fromRawData(word, wordBytes) == ReturnWord, time,
                   timeBytes, st.integer(5), st.integer(6));
    };
    if (double(pass.returned().size()) > ShareAskedByNumber * double(pass.loansRead())) {
        overParts(conn, QStringLiteral("sobytiia_vidachi"),
                  QStringLiteral("select %1 from sobytiia_vidachi where %2 and %3").arg(columns, eventWords()),
                  QStringLiteral("Даты возврата книг"), progress, take);
        return;
    }
    Work::begin(progress, QStringLiteral("Даты возврата книг"), 0);
    QStringList numbers;
    for (size_t i = 0; i < pass.returned().size(); ++i)
        if (i == 0 || pass.returned()[i].num != pass.returned()[i - 1].num) numbers << QString::number(pass.returned()[i].num);
    // Each number looked up in the index of the returns: a filter of the
    // whole table by the list reads every event (twice as long at a year of
    // a large library).
    Statement st(conn, QStringLiteral("select e.num, e.inv_num, e.num_chit_b, e.sobytie, e.vremia, e.xmin::text::bigint, e.rowid "
                                      "from unnest(?::bigint[]) n(wanted) join sobytiia_vidachi e on e.num = wanted where e.%1")
                           .arg(eventWords()));
    st.bind(0, u'{' + numbers.join(u',') + u'}');
    while (st.step()) take(st);
}

// ------------------------------------------------------------------ the fund

void fund(const Connection* conn, Figures& f)
{
    std::vector<Decade> decades(1001);  // 0..9990, the last for books without a year
    const auto add = [&](bool noYear, qlonglong year, qlonglong books, qlonglong price) {
        Decade& d = !noYear && year > 0 && year <= 9999 ? decades[size_t(year / 10)] : decades.back();
        d.books += books;
        d.price += price;
        f.books += books;
        f.price += price;
    };
    if (conn->onServer()) {
        Statement st(conn, QStringLiteral("select god_izdan, count(*), sum(cena) from inventarnaia_kniga1 group by god_izdan"));
        while (st.step()) add(st.type(0) == SQLITE_NULL, st.integer(0), st.integer(1), st.integer(2));
    } else {
        Statement st(conn, QStringLiteral("select god_izdan, cena from inventarnaia_kniga1"));
        while (st.step()) add(st.type(0) == SQLITE_NULL, st.integer(0), 1, st.integer(1));
    }
    for (size_t i = 0; i < decades.size(); ++i) {
        if (decades[i].books == 0) continue;
        decades[i].from = i + 1 == decades.size() ? Decade::Unknown : int(i) * 10;
        f.decades << decades[i];
    }
}

// ------------------------------------------------------------------ the holds

// The holds placed in the period and those taken in it: the days of their
// times ("yyyy-MM-dd HH:mm:ss", written by the program) compared as text,
// which orders them as days on either engine.
void holds(const Connection* conn, const QDate& from, const QDate& to, Figures& f)
{
    f.holdsKept = conn->keepsHolds();
    if (!f.holdsKept) return;
    const QString first = from.isValid() ? from.toString(Qt::ISODate) : QStringLiteral("0000-01-01");
    const QString last = to.isValid() ? to.toString(Qt::ISODate) : QStringLiteral("9999-12-31");
    Statement st(conn, QStringLiteral("select coalesce(sum(case when substr(vremia, 1, 10) between ? and ? then 1 else 0 end), 0), "
                                      "coalesce(sum(case when sostoianie = ? and substr(izmeneno, 1, 10) between ? and ? "
                                      "then 1 else 0 end), 0) from broni"));
    st.bind(0, first);
    st.bind(1, last);
    st.bind(2, Schema::HoldIssued);
    st.bind(3, first);
    st.bind(4, last);
    if (!st.step()) return;
    f.holdsPlaced = st.integer(0);
    f.holdsIssued = st.integer(1);
}

Figures counted(const Connection* conn, const QDate& from, const QDate& to, Work::Progress* progress)
{
    // Every table as it was at one moment, whoever writes meanwhile.
    const Transaction snapshot(conn, Transaction::Lock::Snapshot);
    const bool wholeTable = !from.isValid() && !to.isValid();
    Pass pass(from.isValid() ? dayKey(from) : 0, to.isValid() ? dayKey(to) : LastDay, progress);
    const bool server = conn->onServer();
    if (!server) registerFunctions(conn);
    if (server) serverLoans(conn, pass, wholeTable, progress);
    else fileLoans(conn, pass, wholeTable, progress);
    Work::check(progress);
    pass.endLoans();
    if (conn->keepsEvents() && !pass.returned().empty()) {
        if (server) serverEvents(conn, pass, progress);
        else fileEvents(conn, pass, progress);
    }
    Work::check(progress);

    Work::begin(progress, QStringLiteral("Читатели и книжный фонд"), 0);
    Figures f = pass.figures(from, to);
    f.eventsKept = conn->keepsEvents();
    const std::unordered_map<qlonglong, Card> readers = cards(conn);

    // Departments: the readers' counts summed by the department of each card.
    {
        QHash<QString, qlonglong> perDepartment;
        for (auto r = pass.perReader().cbegin(); r != pass.perReader().cend(); ++r) {
            const auto card = readers.find(r.key());
            perDepartment[card == readers.end() ? NoCard : card->second.department] += r.value();
        }
        QList<Count> all;
        for (auto d = perDepartment.cbegin(); d != perDepartment.cend(); ++d) all << Count{d.key(), d.value()};
        std::sort(all.begin(), all.end(), [](const Count& a, const Count& b) {
            return a.count != b.count ? a.count > b.count : a.label.localeAwareCompare(b.label) < 0;
        });
        if (all.size() > NamedDepartments) {
            Count rest{Others, 0};
            for (qsizetype i = NamedDepartments; i < all.size(); ++i) rest.count += all[i].count;
            all.resize(NamedDepartments);
            all << rest;
        }
        f.departments = all;
    }

    // The most active readers and those who borrowed nothing.
    f.readersWithLoans = qlonglong(pass.perReader().size());
    for (const auto& [ticket, loans] : top(pass.perReader(), TopSize)) {
        const auto card = readers.find(ticket);
        f.topReaders << (card == readers.end() ? ReaderFigure{ticket, {}, {}, loans}
                                               : ReaderFigure{ticket, card->second.name, card->second.department, loans});
    }
    for (const auto& [ticket, card] : readers)
        if (!pass.perReader().contains(ticket)) f.readersWithoutLoans << ReaderFigure{ticket, card.name, card.department, 0};
    std::sort(f.readersWithoutLoans.begin(), f.readersWithoutLoans.end(),
              [](const ReaderFigure& a, const ReaderFigure& b) { return a.ticket < b.ticket; });

    // The fund, and the most borrowed books with their author and title.
    fund(conn, f);
    holds(conn, from, to, f);
    const auto topBooks = top(pass.perBook(), TopSize);
    QStringList numbers;
    for (const auto& b : topBooks) numbers << QString::number(b.first);
    // The books the most borrowed are, by the index of inventory numbers.
    std::unordered_map<qlonglong, std::pair<QString, QString>> named;  // inventory number -> author, title
    Statement st(conn, QStringLiteral("select inv_nomer, fam_avtor, imia_avtor, otch_avtor, nazvanie "
                                      "from inventarnaia_kniga1 where inv_nomer in (%1) order by num")
                           .arg(numbers.isEmpty() ? QStringLiteral("null") : numbers.join(u',')));
    while (st.step())
        if (!named.count(st.integer(0)))
            named.emplace(st.integer(0),
                          std::pair{joined({Text::trimBlanks(st.value(1).toString()), initials(st.value(2).toString()),
                                            initials(st.value(3).toString())}),
                                    Text::trimBlanks(st.value(4).toString())});
    for (const auto& [inv, loans] : topBooks) {
        const auto book = named.find(inv);
        f.topBooks << (book == named.end() ? BookFigure{inv, {}, {}, loans}
                                           : BookFigure{inv, book->second.first, book->second.second, loans});
    }
    return f;
}

} // namespace

std::optional<QDate> issueDate(const char* utf8, int bytes)
{
    const int key = issueDay(utf8, bytes);
    return key ? std::optional<QDate>(dayOf(key)) : std::nullopt;
}

std::optional<QDate> issueDate(const QString& stored)
{
    const QByteArray utf8 = stored.toUtf8();
    return issueDate(utf8.constData(), int(utf8.size()));
}

QString Decade::label() const
{
    return from == Unknown ? NoYear : QStringLiteral("%1–%2").arg(from).arg(from + 9);
}

QString Figures::lateShare() const
{
    if (returnsKnown == 0) return NoData;
    return Text::locale().toString(100.0 * double(returnsLate) / double(returnsKnown), 'f', 1) + QStringLiteral(" %");
}

Figures compute(const Connection* conn, const QDate& from, const QDate& to, Work::Progress* progress)
{
    if (from.isValid() && to.isValid() && from > to)
        throw AppError(QStringLiteral("Начало периода (%1) позже его конца (%2): выберите период заново")
                           .arg(Text::shortDate(from), Text::shortDate(to)));
    try {
        const Work::StopsStatements stoppable(conn->onServer() ? nullptr : conn->handle(), progress);
        return counted(conn, from, to, progress);
    } catch (const AppError&) {
        if (progress && progress->stopping()) throw Work::Stopped();  // a statement broken off
        throw;
    }
}

QList<Month> byYear(const QList<Month>& months)
{
    QList<Month> out;
    for (const Month& m : months) {
        if (out.isEmpty() || out.last().first.year() != m.first.year()) out << Month{QDate(m.first.year(), 1, 1), 0};
        out.last().loans += m.loans;
    }
    return out;
}

QString monthName(const QDate& first, bool shortForm)
{
    static const char* const full[] = {"январь", "февраль", "март",     "апрель",  "май",    "июнь",
                                       "июль",   "август",  "сентябрь", "октябрь", "ноябрь", "декабрь"};
    static const char* const brief[] = {"янв", "фев", "мар", "апр", "май", "июн",
                                        "июл", "авг", "сен", "окт", "ноя", "дек"};
    const int m = first.month() - 1;
    return QStringLiteral("%1 %2").arg(QString::fromUtf8(shortForm ? brief[m] : full[m])).arg(first.year());
}

} // namespace Statistics
