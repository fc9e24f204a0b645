#pragma once
// The library's figures for a period: loans per month and per department,
// the most borrowed books and the most active readers, the readers who
// borrowed nothing, the fund by decade of publication with its count and
// price, the share of loans returned late where the events of
// circulation tell the day of return, and the holds placed and taken.
//
// A loan belongs to the period by its issue date, kept as dd.MM.yyyy text:
// read as a calendar date (days, months and years compared as such, never
// as text). A stored issue date that is not one (another shape, a day that
// does not exist) is counted as not read, whatever the period, and takes no
// part in the other figures.
//
// Every figure is counted here, by the program's own reading of the dates,
// on either engine; the engines only bring the rows, all of them seen as
// they were at one moment. On the file the engine hands each loan and each
// return event to the count itself (functions of the program's own inside
// one pass over each table, the rows of a period picked by the program's
// reading of their date). The server first tells its issue dates with how
// many loans each has, and then sends the loans of the dates in the period
// alone (by its index of the issue date), or, for all years, every loan a
// part of the table at a time.
#include <QDate>
#include <QList>
#include <QString>
#include <cstddef>
#include <optional>

class Connection;

namespace Work {
class Progress;
}

namespace Statistics {

// The issue date a stored text stands for: exactly dd.MM.yyyy after blanks
// are cut, and a real calendar date. None otherwise.
std::optional<QDate> issueDate(const QString& stored);
std::optional<QDate> issueDate(const char* utf8, int bytes);

// When the returned loans of a period are at most this share of the loans
// of the table, the server is asked for their return events by their loan
// numbers; for more, it sends every return event, a part of the table at a
// time. (The file reads its events in one pass either way, over its index
// of the returns, and looks only at the loans of the period.)
constexpr double ShareAskedByNumber = 0.25;

// How many departments are named one by one; the rest are summed as Others.
constexpr int NamedDepartments = 15;
// How many books and readers the lists of the most borrowed hold.
constexpr int TopSize = 20;
inline const QString Others = QStringLiteral("прочие");
inline const QString NoDepartment = QStringLiteral("(цех не указан)");
inline const QString NoCard = QStringLiteral("(нет карточки читателя)");
inline const QString NoYear = QStringLiteral("год не указан");
inline const QString DateNotRead = QStringLiteral("дата не распознана");
inline const QString NoData = QStringLiteral("нет данных");

struct Count {
    QString label;
    qlonglong count = 0;
};

struct Month {
    QDate first;  // its first day
    qlonglong loans = 0;
};

struct BookFigure {
    qlonglong inv = 0;
    QString author, title;  // empty when the fund has no such book
    qlonglong loans = 0;
};

struct ReaderFigure {
    qlonglong ticket = 0;
    QString name, department;  // empty when no card has the number
    qlonglong loans = 0;
};

struct Decade {
    int from = 0;  // 1990 for the nineties; Decade::Unknown for no year
    qlonglong books = 0;
    qlonglong price = 0;
    static constexpr int Unknown = -1;
    QString label() const;  // "1990–1999", or NoYear
};

struct Figures {
    QDate from, to;

    qlonglong loans = 0;         // issued in the period
    qlonglong dateNotRead = 0;   // loans of the whole table whose issue date is not a date
    QList<Month> months;         // every month the period touches, in order, empty ones too

    // By the department of the reader's card, most loans first (then by
    // name); at most NamedDepartments, then Others when there are more.
    QList<Count> departments;

    // Most loans first; among equals the lower inventory / card number first.
    QList<BookFigure> topBooks;
    QList<ReaderFigure> topReaders;
    qlonglong readersWithLoans = 0;  // card numbers (or none) with a loan in the period

    // The cards with no loan issued in the period, by card number.
    QList<ReaderFigure> readersWithoutLoans;

    // The fund as it stands: every book row, by decade of publication (the
    // oldest first, books without a year last), their number and price.
    QList<Decade> decades;
    qlonglong books = 0;
    qlonglong price = 0;

    // Loans of the period that were returned: those whose day of return the
    // events tell (the last return not undone since), of them those returned
    // after their due date, and those returned before events were kept.
    bool eventsKept = false;
    qlonglong returnsKnown = 0;
    qlonglong returnsLate = 0;
    qlonglong returnsUnknown = 0;
    // "12,5 %" of the late among the known, or NoData when none is known.
    QString lateShare() const;

    // Holds (a library of version 5 on): those placed in the period, by the
    // day of their time placed, and those the reader took ("выдана"), by the
    // day of their last change. For all years, every hold.
    bool holdsKept = false;
    qlonglong holdsPlaced = 0;
    qlonglong holdsIssued = 0;
};

// Every figure for the period from..to, both days included; for all years
// (from and to invalid) the period runs from the first to the last issue
// date that can be read. Throws AppError when the engine fails or from is
// after to. With progress, its stages are told there, and when it is told
// to stop, Work::Stopped is thrown.
//
// On the file the program's counting functions are registered on conn
// (once): a connection of its own, as the work of a thread has
// (Connection::second()), or one with no statement open.
Figures compute(const Connection* conn, const QDate& from, const QDate& to, Work::Progress* progress = nullptr);

// The months of a period summed by year, for a period too long to show
// month by month: (year's first day, loans).
QList<Month> byYear(const QList<Month>& months);

// "январь 2024"; short: "янв 2024".
QString monthName(const QDate& first, bool shortForm = false);

} // namespace Statistics
