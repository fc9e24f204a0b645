#include "Statistics.h"
#include "AppError.h"
#include "Connection.h"
#include "Schema.h"
#include "Statement.h"
#include "Text.h"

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

// The ids with the most loans, most first, then the lower id first.
std::vector<std::pair<qlonglong, qlonglong>> top(const std::unordered_map<qlonglong, qlonglong>& counts, size_t n)
{
    std::vector<std::pair<qlonglong, qlonglong>> all(counts.begin(), counts.end());  // (id, loans)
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

// An event of a loan in returned (sorted): the last return or undone return
// of each loan is kept.
void apply(std::vector<Returned>& returned, const Returned& key, bool isReturn, const char* time, int bytes,
           const Written& written)
{
    auto [first, last] = std::equal_range(returned.begin(), returned.end(), key);
    if (first == last || !time) return;
    const int day = isoDayKey(time, bytes);
    for (auto r = first; r != last; ++r) {
        if (written.before(r->last)) continue;
        r->last = written;
        r->lastDay = day;
        r->lastIsReturn = isReturn;
    }
}

// Reads the returns and undone returns of the loans in returned (sorted)
// and keeps the last of each loan.
void readReturns(const Connection* conn, std::vector<Returned>& returned)
{
    if (returned.empty()) return;
    const QString words = QStringLiteral("sobytie in ('%1', '%2')").arg(Schema::EventReturned, Schema::EventReturnUndone);
    // The order of writing (Written): the file's rowid; the server's writing transaction and place.
    const bool server = conn->onServer();
    const QString order = server ? QStringLiteral("xmin::text::bigint, rowid") : QStringLiteral("rowid");
    const QByteArray returnWord = Schema::EventReturned.toUtf8();
    // The event of loan num in the statement's row, whose columns from c are
    // inv_num, num_chit_b, sobytie, vremia and the order of writing (on the
    // server the transaction and the place, on the file the rowid).
    const auto event = [&](const Statement& st, qlonglong num, int c) {
        int bytes = 0;
        const char* word = st.text(c + 2, &bytes);
        const bool isReturn = word && QByteArray::fromRawData(word, bytes) == returnWord;
        const char* time = st.text(c + 3, &bytes);
        const Written written{time ? timeKey(time, bytes) : -1, server ? st.integer(c + 4) : 0,
                              st.integer(server ? c + 5 : c + 4)};
        apply(returned, Returned{num, st.integer(c), st.integer(c + 1), 0}, isReturn, time, bytes, written);
    };
    if (!conn->onServer() && returned.size() <= LoansAskedOneByOne) {
        Statement st(conn, QStringLiteral("select inv_num, num_chit_b, sobytie, vremia, %1 from sobytiia_vidachi "
                                          "where num = ? and %2").arg(order, words));
        for (size_t i = 0; i < returned.size(); ++i) {
            if (i > 0 && returned[i].num == returned[i - 1].num) continue;
            st.reset();
            st.bind(0, returned[i].num);
            while (st.step()) event(st, returned[i].num, 0);
        }
        return;
    }
    // One pass over the range of record numbers of those loans: over the
    // index of the returns alone where the library has it (version 3; it
    // holds every column read, the rowid too), else in the order the events
    // lie (+num: not by the index on the loan number, whose reads of the
    // rows would go all over the file).
    Statement st(conn, QStringLiteral("select num, inv_num, num_chit_b, sobytie, vremia, %1 from sobytiia_vidachi "
                                      "where +num between ? and ? and %2").arg(order, words));
    st.bind(0, returned.front().num);
    st.bind(1, returned.back().num);
    while (st.step()) event(st, st.integer(0), 1);
}

// Where the month counts of a scan are kept: one slot per month of the years 0..9999.
int monthSlot(int y, int m) { return y * 12 + m - 1; }

} // namespace

std::optional<QDate> issueDate(const char* utf8, int bytes)
{
    if (!utf8) return std::nullopt;
    int from = 0, to = bytes;
    while (from < to && static_cast<unsigned char>(utf8[from]) <= 0x20) ++from;
    while (to > from && static_cast<unsigned char>(utf8[to - 1]) <= 0x20) --to;
    if (to - from != 10) return std::nullopt;
    const char* t = utf8 + from;
    if (t[2] != '.' || t[5] != '.') return std::nullopt;
    const int d = number(t, 0, 2), m = number(t, 3, 5), y = number(t, 6, 10);
    if (d < 0 || m < 0 || y < 0 || !QDate::isValid(y, m, d)) return std::nullopt;
    return QDate(y, m, d);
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

Figures compute(const Connection* conn, const QDate& from, const QDate& to)
{
    if (from.isValid() && to.isValid() && from > to)
        throw AppError(QStringLiteral("Начало периода (%1) позже его конца (%2): выберите период заново")
                           .arg(Text::shortDate(from), Text::shortDate(to)));
    Figures f;
    f.eventsKept = conn->keepsEvents();
    const int fromKey = from.isValid() ? dayKey(from) : 0;
    const int toKey = to.isValid() ? dayKey(to) : dayKey(9999, 12, 31);

    // One pass over the loans.
    std::vector<qlonglong> months(size_t(monthSlot(9999, 12) + 1), 0);
    std::unordered_map<qlonglong, qlonglong> perBook, perReader;
    perBook.reserve(1 << 17);
    perReader.reserve(1 << 13);
    std::vector<Returned> returned;
    int firstDay = 0, lastDay = 0;
    {
        Statement st(conn, QStringLiteral("select num, inv_num, num_chit_b, data_vid, data_vozvr, coctoianie "
                                          "from vidacha_knig31"));
        const QByteArray returnedWord = QByteArrayLiteral("Сдана");
        while (st.step()) {
            int bytes = 0;
            const char* issued = st.text(3, &bytes);
            const std::optional<QDate> day = issueDate(issued, bytes);
            if (!day) {
                ++f.dateNotRead;
                continue;
            }
            const int key = dayKey(*day);
            if (key < fromKey || key > toKey) continue;
            if (firstDay == 0 || key < firstDay) firstDay = key;
            if (key > lastDay) lastDay = key;
            ++f.loans;
            ++months[size_t(monthSlot(day->year(), day->month()))];
            ++perBook[st.type(1) == SQLITE_NULL ? -1 : st.integer(1)];
            ++perReader[st.type(2) == SQLITE_NULL ? -1 : st.integer(2)];
            const char* state = st.text(5, &bytes);
            if (state && QByteArray::fromRawData(state, bytes) == returnedWord) {
                const char* due = st.text(4, &bytes);
                returned.push_back(Returned{st.integer(0), st.integer(1), st.integer(2), isoDayKey(due, bytes)});
            }
        }
    }
    const auto date = [](int key) { return QDate(key / 10000, key / 100 % 100, key % 100); };
    f.from = from.isValid() ? from : firstDay ? date(firstDay) : QDate();
    f.to = to.isValid() ? to : lastDay ? date(lastDay) : QDate();
    if (f.from.isValid() && f.to.isValid())
        for (QDate m(f.from.year(), f.from.month(), 1); m <= f.to; m = m.addMonths(1))
            f.months << Month{m, months[size_t(monthSlot(m.year(), m.month()))]};

    const std::unordered_map<qlonglong, Card> readers = cards(conn);

    // Departments: the readers' counts summed by the department of each card.
    {
        QHash<QString, qlonglong> perDepartment;
        for (const auto& [ticket, loans] : perReader) {
            const auto card = readers.find(ticket);
            perDepartment[card == readers.end() ? NoCard : card->second.department] += loans;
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
    f.readersWithLoans = qlonglong(perReader.size());
    for (const auto& [ticket, loans] : top(perReader, TopSize)) {
        const auto card = readers.find(ticket);
        f.topReaders << (card == readers.end() ? ReaderFigure{ticket, {}, {}, loans}
                                               : ReaderFigure{ticket, card->second.name, card->second.department, loans});
    }
    for (const auto& [ticket, card] : readers)
        if (!perReader.count(ticket)) f.readersWithoutLoans << ReaderFigure{ticket, card.name, card.department, 0};
    std::sort(f.readersWithoutLoans.begin(), f.readersWithoutLoans.end(),
              [](const ReaderFigure& a, const ReaderFigure& b) { return a.ticket < b.ticket; });

    // The fund, and the most borrowed books with their author and title.
    {
        std::unordered_map<qlonglong, std::pair<QString, QString>> named;  // inventory number -> author, title
        const auto topBooks = top(perBook, TopSize);
        QStringList numbers;
        for (const auto& b : topBooks) numbers << QString::number(b.first);
        std::vector<Decade> decades(1001);  // 0..9990, the last for books without a year
        Statement fund(conn, QStringLiteral("select god_izdan, cena from inventarnaia_kniga1"));
        while (fund.step()) {
            const qlonglong year = fund.type(0) == SQLITE_NULL ? 0 : fund.integer(0);
            Decade& d = year > 0 && year <= 9999 ? decades[size_t(year / 10)] : decades.back();
            ++d.books;
            d.price += fund.integer(1);
            ++f.books;
            f.price += fund.integer(1);
        }
        // The books the most borrowed are, by the index of inventory numbers.
        Statement st(conn, QStringLiteral("select inv_nomer, fam_avtor, imia_avtor, otch_avtor, nazvanie "
                                          "from inventarnaia_kniga1 where inv_nomer in (%1) order by num")
                               .arg(numbers.isEmpty() ? QStringLiteral("null") : numbers.join(u',')));
        while (st.step())
            if (!named.count(st.integer(0)))
                named.emplace(st.integer(0),
                              std::pair{joined({Text::trimBlanks(st.value(1).toString()), initials(st.value(2).toString()),
                                                initials(st.value(3).toString())}),
                                        Text::trimBlanks(st.value(4).toString())});
        for (size_t i = 0; i < decades.size(); ++i) {
            if (decades[i].books == 0) continue;
            decades[i].from = i + 1 == decades.size() ? Decade::Unknown : int(i) * 10;
            f.decades << decades[i];
        }
        for (const auto& [inv, loans] : topBooks) {
            const auto book = named.find(inv);
            f.topBooks << (book == named.end() ? BookFigure{inv, {}, {}, loans}
                                               : BookFigure{inv, book->second.first, book->second.second, loans});
        }
    }

    // Returned late: the day of return against the due date.
    if (f.eventsKept && !returned.empty()) {
        std::sort(returned.begin(), returned.end());
        readReturns(conn, returned);
    }
    for (const Returned& r : returned) {
        if (!r.lastIsReturn || r.lastDay == 0) {
            ++f.returnsUnknown;
            continue;
        }
        ++f.returnsKnown;
        if (r.due != 0 && r.lastDay > r.due) ++f.returnsLate;
    }
    return f;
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
