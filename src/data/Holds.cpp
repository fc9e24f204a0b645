/*
 * Keeps readers' holds as rows of the table broni, from placing through keeping and issuing to
 * cancelling and expiry. An inventory number leads to the book's title, the title to a folded key,
 * and the waiting rows that share a key form one queue ordered by ochered. A function that changes
 * holds opens a Writing first, reads the rows again under its lock, and commits as its last step,
 * so an AppError on the way never reaches the commit. A kept copy that comes free goes through
 * passOn, which issue, cancellation and expiry share. The limit, the days kept and this desk's own
 * dates come from the settings file, not from the database.
 */
#include "Holds.h"

#include "AppError.h"
#include "Connection.h"
#include "Query.h"
#include "Schema.h"
#include "Statement.h"
#include "Text.h"
#include "Transaction.h"
#include "Loans.h"

#include <QSettings>
#include <algorithm>
#include <memory>

namespace Holds {
namespace {

// The program's own lock on the server, taken by every write of the holds:
// desks placing, keeping and issuing at once wait for each other.
const int ServerLock = Connection::ApplicationId + 23;

// Local time as text. The column izmeneno holds it and expiredSince compares it with a moment
// written in the same format, so the two must change together.
QString now() { return QDateTime::currentDateTime().toString(Text::StoredTimeFormat); }

// The group "holds" of the program's settings file.
std::unique_ptr<QSettings> userSettings()
{
    // The file belongs to the user's account on this machine, so two desks on one database can
    // work with different limits and days.
    auto s = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("foliarii"),
                                         QStringLiteral("foliarii"));
    // The group stays open as long as the object lives: callers give short keys, and "limit" is
    // read as holds/limit.
    s->beginGroup(QStringLiteral("holds"));
    return s;
}

// Takes whole numbers from 1 up: " 7 " gives 7, while a missing key, "abc", "0", "-3" or a number
// too large for int gives byDefault.
int number(const QSettings& s, const char* key, int byDefault)
{
    bool ok = false;
    const int v = s.value(QLatin1String(key)).toString().trimmed().toInt(&ok);
    return ok && v >= 1 ? v : byDefault;
}

// For the calls that cannot go on without the table of holds. The counting calls and the issue
// test the same condition themselves and return 0 or nothing instead.
void requireHolds(const Connection* conn)
{
    if (!conn->keepsHolds())
        throw AppError(QStringLiteral("Библиотека открыта только для просмотра и не переведена на версию %1: "
                                      "броней в ней нет")
                           .arg(Connection::SchemaVersion));
}

// A write of the holds: the file's write lock at once, on the server the
// program's lock of the holds, both to the end of the transaction (inside
// the caller's, a savepoint of it).
class Writing {
public:
    // The comma expression runs check before t_ is built and then yields conn, so a refusal comes
    // before a transaction is opened.
    explicit Writing(const Connection* conn) : t_((check(conn), conn), Transaction::Lock::Write)
    {
        if (conn->onServer()) {
            // The server makes this call wait until the lock is free and drops the lock when the
            // transaction ends. So it comes after t_ has begun, and there is no unlock anywhere.
            Statement lock(conn, QStringLiteral("select pg_advisory_xact_lock(%1)").arg(ServerLock));
            // Stepping is what runs the select; its row carries nothing to read.
            while (lock.step()) {
            }
        }
    }
    void commit() { t_.commit(); }

private:
    // Static, because it runs while the object's only member is still to be built.
    static void check(const Connection* conn)
    {
        requireHolds(conn);
        if (conn->readOnly()) throw AppError(conn->readOnlyMessage());
    }
    Transaction t_;
};

// "Анна" gives "А."; a blank name gives an empty string, which Title::text drops from its parts.
QString initials(const QString& name)
{
    const QString t = Text::trimBlanks(name);
    return t.isEmpty() ? QString() : t.left(1) + u'.';
}

// A hold's own columns, as its readers read them.
const QString HoldColumns = QStringLiteral("num, num_chit_b, fam_avtor, imia_avtor, otch_avtor, nazvanie, kluch, "
                                           "sostoianie, inv_num, data_do");

// One row of broni. Read inv and until together with state: a waiting hold is stored with both
// null, while a closed one may still carry the copy and day it had.
struct Row {
    qlonglong num = 0, ticket = 0, inv = 0;
    Title title;
    QString key, state;
    QDate until;
};

// Reads by position: 0 to 9 follow the order of HoldColumns, so a column added or moved there must
// be moved here too.
Row readRow(const Statement& st)
{
    Row r;
    r.num = st.value(0).toLongLong();
    r.ticket = st.value(1).toLongLong();
    r.title = {st.value(2).toString(), st.value(3).toString(), st.value(4).toString(), st.value(5).toString()};
    r.key = st.value(6).toString();
    r.state = st.value(7).toString();
    r.inv = st.value(8).toLongLong();
    r.until = Text::isoDate(st.value(9).toString());
    return r;
}

// The text of where goes into the statement as it stands and may end with "order by", since "limit
// 1" follows it; values come through binds, in the order of the question marks. Without an order
// the caller must expect at most one match, or not care which one it gets.
std::optional<Row> holdWhere(const Connection* conn, const QString& where, const QVariantList& binds)
{
    Statement st(conn, QStringLiteral("select %1 from broni where %2 limit 1").arg(HoldColumns, where));
    for (int i = 0; i < binds.size(); ++i) st.bind(i, binds[i]);
    if (!st.step()) return std::nullopt;
    return readRow(st);
}

// Several cards can have the same number; the one with the lowest num then names the reader. The
// texts are trimmed here, so Reader's own methods can test them with isEmpty.
std::optional<Reader> findReader(const Connection* conn, qlonglong ticket)
{
    Statement st(conn, QStringLiteral("select familia, imia, otchectvo, cex from formuliar_chitatelia2 "
                                      "where num_chit_b = ? order by num limit 1"));
    st.bind(0, ticket);
    if (!st.step()) return std::nullopt;
    return Reader{ticket, Text::trimBlanks(st.value(0).toString()), Text::trimBlanks(st.value(1).toString()),
                  Text::trimBlanks(st.value(2).toString()), Text::trimBlanks(st.value(3).toString())};
}

// A hold can outlive its reader's card. The result then has a Reader with the ticket number alone,
// and the copy can still be named to the librarian.
Kept keptOf(const Connection* conn, const Row& r)
{
    return Kept{r.num, r.inv, r.until, r.title, findReader(conn, r.ticket).value_or(Reader{r.ticket, {}, {}, {}, {}})};
}

// The statement must be a plain "select count(*)": that gives one row even when nothing matches,
// which is why the result of step is not tested.
int countWhere(const Connection* conn, const QString& sql, const QVariantList& binds)
{
    Statement st(conn, sql);
    for (int i = 0; i < binds.size(); ++i) st.bind(i, binds[i]);
    st.step();
    return int(st.integer(0));
}

int waitingOn(const Connection* conn, const QString& key)
{
    return countWhere(conn, QStringLiteral("select count(*) from broni where kluch = ? and sostoianie = ?"),
                      {key, Schema::HoldWaiting});
}

// A hold becomes "отложена" with copy inv until the day given.
void setKept(const Connection* conn, qlonglong hold, qlonglong inv, const QDate& until)
{
    // Does not look at the present state. Its callers pass a hold they have just read as waiting,
    // inside the same Writing.
    Statement::run(conn, QStringLiteral("update broni set sostoianie = ?, inv_num = ?, data_do = ?, izmeneno = ? "
                                        "where num = ?"),
                   {Schema::HoldKept, inv, until, now(), hold});
}

// Leaves inv_num and data_do alone, so a cancelled or expired row still tells which copy was kept
// and until when. The reason is written on each call: leaving it out replaces what stood in
// prichina.
void setState(const Connection* conn, qlonglong hold, const QString& state, const QVariant& reason = {})
{
    Statement::run(conn, QStringLiteral("update broni set sostoianie = ?, izmeneno = ?, prichina = ? where num = ?"),
                   {state, now(), reason, hold});
}

// The copy inv, no longer kept for its hold, goes to the first of the
// title's queue (inside a write).
std::optional<Kept> passOn(const Connection* conn, const QString& key, qlonglong inv, const QDate& today)
{
    // The lowest ochered is served first. Callers change the state of the copy's former hold
    // before they come here, so the copy is never kept by two rows at once.
    const auto next = holdWhere(conn, QStringLiteral("kluch = ? and sostoianie = ? order by ochered"),
                                {key, Schema::HoldWaiting});
    // With nobody waiting nothing is written: the copy is simply kept for no one, and place may
    // choose it for the next hold.
    if (!next) return std::nullopt;
    // The new reader gets the full time from today, not the rest of the former one's: on 10 March
    // with 5 days, until 15 March.
    const QDate until = today.addDays(settings().keepDays);
    setKept(conn, next->num, inv, until);
    // The row in memory gets the values just written, so the result needs no second read.
    Row r = *next;
    r.inv = inv;
    r.until = until;
    r.state = Schema::HoldKept;
    return keptOf(conn, r);
}

// The inventory numbers of every copy of a title, found as the prefix
// search finds books (from the fund's image where there is one): by the
// folded title whole (the surname when the book has no title), each е and ё
// standing for either, then compared whole. A column written with blanks
// before it is found by its first blank. (By the title, not the surname: a
// surname names every book of its authors, a title a few.)
QList<qlonglong> copiesOf(Connection* conn, const Title& title)
{
    const bool byTitle = !Text::trimBlanks(title.title).isEmpty();
    const QString column = byTitle ? QStringLiteral("nazvanie") : QStringLiteral("fam_avtor");
    QString folded = Text::foldUpper(Text::trimBlanks(byTitle ? title.title : title.surname));
    // In a like pattern "_" stands for exactly one character, so "Евгений Онегин" is searched as
    // "_ВГ_НИЙ ОН_ГИН" and finds both spellings.
    for (QChar& c : folded)
        if (c == u'Е' || c == u'Ё') c = u'_';
    // The server looks a plain prefix up in its index of the folded column:
    // there the letters before the first е or ё are searched.
    const qsizetype plain = folded.indexOf(u'_');
    // "Воскресение" has its first Е after five letters and is searched as "ВОСКР"; "Мертвые души"
    // has one letter before it, too few to narrow the search, and keeps the whole pattern. The
    // shorter pattern only finds more rows, and the comparison of keys below drops the extra ones.
    if (conn->onServer() && plain >= 3) folded.truncate(plain);
    const QString key = title.key();
    QList<qlonglong> out;
    for (const QString& pattern : {folded + u'%', QStringLiteral(" %") + folded + u'%'}) {
        Query found(conn);
        found.Search({QStringLiteral("inventarnaia_kniga1"), column, pattern,
                      {QStringLiteral("select * from inventarnaia_kniga1"),
                       QStringLiteral("where 1=1 and upper(%1) like :pattern").arg(column)}});
        // The statement selects "*", so the columns are found by name and not by place.
        const int fi = found.FieldIndex(QStringLiteral("fam_avtor")), ii = found.FieldIndex(QStringLiteral("imia_avtor")),
                  oi = found.FieldIndex(QStringLiteral("otch_avtor")), ni = found.FieldIndex(QStringLiteral("nazvanie")),
                  inv = found.FieldIndex(QStringLiteral("inv_nomer"));
        // The pattern is a coarse net: "Стихи" also brings "Стихи и поэмы" and the "Стихи" of
        // other authors. Only an equal key, author and title together, makes a row a copy of this
        // title.
        for (int r = 0; r < found.RecordCount(); ++r)
            if (titleKey(found.Value(r, fi).toString(), found.Value(r, ii).toString(), found.Value(r, oi).toString(),
                         found.Value(r, ni).toString())
                == key)
                out << found.Value(r, inv).toLongLong();
    }
    // std::unique removes only neighbours, so the sort must come first. It also fixes the order in
    // which place tries the copies: the lowest number first.
    std::sort(out.begin(), out.end());
    // A number found twice would otherwise count as two copies in the answer to the reader.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// "?, ?, ?" for n values.
QString marks(qsizetype n)
{
    // For 0 the result is empty, which makes no list for "in (...)"; place asks for marks only
    // when it has copies.
    QStringList m;
    for (qsizetype i = 0; i < n; ++i) m << QStringLiteral("?");
    return m.join(QStringLiteral(", "));
}

// Same length and order as the list, so the values fill the marks made for the same copies one for
// one.
QVariantList values(const QList<qlonglong>& numbers)
{
    QVariantList out;
    for (qlonglong n : numbers) out << n;
    return out;
}

} // namespace

// Read anew on each call, so a changed number applies from the next hold placed or kept. Holds
// already kept have their day in data_do and do not move. The initial values of Settings serve as
// the defaults.
Settings settings()
{
    const auto s = userSettings();
    Settings out;
    out.limit = number(*s, "limit", out.limit);
    out.keepDays = number(*s, "days", out.keepDays);
    return out;
}

// The key is stored in kluch when a hold is placed and computed again from the book at each
// return, issue and renewal. A change in the folding or in the order of the parts would therefore
// cut the stored holds off from their books.
QString titleKey(const QString& surname, const QString& name, const QString& patronymic, const QString& title)
{
    QStringList parts;
    for (const QString& p : {surname, name, patronymic, title}) {
        QString folded = Text::foldUpper(Text::trimBlanks(p));
        folded.replace(u'Ё', u'Е');
        parts << folded;
    }
    // The separator keeps the borders of the four texts: without it surname "АБ" with name "В" and
    // surname "А" with name "БВ" would give one key. It also means that a key is never empty, even
    // for a book with all four texts blank.
    return parts.join(QChar(0x1F));
}

// Blank parts leave no gap: a book without an author gives "«Стихи»" alone, one without a title
// the author alone.
QString Title::text() const
{
    QStringList parts{Text::trimBlanks(surname), initials(name), initials(patronymic)};
    parts.removeAll(QString());
    QString t = parts.join(u' ');
    const QString named = Text::trimBlanks(title);
    if (!named.isEmpty()) t += (t.isEmpty() ? QString() : QStringLiteral(" ")) + u'«' + named + u'»';
    return t;
}

// When several rows have the number, the one with the lowest num names the book. The texts are
// returned as they are written there; key and text do the trimming.
Title titleOf(const Connection* conn, qlonglong inv)
{
    Statement st(conn, QStringLiteral("select fam_avtor, imia_avtor, otch_avtor, nazvanie from inventarnaia_kniga1 "
                                      "where inv_nomer = ? order by num limit 1"));
    st.bind(0, inv);
    if (!st.step()) throw AppError(QStringLiteral("Книги с инвентарным номером %1 нет в инвентарной книге").arg(inv));
    return {st.value(0).toString(), st.value(1).toString(), st.value(2).toString(), st.value(3).toString()};
}

// Dropping the empty parts first keeps a missing patronymic from leaving a blank at the end.
QString Reader::fullName() const
{
    QStringList parts{surname, name, patronymic};
    parts.removeAll(QString());
    return parts.join(u' ');
}

// A reader known by number alone still gives a full phrase: "читатель, билет № 55".
QString Reader::text() const
{
    QString t = fullName().isEmpty() ? QStringLiteral("читатель") : fullName();
    t += QStringLiteral(", билет № %1").arg(ticket);
    if (!department.isEmpty()) t += QStringLiteral(", отдел «%1»").arg(department);
    return t;
}

Reader readerOf(const Connection* conn, qlonglong ticket)
{
    const auto r = findReader(conn, ticket);
    if (!r) throw AppError(QStringLiteral("Читателя с билетом № %1 нет: проверьте номер билета").arg(ticket));
    return *r;
}

qlonglong ticketNumber(const QString& typed)
{
    const QString t = Text::trimBlanks(typed);
    if (t.isEmpty()) throw AppError(QStringLiteral("Введите или отсканируйте номер читательского билета"));
    bool ok = false;
    const qlonglong n = t.toLongLong(&ok);
    // Both tests are needed: toLongLong alone would accept "-5" and "+5", and digits alone would
    // let through a number too long for 64 bits. "0055" passes and means card 55.
    if (!Text::isDigits(t) || !ok)
        throw AppError(QStringLiteral("«%1» — не номер читательского билета: в нём могут быть только цифры").arg(t));
    return n;
}

QString Placed::text() const
{
    // The two texts go in with a single call of arg, so a "%1" inside a book's title is not taken
    // for a place to fill.
    QString t = QStringLiteral("Бронь № %1: %2 для читателя %3.").arg(num).arg(title.text(), reader.text());
    if (kept)
        return t + QStringLiteral(" Экземпляр № %1 на полке: снимите его с полки и отложите до %2.")
                       .arg(kept)
                       .arg(Text::shortDate(until));
    return t + QStringLiteral(" Место в очереди: %1. Экземпляров: %2, выдано: %3.").arg(place).arg(copies).arg(out);
}

// After the card and the book are found, the refusals come in this order: the reader has an open
// hold on the title, has a copy on loan, has reached the limit. Then a free copy is looked for,
// and one row is inserted, either kept or waiting.
Placed place(Connection* conn, qlonglong ticket, qlonglong inv, const QDate& today)
{
    requireHolds(conn);
    Placed p;
    p.reader = readerOf(conn, ticket);
    p.title = titleOf(conn, inv);
    const QString key = p.title.key();
    // The fund's copies are read before the write: it changes no copy.
    QList<qlonglong> copies = copiesOf(conn, p.title);
    // titleOf has shown that inv exists, so it counts as a copy even if the search did not bring
    // it. From here on the list has at least one number.
    if (!copies.contains(inv)) copies.prepend(inv);
    p.copies = int(copies.size());
    const Settings limits = settings();

    // From here to the commit no other desk can write holds. The checks, the choice of a copy and
    // the numbers taken as "max + 1" all rest on that.
    Writing writing(conn);
    // One open hold for a reader and title: a closed one does not stand in the way of a new
    // request.
    if (const auto mine = holdWhere(conn, QStringLiteral("num_chit_b = ? and kluch = ? and sostoianie in (?, ?)"),
                                    {ticket, key, Schema::HoldWaiting, Schema::HoldKept}))
        throw AppError(mine->state == Schema::HoldKept
                           ? QStringLiteral("Для читателя %1 уже отложен экземпляр № %2 книги %3 (бронь № %4)")
                                 .arg(p.reader.fullName())
                                 .arg(mine->inv)
                                 .arg(mine->title.text())
                                 .arg(mine->num)
                           : QStringLiteral("Читатель %1 уже ждёт книгу %2 (бронь № %3)")
                                 .arg(p.reader.fullName(), mine->title.text())
                                 .arg(mine->num));
    const QVariantList copyValues = values(copies);
    if (!copies.isEmpty()) {
        // The ticket goes first because its question mark stands before the list of copies in the
        // statement.
        QVariantList binds{ticket};
        binds << copyValues;
        if (countWhere(conn, QStringLiteral("select count(*) from vidacha_knig31 where num_chit_b = ? and "
                                            "coctoianie = 'Долг' and inv_num in (%1)")
                                 .arg(marks(copies.size())),
                       binds)
            > 0)
            throw AppError(QStringLiteral("Книга %1 уже выдана читателю %2: бронировать её не нужно")
                               .arg(p.title.text(), p.reader.fullName()));
    }
    const int open = countWhere(conn, QStringLiteral("select count(*) from broni where num_chit_b = ? and sostoianie in (?, ?)"),
                                {ticket, Schema::HoldWaiting, Schema::HoldKept});
    // The new hold is not counted yet: with a limit of 5, a reader with four open holds gets a
    // fifth, and one with five is refused.
    if (open >= limits.limit)
        throw AppError(QStringLiteral("У читателя %1 уже %2 — больше бронировать нельзя")
                           .arg(p.reader.fullName(), Loans::plural(open, QStringLiteral("открытая бронь"),
                                                                   QStringLiteral("открытые брони"),
                                                                   QStringLiteral("открытых броней"))));

    // On loan, and kept for someone: the rest stand on the shelf.
    QList<qlonglong> away;
    if (!copies.isEmpty()) {
        // "distinct" makes p.out a number of copies, even if one copy has two open loan rows.
        Statement loans(conn, QStringLiteral("select distinct inv_num from vidacha_knig31 where coctoianie = 'Долг' "
                                             "and inv_num in (%1)")
                                  .arg(marks(copies.size())));
        for (int i = 0; i < copyValues.size(); ++i) loans.bind(i, copyValues[i]);
        while (loans.step()) {
            away << loans.integer(0);
            ++p.out;
        }
        QVariantList binds{Schema::HoldKept};
        binds << copyValues;
        Statement kept(conn, QStringLiteral("select inv_num from broni where sostoianie = ? and inv_num in (%1)")
                                 .arg(marks(copies.size())));
        for (int i = 0; i < binds.size(); ++i) kept.bind(i, binds[i]);
        while (kept.step()) away << kept.integer(0);
    }
    // With copies 101, 102 and 103, where 101 is on loan and 102 is kept, the loop settles on 103.
    // If none is left, p.kept stays 0 and the hold waits.
    for (qlonglong c : copies)
        if (!away.contains(c)) {
            p.kept = c;
            break;
        }

    // Rows in any state count in both maxima, so a number or a queue place is not given out again
    // while its row exists. If the highest num is 40 and the title's highest ochered is 2, the new
    // row gets 41 and 3; an empty table gives 1 and 1.
    Statement next(conn, QStringLiteral("select coalesce(max(num), 0) + 1, "
                                        "(select coalesce(max(ochered), 0) + 1 from broni where kluch = ?) from broni"));
    next.bind(0, key);
    next.step();
    p.num = next.integer(0);
    const qlonglong queuePlace = next.integer(1);
    // Taken once, since the same moment is written in two columns of the row.
    const QString at = now();
    if (p.kept) p.until = today.addDays(limits.keepDays);
    // The statement names no columns: thirteen values and a null follow the table's own order, so
    // a change to the columns of broni has to be made here too.
    Statement::run(conn, QStringLiteral("insert into broni values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, null)"),
                   {p.num, ticket, p.title.surname, p.title.name, p.title.patronymic, p.title.title, key, queuePlace,
                    p.kept ? Schema::HoldKept : Schema::HoldWaiting, p.kept ? QVariant(p.kept) : QVariant(), at,
                    p.kept ? QVariant(p.until) : QVariant(), at});
    // Counted after the insert, so the new hold is included: two waiting before it make it third.
    // This is the place told to the reader; ochered may be higher, as it also counts closed holds.
    if (!p.kept) p.place = waitingOn(conn, key);
    writing.commit();
    return p;
}

QString Waiting::text() const
{
    QString t = QStringLiteral("Книгу %1 ждёт %2.").arg(title.text(), reader.text());
    // The count includes the reader just named, so it is worth telling only from 2 up.
    if (waiting > 1) t += QStringLiteral(" В очереди: %1.").arg(Loans::plural(waiting, QStringLiteral("читатель"),
                                                                            QStringLiteral("читателя"),
                                                                            QStringLiteral("читателей")));
    return t;
}

// Only looks and takes no lock, and an unknown inventory number gives nothing where titleOf would
// throw. What it shows may be out of date by the time keep is called, and keep checks again.
std::optional<Waiting> waitingFor(const Connection* conn, qlonglong inv)
{
    if (!conn->keepsHolds()) return std::nullopt;
    Statement book(conn, QStringLiteral("select fam_avtor, imia_avtor, otch_avtor, nazvanie from inventarnaia_kniga1 "
                                        "where inv_nomer = ? order by num limit 1"));
    book.bind(0, inv);
    if (!book.step()) return std::nullopt;
    const Title title{book.value(0).toString(), book.value(1).toString(), book.value(2).toString(),
                      book.value(3).toString()};
    const QString key = title.key();
    const auto first = holdWhere(conn, QStringLiteral("kluch = ? and sostoianie = ? order by ochered"),
                                 {key, Schema::HoldWaiting});
    if (!first) return std::nullopt;
    return Waiting{first->num, findReader(conn, first->ticket).value_or(Reader{first->ticket, {}, {}, {}, {}}),
                   first->title, waitingOn(conn, key)};
}

Kept keep(const Connection* conn, qlonglong hold, qlonglong inv, const QDate& today)
{
    // Another desk may have served or cancelled the hold since the librarian saw it, so its state
    // and the copy are both read again under the lock.
    Writing writing(conn);
    auto h = holdWhere(conn, QStringLiteral("num = ?"), {hold});
    if (!h) throw AppError(QStringLiteral("Брони № %1 нет").arg(hold));
    if (h->state != Schema::HoldWaiting)
        throw AppError(QStringLiteral("Бронь № %1 уже не ждёт книгу: она %2").arg(hold).arg(h->state));
    if (const auto other = holdWhere(conn, QStringLiteral("inv_num = ? and sostoianie = ?"), {inv, Schema::HoldKept}))
        throw AppError(QStringLiteral("Экземпляр № %1 уже отложен для читателя с билетом № %2 (бронь № %3)")
                           .arg(inv)
                           .arg(other->ticket)
                           .arg(other->num));
    // The row in memory follows what setKept writes, so that keptOf can build the result from it
    // after the commit.
    h->inv = inv;
    h->until = today.addDays(settings().keepDays);
    h->state = Schema::HoldKept;
    setKept(conn, hold, inv, h->until);
    writing.commit();
    return keptOf(conn, *h);
}

// Changes nothing: it lets the caller ask the librarian before the loan. What happens to the other
// reader's hold is done by markIssued.
std::optional<Kept> keptForAnother(const Connection* conn, qlonglong inv, qlonglong ticket)
{
    if (!conn->keepsHolds()) return std::nullopt;
    const auto h = holdWhere(conn, QStringLiteral("inv_num = ? and sostoianie = ?"), {inv, Schema::HoldKept});
    if (!h || h->ticket == ticket) return std::nullopt;
    return keptOf(conn, *h);
}

std::optional<qlonglong> markIssued(const Connection* conn, qlonglong inv, qlonglong ticket, const QDate& today)
{
    // Returns quietly where the other writes throw, so a loan is not stopped by a database that
    // keeps no holds.
    if (!conn->keepsHolds() || conn->readOnly()) return std::nullopt;
    Writing writing(conn);
    std::optional<qlonglong> issued;
    const auto keptHere = holdWhere(conn, QStringLiteral("inv_num = ? and sostoianie = ?"), {inv, Schema::HoldKept});
    // ochered is left as it was, which is what puts the hold back: with place 3 it stands again
    // before those with 4 and 5.
    if (keptHere && keptHere->ticket != ticket) {
        // Lent to another reader: the one it was kept for waits again, first
        // in the queue as before.
        Statement::run(conn, QStringLiteral("update broni set sostoianie = ?, inv_num = null, data_do = null, "
                                            "izmeneno = ? where num = ?"),
                       {Schema::HoldWaiting, now(), keptHere->num});
    }
    // Stays empty when the fund has no such book. No stored key is empty, so the reader's hold can
    // then be found only through the copy kept for him.
    QString key;
    {
        Statement book(conn, QStringLiteral("select fam_avtor, imia_avtor, otch_avtor, nazvanie from "
                                            "inventarnaia_kniga1 where inv_nomer = ? order by num limit 1"));
        book.bind(0, inv);
        if (book.step())
            key = titleKey(book.value(0).toString(), book.value(1).toString(), book.value(2).toString(),
                           book.value(3).toString());
    }
    // The hold for which this very copy is kept comes first; otherwise the reader's open hold on
    // the title is taken, whether it waits or has another copy kept.
    const auto mine = keptHere && keptHere->ticket == ticket
                          ? keptHere
                          : holdWhere(conn, QStringLiteral("num_chit_b = ? and kluch = ? and sostoianie in (?, ?)"),
                                      {ticket, key, Schema::HoldWaiting, Schema::HoldKept});
    if (mine) {
        // Overwrites inv_num in the table, while mine still has the values from before. If 101 was
        // kept and he takes 102, the row is closed with 102, and mine->inv still says 101, the
        // copy to pass on.
        Statement::run(conn, QStringLiteral("update broni set sostoianie = ?, inv_num = ?, izmeneno = ? where num = ?"),
                       {Schema::HoldIssued, inv, now(), mine->num});
        // He took another copy than the one kept: that one goes on.
        if (mine->state == Schema::HoldKept && mine->inv != inv) passOn(conn, mine->key, mine->inv, today);
        issued = mine->num;
    }
    writing.commit();
    return issued;
}

// Counts waiting holds only: one that already has a copy kept needs no other, so it does not stop
// a renewal in checkRenewal.
int waitingCount(const Connection* conn, qlonglong inv)
{
    if (!conn->keepsHolds()) return 0;
    Statement book(conn, QStringLiteral("select fam_avtor, imia_avtor, otch_avtor, nazvanie from inventarnaia_kniga1 "
                                        "where inv_nomer = ? order by num limit 1"));
    book.bind(0, inv);
    if (!book.step()) return 0;
    return waitingOn(conn, titleKey(book.value(0).toString(), book.value(1).toString(), book.value(2).toString(),
                                    book.value(3).toString()));
}

void checkRenewal(const Connection* conn, qlonglong inv)
{
    if (const int n = waitingCount(conn, inv); n > 0)
        throw AppError(QStringLiteral("Продлить нельзя: эту книгу ждут — в очереди %1")
                           .arg(Loans::plural(n, QStringLiteral("читатель"), QStringLiteral("читателя"),
                                              QStringLiteral("читателей"))));
}

// cancelRow stores these words in prichina, so after a change of wording the older rows keep the
// former one.
QString word(Reason r)
{
    switch (r) {
    case Reason::Reader: return QStringLiteral("по просьбе читателя");
    case Reason::Librarian: return QStringLiteral("библиотекарем");
    case Reason::ReaderLeft: return QStringLiteral("читатель выбыл");
    }
    return {};
}

namespace {

// Runs inside the caller's Writing. h was read before the update, so h.state still tells whether a
// copy was kept and has to go on.
std::optional<Kept> cancelRow(const Connection* conn, const Row& h, Reason reason, const QDate& today)
{
    setState(conn, h.num, Schema::HoldCancelled, word(reason));
    if (h.state == Schema::HoldKept) return passOn(conn, h.key, h.inv, today);
    return std::nullopt;
}

} // namespace

std::optional<Kept> cancel(const Connection* conn, qlonglong hold, Reason reason, const QDate& today)
{
    Writing writing(conn);
    const auto h = holdWhere(conn, QStringLiteral("num = ?"), {hold});
    if (!h) throw AppError(QStringLiteral("Брони № %1 нет").arg(hold));
    // A hold issued, cancelled or expired is final: cancelling it again would replace how it
    // really ended.
    if (h->state != Schema::HoldWaiting && h->state != Schema::HoldKept)
        throw AppError(QStringLiteral("Бронь № %1 уже закрыта: она %2").arg(hold).arg(h->state));
    auto passed = cancelRow(conn, *h, reason, today);
    writing.commit();
    return passed;
}

int openHoldsOf(const Connection* conn, qlonglong ticket)
{
    if (!conn->keepsHolds()) return 0;
    return countWhere(conn, QStringLiteral("select count(*) from broni where num_chit_b = ? and sostoianie in (?, ?)"),
                      {ticket, Schema::HoldWaiting, Schema::HoldKept});
}

int cancelAllOf(const Connection* conn, qlonglong ticket, const QDate& today)
{
    if (!conn->keepsHolds()) return 0;
    Writing writing(conn);
    // The rows are collected and the select is closed before the first change, because cancelRow
    // updates the same table, for other readers' holds as well.
    QList<Row> open;
    {
        Statement st(conn, QStringLiteral("select %1 from broni where num_chit_b = ? and sostoianie in (?, ?) order by num")
                               .arg(HoldColumns));
        st.bind(0, ticket);
        st.bind(1, Schema::HoldWaiting);
        st.bind(2, Schema::HoldKept);
        while (st.step()) open << readRow(st);
    }
    for (const Row& h : open) cancelRow(conn, h, Reason::ReaderLeft, today);
    writing.commit();
    return int(open.size());
}

int cardDeleted(const Connection* conn, qlonglong ticket, const QDate& today)
{
    // Call this after the card's row is deleted: while the row is still there it is found here,
    // and no hold is cancelled.
    if (findReader(conn, ticket)) return 0;  // another card has the number
    return cancelAllOf(conn, ticket, today);
}

int expire(const Connection* conn, const QDate& today)
{
    if (!conn->keepsHolds() || conn->readOnly()) return 0;
    Writing writing(conn);
    QList<Row> late;
    {
        // The day itself still belongs to the reader: a copy kept until the 15th is left alone on
        // the 15th and expires on the 16th.
        Statement st(conn, QStringLiteral("select %1 from broni where sostoianie = ? and data_do < ? order by num")
                               .arg(HoldColumns));
        st.bind(0, Schema::HoldKept);
        st.bind(1, today);
        while (st.step()) late << readRow(st);
    }
    // A copy passed on gets a day after today, so one run never expires the hold it has just
    // served.
    for (const Row& h : late) {
        setState(conn, h.num, Schema::HoldExpired);
        passOn(conn, h.key, h.inv, today);
    }
    writing.commit();
    return int(late.size());
}

// The day is written only after expire has returned, so if that throws, the next start tries
// again. Desks have their own settings and may each run it on the same day; a later run finds only
// what is still late.
int expireOncePerDay(const Connection* conn, const QDate& today)
{
    const auto s = userSettings();
    const QString day = today.toString(Qt::ISODate);
    if (s->value(QStringLiteral("expired")).toString() == day) return 0;
    const int n = expire(conn, today);
    s->setValue(QStringLiteral("expired"), day);
    return n;
}

int expiredSince(const Connection* conn, const QDateTime& since)
{
    if (!conn->keepsHolds()) return 0;
    // No function here changes a row once it has expired, so its izmeneno is the time of the
    // expiry.
    return countWhere(conn, QStringLiteral("select count(*) from broni where sostoianie = ? and izmeneno > ?"),
                      {Schema::HoldExpired, since.isValid() ? since.toString(Text::StoredTimeFormat) : QString()});
}

// On a desk where the list was never opened the result is an invalid QDateTime, which expiredSince
// tests for.
QDateTime listLastOpened()
{
    return QDateTime::fromString(userSettings()->value(QStringLiteral("shown")).toString(), Text::StoredTimeFormat);
}

void markListOpened(const QDateTime& at)
{
    // The temporary QSettings is destroyed at the end of this statement, and that writes the value
    // out to the file.
    userSettings()->setValue(QStringLiteral("shown"), at.toString(Text::StoredTimeFormat));
}

QList<QList<Kept>> keptByReader(const Connection* conn)
{
    requireHolds(conn);
    QList<QList<Kept>> out;
    // Department and surname come from subqueries and not from a join, so a number shared by two
    // cards does not show a hold twice.
    Statement st(conn, QStringLiteral("select %1 from broni b where sostoianie = ? order by "
                                      "(select cex from formuliar_chitatelia2 r where r.num_chit_b = b.num_chit_b "
                                      "order by num limit 1), "
                                      "(select familia from formuliar_chitatelia2 r where r.num_chit_b = b.num_chit_b "
                                      "order by num limit 1), num_chit_b, num")
                           .arg(HoldColumns));
    st.bind(0, Schema::HoldKept);
    QList<Row> rows;
    while (st.step()) rows << readRow(st);
    for (const Row& r : rows) {
        // Only the last group is compared, which works because num_chit_b is in the order: without
        // it the holds of two namesakes in one department could mix and split into more groups.
        // isEmpty must be tested first, as last needs an element.
        if (out.isEmpty() || out.last().first().reader.ticket != r.ticket) out.append(QList<Kept>());
        out.last() << keptOf(conn, r);
    }
    return out;
}

QStringList listStatement(const QStringList& states, bool search, bool byReader)
{
    // The left join keeps a hold whose reader has no card, with his columns null. "where 1=1" lets
    // each condition added below begin with "and", whichever of them are present.
    QStringList lines{
        QStringLiteral("select b.num, b.sostoianie, b.num_chit_b, "
                       "trim(r.familia || ' ' || coalesce(r.imia, '') || ' ' || coalesce(r.otchectvo, '')) as chitatel, "
                       "r.cex as cex, "),
        // The author as surname and initials.
        QStringLiteral("trim(coalesce(b.fam_avtor, '') || case when trim(coalesce(b.imia_avtor, '')) <> '' then ' ' || "
                       "substr(trim(b.imia_avtor), 1, 1) || '.' else '' end || case when trim(coalesce(b.otch_avtor, "
                       "'')) <> '' then ' ' || substr(trim(b.otch_avtor), 1, 1) || '.' else '' end) as avtor, "
                       "b.nazvanie, b.inv_num, b.ochered, b.vremia, b.data_do, b.izmeneno, b.prichina"),
        // The reader as the first card with his number names him (joined
        // once, not looked up for every hold).
        QStringLiteral("from broni b left join (select num_chit_b, familia, imia, otchectvo, cex, row_number() over "
                       "(partition by num_chit_b order by num) as perv from formuliar_chitatelia2) r "
                       "on r.num_chit_b = b.num_chit_b and r.perv = 1"),
        QStringLiteral("where 1=1")};
    if (!states.isEmpty()) {
        QStringList quoted;
        // The words go into the statement as they stand between the quotes, so states must hold
        // the fixed state words of the schema and not typed text.
        for (const QString& s : states) quoted << u'\'' + s + u'\'';
        lines << QStringLiteral("and b.sostoianie in (%1)").arg(quoted.join(QStringLiteral(", ")));
    }
    // The text adds no "%" of its own: the caller's pattern brings it, folded to capitals to match
    // upper. Without a search there is no :pattern to bind.
    if (search)
        // (The readers found once, their holds then by card.)
        lines << (byReader ? QStringLiteral("and b.num_chit_b in (select r.num_chit_b from formuliar_chitatelia2 r "
                                            "where upper(r.familia) like :pattern)")
                           : QStringLiteral("and upper(b.nazvanie) like :pattern"));
    // place gives each new hold a higher num, so falling numbers mean the newest first.
    lines << QStringLiteral("order by b.num desc");
    return lines;
}

} // namespace Holds
