#pragma once
// Stocktaking: the shelves checked against the inventory book. A session
// lives in the library (Schema.h, version 3) from its first scanned number
// until it is closed, across days and restarts; there is at most one open.
// Each number scanned (or typed) is answered at once: on the shelf, on loan
// (the book is here although a loan of it is open: a loan to check), not in
// the inventory book, or counted before in the session (not counted again).
// Its result lists the books neither counted nor on loan (missing), the loans
// to check and the unknown numbers. Closing a session keeps that result as it
// was found: a closed session reads the same later, whatever the fund and
// the loans have become.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class Connection;

namespace Stocktaking {

struct Session {
    qlonglong num = 0;
    QDateTime began;
    QDateTime closed;  // invalid while the session is open
    bool isOpen() const { return !closed.isValid(); }
    // "Инвентаризация № 2, начата 15.12.2026 10:30" (", закрыта ..." when closed)
    QString title() const;
};

enum class Result { OnShelf, OnLoan, NotInBook, Repeated };
// The word the scan is kept and shown with ("на полке", "на руках", "нет в
// книге", "повторно").
QString word(Result r);

// The answer to one scan.
struct Scan {
    qlonglong session = 0;  // the session it was recorded in
    qlonglong inv = 0;
    Result result = Result::OnShelf;
    QString book;     // author and title, "Пушкин А. С. «Стихи»"; empty when not in the book
    // On loan: the reader holding it and the due date.
    qlonglong ticket = 0;
    QString reader;   // "Иванов Пётр Петрович" (empty when no card has the number)
    QDate due;
    // On the shelf and kept for a reader's hold: his card, name and the day
    // it is kept until (ticket, reader); its place is the hold shelf.
    QDate keptUntil;
    // The line the window shows: "301 — на руках: Лермонтов М. Ю. «Парус»;
    // выдана Иванов Пётр Петрович (билет № 55), вернуть до 13.02.2008".
    QString text() const;
};

// How far a session has gone: the numbers counted (on the shelf or on loan),
// the unknown ones and the repeats, against the books of the inventory book.
struct Counts {
    qlonglong onShelf = 0, onLoan = 0, notInBook = 0, repeated = 0;
    qlonglong inBook = 0;  // rows of the inventory book
    qlonglong counted() const { return onShelf + onLoan; }
    void add(Result r);  // one scan more
    // "Проверено книг: 3 из 120 (на полке: 2, на руках: 1). Нет в книге: 1. Повторно: 1."
    QString text() const;
};

// The number a scanner or the keyboard typed: decimal digits, blanks about
// them aside, leading zeros read away ("00301 " is 301). Anything else, an
// empty text and a number past the engine's integers are refused with a
// message (AppError).
qlonglong number(const QString& typed);

// The open session, if there is one. Throws AppError.
std::optional<Session> openSession(const Connection* conn);
// Every session, the newest first.
QList<Session> sessions(const Connection* conn);

// Answers and records one scan in the open session, which it starts when
// there is none. Bad input is refused before anything is written (AppError);
// so is a library opened for viewing only or one without stocktaking.
Scan scan(const Connection* conn, const QString& typed);

// Read from the library: what every desk scanned into the session.
Counts counts(const Connection* conn, qlonglong session);

// Closes the open session, keeping its missing books as they are now.
// AppError when there is none open.
Session close(const Connection* conn);

// The session's result as three statements for a query object, each taking
// the session's number as its one parameter (:num), in order of inventory
// number:
// - the missing books: inv_nomer, fam_avtor, nazvanie (while the session is
//   open, the books now neither counted nor on loan; once closed, those it
//   found);
// - the loans to check: inv_num, fam_avtor, nazvanie, num_chit_b, chitatel
//   (the reader's full name), data_vozvr, vremia (when it was scanned), as
//   they were at the scan;
// - the unknown numbers: inv_num, vremia (the first scan), skanov (how many times).
QStringList missingStatement(bool open);
QStringList loansToCheckStatement();
QStringList unknownStatement();

// The last scans of a session, the newest first: nomer, inv_num, vremia,
// rezultat, fam_avtor, nazvanie, and for a loan to check num_chit_b, chitatel
// and data_vozvr. :num the session; at most
// limit rows.
QStringList lastScansStatement(int limit);

} // namespace Stocktaking
