/*
 * Answers who holds which books and which are late by matching separate reads in memory. One
 * condition over the loans table, with its values, is shared by the reads of a question: openLoans
 * gives the loans in order, while booksOf and readersOf put the same condition in a sub-select and
 * return hashes by number. bookOf and readerOf then look up each loan there. overdue also groups
 * the loans by card, whereas countOverdue gets its figures from a single statement.
 */
#include "Loans.h"
#include "Statement.h"
#include "Text.h"

#include <QHash>
#include <algorithm>

namespace Loans {
namespace {

// The open loans chosen by a condition over vidacha_knig31 (its values in
// binds), each with the book and the reader it names. A book or a card that
// two rows share is taken from the first of them (by record number).
struct Found {
    qlonglong inv = 0, ticket = 0;
    QString issued;
    QDate due;
};

QDate dueDate(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDate) return v.toDate();
    return Text::isoDate(v.toString());
}

// The condition becomes part of the statement's text, so it must be a fixed fragment, with binds
// in the order of its ? marks. heldBy and overdue rely on this order by and do not sort the books
// again.
QList<Found> openLoans(const Connection* conn, const QString& condition, const QVariantList& binds)
{
    Statement st(conn, QStringLiteral("select inv_num, num_chit_b, data_vid, data_vozvr from vidacha_knig31 "
                                      "where coctoianie='Долг' and %1 order by data_vozvr, inv_num")
                           .arg(condition));
    for (int i = 0; i < binds.size(); ++i) st.bind(i, binds[i]);
    QList<Found> out;
    while (st.step())
        out << Found{st.value(0).toLongLong(), st.value(1).toLongLong(), st.value(2).toString(), dueDate(st.value(3))};
    return out;
}

// "Анна" gives "А."; a blank name gives an empty string, which booksOf drops before joining so
// that no stray space is left.
QString initials(const QString& name)
{
    const QString t = name.trimmed();
    return t.isEmpty() ? QString() : t.left(1) + u'.';
}

// The books whose inventory numbers the open loans of condition name.
QHash<qlonglong, Book> booksOf(const Connection* conn, const QString& condition, const QVariantList& binds)
{
    Statement st(conn, QStringLiteral("select inv_nomer, fam_avtor, imia_avtor, otch_avtor, nazvanie "
                                      "from inventarnaia_kniga1 where inv_nomer in "
                                      "(select inv_num from vidacha_knig31 where coctoianie='Долг' and %1) "
                                      "order by num")
                           .arg(condition));
    for (int i = 0; i < binds.size(); ++i) st.bind(i, binds[i]);
    QHash<qlonglong, Book> out;
    while (st.step()) {
        const qlonglong inv = st.value(0).toLongLong();
        if (out.contains(inv)) continue;
        Book b;
        b.inv = inv;
        QStringList author{st.value(1).toString().trimmed()};
        author << initials(st.value(2).toString()) << initials(st.value(3).toString());
        author.removeAll(QString());
        b.author = author.join(u' ');
        b.title = st.value(4).toString().trimmed();
        out.insert(inv, b);
    }
    return out;
}

// The cards whose numbers the open loans of condition name.
QHash<qlonglong, Reader> readersOf(const Connection* conn, const QString& condition, const QVariantList& binds)
{
    // Inside the sub-select a bare num_chit_b means the column of vidacha_knig31, the nearer
    // table, so the condition filters loans, not cards.
    Statement st(conn, QStringLiteral("select num_chit_b, familia, imia, otchectvo, cex "
                                      "from formuliar_chitatelia2 where num_chit_b in "
                                      "(select num_chit_b from vidacha_knig31 where coctoianie='Долг' and %1) "
                                      "order by num")
                           .arg(condition));
    for (int i = 0; i < binds.size(); ++i) st.bind(i, binds[i]);
    QHash<qlonglong, Reader> out;
    while (st.step()) {
        const qlonglong ticket = st.value(0).toLongLong();
        if (out.contains(ticket)) continue;
        out.insert(ticket, Reader{ticket, true, st.value(1).toString().trimmed(), st.value(2).toString().trimmed(),
                                  st.value(3).toString().trimmed(), st.value(4).toString().trimmed()});
    }
    return out;
}

// An unknown number gives a default Book, so inv is set again from the loan. Without a valid today
// daysLate returns null, which toInt turns into 0.
Book bookOf(const QHash<qlonglong, Book>& books, const Found& loan, const QDate& today)
{
    Book b = books.value(loan.inv);
    b.inv = loan.inv;
    b.issued = loan.issued;
    b.due = loan.due;
    b.daysLate = daysLate(loan.due, today).toInt();
    return b;
}

Reader readerOf(const QHash<qlonglong, Reader>& readers, qlonglong ticket)
{
    Reader r = readers.value(ticket);
    r.ticket = ticket;
    return r;
}

} // namespace

QVariant daysLate(const QVariant& due, const QDate& today)
{
    if (due.isNull()) return {};
    const QDate d = dueDate(due);
    // A loan due today is not late yet, so a number returned is at least 1: due on the 1st and
    // asked on the 4th gives 3.
    if (!d.isValid() || !today.isValid() || d >= today) return {};
    return int(d.daysTo(today));
}

QString Reader::fullName() const
{
    QStringList parts{surname, name, patronymic};
    parts.removeAll(QString());
    return parts.join(u' ');
}

QList<Book> heldBy(const Connection* conn, qlonglong ticket)
{
    const QString held = QStringLiteral("num_chit_b=?");
    const QHash<qlonglong, Book> books = booksOf(conn, held, {ticket});
    QList<Book> out;
    // No day is passed, so daysLate stays 0 here even for a book past its due date.
    for (const Found& loan : openLoans(conn, held, {ticket})) out << bookOf(books, loan, {});
    return out;
}

QList<Reader> holdersOf(const Connection* conn, qlonglong inv)
{
    const QString held = QStringLiteral("inv_num=?");
    const QHash<qlonglong, Reader> readers = readersOf(conn, held, {inv});
    QList<Reader> out;
    // A reader with two open loans of this number appears twice.
    for (const Found& loan : openLoans(conn, held, {inv})) out << readerOf(readers, loan.ticket);
    return out;
}

QList<Overdue> overdue(const Connection* conn, const QDate& today, std::optional<qlonglong> ticket, int* withoutCard)
{
    // The due date is kept as yyyy-MM-dd: as text it sorts as the calendar does.
    QString late = QStringLiteral("data_vozvr<?");
    // The values follow the ? marks: the day, then the ticket if given. A loan with a null due
    // date is not chosen, since a comparison with null is not true.
    QVariantList binds{today.toString(Qt::ISODate)};
    if (ticket) {
        late += QStringLiteral(" and num_chit_b=?");
        binds << *ticket;
    }
    const QList<Found> loans = openLoans(conn, late, binds);
    const QHash<qlonglong, Book> books = booksOf(conn, late, binds);
    const QHash<qlonglong, Reader> readers = readersOf(conn, late, binds);

    QList<Overdue> out;
    // Places are kept, not pointers, because out may move its elements as it grows. They hold only
    // until the sort below.
    QHash<qlonglong, qsizetype> at;  // card number -> its place in out
    int orphans = 0;
    for (const Found& loan : loans) {
        if (!readers.contains(loan.ticket)) {
            ++orphans;
            continue;
        }
        auto place = at.find(loan.ticket);
        if (place == at.end()) {
            place = at.insert(loan.ticket, out.size());
            out << Overdue{readerOf(readers, loan.ticket), {}};
        }
        out[*place].books << bookOf(books, loan, today);
    }
    if (withoutCard) *withoutCard = orphans;
    // The first field that differs decides, and the ticket settles full namesakes in one
    // department. Whole entries move, so the books inside keep their order by due date.
    std::stable_sort(out.begin(), out.end(), [](const Overdue& a, const Overdue& b) {
        const Reader& x = a.reader;
        const Reader& y = b.reader;
        for (const auto& [p, q] : {std::pair{x.department, y.department}, std::pair{x.surname, y.surname},
                                   std::pair{x.name, y.name}, std::pair{x.patronymic, y.patronymic}})
            if (const int c = p.localeAwareCompare(q); c != 0) return c < 0;
        return x.ticket < y.ticket;
    });
    return out;
}

OverdueCounts countOverdue(const Connection* conn, const QDate& today)
{
    // Each late loan is marked with card 1 or 0; exists, unlike a join, does not count a loan
    // twice when two cards share a number. Two late loans on one card and one on a number without
    // a card give 2, 1, 1. Over no rows sum is null, hence the coalesce.
    Statement st(conn, QStringLiteral(
                           "select coalesce(sum(card), 0), count(distinct case when card = 1 then num_chit_b end), "
                           "coalesce(sum(1 - card), 0) from (select v.num_chit_b, case when exists (select 1 from "
                           "formuliar_chitatelia2 r where r.num_chit_b = v.num_chit_b) then 1 else 0 end as card "
                           "from vidacha_knig31 v where v.coctoianie='Долг' and v.data_vozvr<?) late"));
    st.bind(0, today.toString(Qt::ISODate));
    st.step();
    return {st.integer(0), st.integer(1), st.integer(2)};
}

QString plural(qlonglong n, const QString& one, const QString& few, const QString& many)
{
    const qlonglong tens = n % 100, units = n % 10;
    // The teens are tested first, as 11 to 14 take many whatever their last digit: 12 gives many,
    // 22 few, 21 one. Zero falls through to many.
    const QString& word = tens >= 11 && tens <= 14 ? many : units == 1 ? one : units >= 2 && units <= 4 ? few : many;
    return QStringLiteral("%1 %2").arg(n).arg(word);
}

} // namespace Loans
