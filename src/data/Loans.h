#pragma once
// The books on loan ("Долг") seen from a reader, from a book and from the
// calendar: what a reader holds, who holds a book, whose books are late.
#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

class Connection;

namespace Loans {

// How many days a loan with due date due is late on day today: today minus
// the due date once it has passed (due yesterday: 1); null when it has not
// (due today or later) or the loan has no due date. due is a date, or a date
// as the file keeps it (yyyy-MM-dd).
QVariant daysLate(const QVariant& due, const QDate& today);

// A book on loan.
struct Book {
    qlonglong inv = 0;  // inventory number
    QString author;     // surname and initials; empty when the fund has no such book
    QString title;
    QString issued;     // the issue date as it is kept (dd.MM.yyyy)
    QDate due;
    int daysLate = 0;   // on the day asked; 0 when not late
};

// The reader a loan names by card number.
struct Reader {
    qlonglong ticket = 0;
    bool hasCard = false;  // no card has this number (deleted, never entered)
    QString surname, name, patronymic, department;
    QString fullName() const;  // "Сидорова Анна Петровна"; empty without a card
};

// The books a reader (card number) holds, by due date.
QList<Book> heldBy(const Connection* conn, qlonglong ticket);

// The readers holding a book (inventory number), one per open loan of it.
QList<Reader> holdersOf(const Connection* conn, qlonglong inv);

// A reader and the books he holds past their due date.
struct Overdue {
    Reader reader;
    QList<Book> books;  // by due date
};

// The readers with a card who hold books past due on day today, by
// department, surname, name; only the one with card number ticket when it is
// given. Late loans of a card number that no card has are left out and
// counted in withoutCard.
QList<Overdue> overdue(const Connection* conn, const QDate& today, std::optional<qlonglong> ticket = std::nullopt,
                       int* withoutCard = nullptr);

// How many books are past due on day today, how many readers with a card
// hold them, and how many of them no card's number names: what overdue()
// would list, counted by the engine without reading the list.
struct OverdueCounts {
    qlonglong books = 0, readers = 0, withoutCard = 0;
};
OverdueCounts countOverdue(const Connection* conn, const QDate& today);

// A count with its noun in the right form: plural(1, "книга", "книги", "книг")
// is "1 книга", 3 gives "3 книги", 11 and 25 "… книг".
QString plural(qlonglong n, const QString& one, const QString& few, const QString& many);

} // namespace Loans
