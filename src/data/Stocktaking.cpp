/*
 * Answers scanned inventory numbers and keeps them, with their sessions, in the library's own
 * tables. A scan goes through number(), then inside one write transaction takes the server lock,
 * finds or begins the open session, looks up the book and its loan or hold, and writes one row
 * with the answer as a word. counts() and the result statements select by those words later.
 * close() works under the same transaction and lock and adds the missing books as further rows, so
 * the result statements of a closed session read its rows alone.
 */
#include "Stocktaking.h"

#include "AppError.h"
#include "Connection.h"
#include "Schema.h"
#include "Statement.h"
#include "Text.h"
#include "Transaction.h"

#include <limits>
#include <optional>

namespace Stocktaking {
namespace {

// The program's own lock on the server, taken by every write of a session so
// that two desks neither start two sessions nor count one number twice.
const int ServerLock = Connection::ApplicationId + 22;

QString now() { return QDateTime::currentDateTime().toString(Text::StoredTimeFormat); }

QString shown(const QDateTime& t) { return t.toString(QStringLiteral("dd.MM.yyyy HH:mm")); }

QString initials(const QString& name)
{
    const QString t = Text::trimBlanks(name);
    return t.isEmpty() ? QString() : t.left(1) + u'.';
}

void requireStocktaking(const Connection* conn)
{
    if (!conn->keepsStocktaking())
        throw AppError(QStringLiteral("Библиотека открыта только для просмотра и не переведена на версию %1: "
                                      "инвентаризации в ней нет")
                           .arg(Connection::SchemaVersion));
}

void requireWritable(const Connection* conn)
{
    requireStocktaking(conn);
    if (conn->readOnly()) throw AppError(conn->readOnlyMessage());
}

// The lock lasts until the transaction ends and has no unlock call, so this must come after the
// Transaction is begun and before the first read that a write depends on. Off the server it does
// nothing.
void lockOnServer(const Connection* conn)
{
    if (!conn->onServer()) return;
    Statement lock(conn, QStringLiteral("select pg_advisory_xact_lock(%1)").arg(ServerLock));
    while (lock.step()) {
    }
}

// The where text goes straight into the statement, so it must be the program's own fixed text, as
// it is from both callers. A null konec becomes an invalid QDateTime, which is what
// Session::isOpen() tests.
QList<Session> readSessions(const Connection* conn, const QString& where)
{
    requireStocktaking(conn);
    Statement st(conn, QStringLiteral("select num, nachalo, konec from inventarizatsiia %1 order by num desc").arg(where));
    QList<Session> out;
    while (st.step())
        out << Session{st.value(0).toLongLong(), QDateTime::fromString(st.value(1).toString(), Text::StoredTimeFormat),
                       st.value(2).isNull() ? QDateTime() : QDateTime::fromString(st.value(2).toString(), Text::StoredTimeFormat)};
    return out;
}

// The open session, begun now when there is none (inside the caller's transaction).
qlonglong sessionToScanInto(const Connection* conn)
{
    // The caller must already hold the write lock: between this look and the insert below another
    // desk could otherwise begin a session too.
    if (const auto open = openSession(conn)) return open->num;
    // With no sessions yet max(num) is null and coalesce makes the first number 1; after session 4
    // comes 5.
    Statement next(conn, QStringLiteral("select coalesce(max(num), 0) + 1 from inventarizatsiia"));
    next.step();
    const qlonglong num = next.integer(0);
    Statement::run(conn, QStringLiteral("insert into inventarizatsiia values (?, ?, null)"), {num, now()});
    return num;
}

} // namespace

QString Session::title() const
{
    QString t = QStringLiteral("Инвентаризация № %1, начата %2").arg(num).arg(shown(began));
    if (!isOpen()) t += QStringLiteral(", закрыта %1").arg(shown(closed));
    return t;
}

// The word is stored in the scan's row and compared again in counts() and the result statements,
// so both sides take it from the same Schema constants.
QString word(Result r)
{
    switch (r) {
    case Result::OnShelf: return Schema::ScanOnShelf;
    case Result::OnLoan: return Schema::ScanOnLoan;
    case Result::NotInBook: return Schema::ScanNotInBook;
    case Result::Repeated: return Schema::ScanRepeated;
    }
    return {};
}

QString Scan::text() const
{
    QString t = QStringLiteral("%1 — %2").arg(inv).arg(word(result));
    if (result == Result::NotInBook) return t + QStringLiteral(": такого номера нет в инвентарной книге");
    if (result == Result::Repeated) t += QStringLiteral(" (уже учтена в этой инвентаризации)");
    if (!book.isEmpty()) t += QStringLiteral(": ") + book;
    // The ticket and date are filled into the last literal alone, before the reader's name is
    // joined on, so a percent sign in a name cannot be taken for a place marker.
    if (result == Result::OnShelf && keptUntil.isValid())
        t += QStringLiteral("; отложена для ") + (reader.isEmpty() ? QStringLiteral("читателя") : reader)
             + QStringLiteral(" (билет № %1) до %2: место книги на полке броней").arg(ticket).arg(Text::shortDate(keptUntil));
    if (result == Result::OnLoan) {
        t += QStringLiteral("; выдана ") + (reader.isEmpty() ? QStringLiteral("читателю") : reader)
             + QStringLiteral(" (билет № %1)").arg(ticket);
        if (due.isValid()) t += QStringLiteral(", вернуть до ") + Text::shortDate(due);
        t += QStringLiteral(": проверьте выдачу");
    }
    return t;
}

void Counts::add(Result r)
{
    switch (r) {
    case Result::OnShelf: ++onShelf; break;
    case Result::OnLoan: ++onLoan; break;
    case Result::NotInBook: ++notInBook; break;
    case Result::Repeated: ++repeated; break;
    }
}

QString Counts::text() const
{
    return QStringLiteral("Проверено книг: %1 из %2 (на полке: %3, на руках: %4). Нет в книге: %5. Повторно: %6.")
        .arg(counted())
        .arg(inBook)
        .arg(onShelf)
        .arg(onLoan)
        .arg(notInBook)
        .arg(repeated);
}

qlonglong number(const QString& typed)
{
    const QString t = Text::trimBlanks(typed);
    if (t.isEmpty()) throw AppError(QStringLiteral("Введите или отсканируйте инвентарный номер книги"));
    if (!Text::isDigits(t))
        throw AppError(QStringLiteral("«%1» — не инвентарный номер: в нём могут быть только цифры").arg(t));
    // Zeros go while more than one digit is left: "00301" becomes "301", and "000" becomes "0",
    // not an empty text. The messages quote t, as it was typed.
    QString digits = t;
    while (digits.size() > 1 && digits.startsWith(u'0')) digits.remove(0, 1);
    bool ok = false;
    const qlonglong n = digits.toLongLong(&ok);
    if (!ok) throw AppError(QStringLiteral("Инвентарный номер %1 слишком длинный: такого номера не бывает").arg(t));
    return n;
}

std::optional<Session> openSession(const Connection* conn)
{
    const QList<Session> open = readSessions(conn, QStringLiteral("where konec is null"));
    if (open.isEmpty()) return std::nullopt;
    return open.first();
}

QList<Session> sessions(const Connection* conn) { return readSessions(conn, QString()); }

// The number is parsed before the transaction begins, so mistyped input neither takes a lock nor
// begins a session. What follows, from finding the session to writing the row, happens under one
// lock and is committed together.
Scan scan(const Connection* conn, const QString& typed)
{
    Scan s;
    s.inv = number(typed);
    requireWritable(conn);
    Transaction writing(conn, Transaction::Lock::Write);
    lockOnServer(conn);
    const qlonglong session = sessionToScanInto(conn);
    s.session = session;

    QString author, title;
    bool inBook = false;
    {
        Statement book(conn, QStringLiteral("select fam_avtor, imia_avtor, otch_avtor, nazvanie from "
                                            "inventarnaia_kniga1 where inv_nomer = ? order by num limit 1"));
        book.bind(0, s.inv);
        if ((inBook = book.step())) {
            author = Text::trimBlanks(book.value(0).toString());
            title = Text::trimBlanks(book.value(3).toString());
            // "Пушкин", "Александр", "Сергеевич" give "Пушкин А. С."; empty parts are removed
            // before the join, so a missing name leaves no double space.
            QStringList parts{author, initials(book.value(1).toString()), initials(book.value(2).toString())};
            parts.removeAll(QString());
            s.book = parts.join(u' ');
            if (!title.isEmpty()) s.book += (s.book.isEmpty() ? QString() : QStringLiteral(" ")) + u'«' + title + u'»';
        }
    }
    bool before = false;
    {
        // An earlier row with whatever answer counts, so the second scan of a number not in the
        // book is a repeat too. unknownStatement() relies on this.
        Statement counted(conn, QStringLiteral("select 1 from inventarizatsiia_skany where num = ? and inv_num = ? "
                                               "limit 1"));
        counted.bind(0, session);
        counted.bind(1, s.inv);
        before = counted.step();
    }
    if (before) {
        s.result = Result::Repeated;
    } else if (!inBook) {
        s.result = Result::NotInBook;
    } else {
        Statement loan(conn, QStringLiteral("select num_chit_b, data_vozvr from vidacha_knig31 "
                                            "where inv_num = ? and coctoianie = 'Долг' order by data_vozvr, num limit 1"));
        loan.bind(0, s.inv);
        // A copy kept for a hold is in the library, on the hold shelf.
        std::optional<Statement> kept;
        if (conn->keepsHolds()) {
            kept.emplace(conn, QStringLiteral("select num_chit_b, data_do from broni where inv_num = ? and "
                                              "sostoianie = ? limit 1"));
            kept->bind(0, s.inv);
            kept->bind(1, Schema::HoldKept);
        }
        const bool loaned = loan.step();
        // An open loan outranks a hold: kept is stepped only when no loan was found. Whichever has
        // a row is then read through by, which works because both select the ticket first and the
        // date second.
        if (loaned || (kept && kept->step())) {
            s.result = loaned ? Result::OnLoan : Result::OnShelf;
            const Statement& by = loaned ? loan : *kept;
            s.ticket = by.value(0).toLongLong();
            (loaned ? s.due : s.keptUntil) = Text::isoDate(by.value(1).toString());
            Statement card(conn, QStringLiteral("select familia, imia, otchectvo from formuliar_chitatelia2 "
                                                "where num_chit_b = ? order by num limit 1"));
            card.bind(0, s.ticket);
            if (card.step()) {
                QStringList name;
                for (int c = 0; c < 3; ++c) name << Text::trimBlanks(card.value(c).toString());
                name.removeAll(QString());
                s.reader = name.join(u' ');
            }
        } else {
            s.result = Result::OnShelf;
        }
    }
    Statement place(conn, QStringLiteral("select coalesce(max(nomer), 0) + 1 from inventarizatsiia_skany where num = ?"));
    place.bind(0, session);
    place.step();
    // Loan details are stored for a loan alone. A hold's ticket and reader reach the caller in s,
    // but their columns stay null in the row.
    const bool onLoan = s.result == Result::OnLoan;
    Statement::run(conn, QStringLiteral("insert into inventarizatsiia_skany values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {session, place.integer(0), s.inv, now(), word(s.result), inBook ? QVariant(author) : QVariant(),
         inBook ? QVariant(title) : QVariant(), onLoan ? QVariant(s.ticket) : QVariant(),
         onLoan && !s.reader.isEmpty() ? QVariant(s.reader) : QVariant(),
         onLoan && s.due.isValid() ? QVariant(s.due) : QVariant()});
    writing.commit();
    return s;
}

// Words other than the four, such as the missing rows of a closed session, are passed over. The
// book total is counted now, for a closed session too.
Counts counts(const Connection* conn, qlonglong session)
{
    requireStocktaking(conn);
    Counts c;
    // (A closed session's books not found are a result of their own.)
    Statement st(conn, QStringLiteral("select rezultat, count(*) from inventarizatsiia_skany where num = ? "
                                      "group by rezultat"));
    st.bind(0, session);
    while (st.step()) {
        const QString w = st.value(0).toString();
        const qlonglong n = st.integer(1);
        if (w == Schema::ScanOnShelf) c.onShelf = n;
        else if (w == Schema::ScanOnLoan) c.onLoan = n;
        else if (w == Schema::ScanNotInBook) c.notInBook = n;
        else if (w == Schema::ScanRepeated) c.repeated = n;
    }
    Statement books(conn, QStringLiteral("select count(*) from inventarnaia_kniga1"));
    books.step();
    c.inBook = books.integer(0);
    return c;
}

Session close(const Connection* conn)
{
    requireWritable(conn);
    Transaction writing(conn, Transaction::Lock::Write);
    lockOnServer(conn);
    std::optional<Session> open = openSession(conn);
    if (!open) throw AppError(QStringLiteral("Открытой инвентаризации нет: закрывать нечего"));
    // Taken once, so that the missing rows, konec and the returned session carry the same time.
    const QString at = now();
    // The missing books as they are at closing: the open result's statement.
    // (The session's number and the time are the program's own values,
    // written into the statement so that both engines know their types.)
    QStringList missing = missingStatement(true);
    missing.replaceInStrings(QStringLiteral(":num"), QString::number(open->num));
    // The first null is the scan's place, empty because nobody scanned these books;
    // lastScansStatement() leaves them out by it. The four texts go in through one arg call, which
    // does not look for place markers in what it inserts.
    Statement::run(conn,
        QStringLiteral("insert into inventarizatsiia_skany select %1, cast(null as integer), m.inv_nomer, '%2', '%3', "
                       "m.fam_avtor, m.nazvanie, cast(null as integer), cast(null as text), cast(null as text) "
                       "from (%4) m")
            .arg(QString::number(open->num), at, Schema::ScanMissing, missing.join(u' ')),
        {});
    Statement::run(conn, QStringLiteral("update inventarizatsiia set konec = ? where num = ?"), {at, open->num});
    writing.commit();
    open->closed = QDateTime::fromString(at, Text::StoredTimeFormat);
    return *open;
}

// While the session is open the list is worked out anew at each run, so it shrinks as books are
// scanned or lent. Once closed it is the rows close() wrote. The alias of inv_num gives both forms
// the same columns.
QStringList missingStatement(bool open)
{
    if (!open)
        return {QStringLiteral("select s.inv_num as inv_nomer, s.fam_avtor, s.nazvanie"),
                QStringLiteral("from inventarizatsiia_skany s"),
                QStringLiteral("where s.num = :num and s.rezultat = '%1'").arg(Schema::ScanMissing),
                QStringLiteral("order by s.inv_num")};
    // Repeats need no mention among the words, because a repeat follows an earlier row with the
    // number's first answer. An open loan excuses a book nobody scanned.
    return {QStringLiteral("select k.inv_nomer, k.fam_avtor, k.nazvanie"),
            QStringLiteral("from inventarnaia_kniga1 k"),
            QStringLiteral("where not exists (select 1 from inventarizatsiia_skany s where s.num = :num"),
            QStringLiteral("  and s.inv_num = k.inv_nomer and s.rezultat in ('%1', '%2'))")
                .arg(Schema::ScanOnShelf, Schema::ScanOnLoan),
            QStringLiteral("and not exists (select 1 from vidacha_knig31 v where v.inv_num = k.inv_nomer"),
            QStringLiteral("  and v.coctoianie = 'Долг')"),
            QStringLiteral("order by k.inv_nomer")};
}

QStringList loansToCheckStatement()
{
    return {QStringLiteral("select s.inv_num, s.fam_avtor, s.nazvanie, s.num_chit_b, s.chitatel, s.data_vozvr, s.vremia"),
            QStringLiteral("from inventarizatsiia_skany s"),
            QStringLiteral("where s.num = :num and s.rezultat = '%1'").arg(Schema::ScanOnLoan),
            QStringLiteral("order by s.inv_num")};
}

// The having clause keeps a number with at least one unknown row. Number 999 scanned three times
// is stored as unknown, repeated, repeated and gives one line with skanov 3. Book 301, on the
// shelf and then scanned again, has just a repeated row here, so its maximum is 0 and it drops
// out.
QStringList unknownStatement()
{
    return {QStringLiteral("select s.inv_num, min(s.vremia) as vremia, count(*) as skanov"),
            QStringLiteral("from inventarizatsiia_skany s"),
            QStringLiteral("where s.num = :num and s.rezultat in ('%1', '%2')")
                .arg(Schema::ScanNotInBook, Schema::ScanRepeated),
            QStringLiteral("group by s.inv_num"),
            QStringLiteral("having max(case when s.rezultat = '%1' then 1 else 0 end) = 1").arg(Schema::ScanNotInBook),
            QStringLiteral("order by s.inv_num")};
}

QStringList lastScansStatement(int limit)
{
    return {QStringLiteral("select s.nomer, s.inv_num, s.vremia, s.rezultat, s.fam_avtor, s.nazvanie, s.num_chit_b,"),
            QStringLiteral("  s.chitatel, s.data_vozvr"),
            QStringLiteral("from inventarizatsiia_skany s"),
            QStringLiteral("where s.num = :num and s.nomer is not null"),
            QStringLiteral("order by s.nomer desc limit %1").arg(limit)};
}

} // namespace Stocktaking
