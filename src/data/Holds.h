#pragma once
// Holds: a reader's request for a title whose copies are out. A title is
// every copy of the fund with the same author (surname, first name,
// patronymic) and title, compared as the searches compare (letter case and
// ё/е folded, blanks at the ends dropped). A title's queue is first come,
// first served. A hold is in one state (Schema.h, version 5): waiting
// ("ждёт"), a copy kept for the reader until a day ("отложена"), taken by
// the reader ("выдана"), cancelled with who or why ("снята"), or not taken
// in time ("истекла"), its copy then going to the next in the queue.
//
// The desk's windows and the readers' catalogue place and check holds only
// here. Every write takes the file's write lock, on the server the
// program's own lock of the holds, so that two desks at once get distinct
// places without gaps and a copy is never kept for two readers (the engine
// refuses that too: Schema.h). Refusals are AppError with the words the
// librarian reads.
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

class Connection;

namespace Holds {

// The group "holds" of the settings file (DailyCopies::settingsFile()):
// "limit", the open holds a reader may have (default 5); "days", how many
// days a copy is kept (default 5). A missing or unreadable number is the
// default.
struct Settings {
    int limit = 5;
    int keepDays = 5;
};
Settings settings();

// The key every copy of a title shares: the four texts folded and trimmed.
QString titleKey(const QString& surname, const QString& name, const QString& patronymic, const QString& title);

// A title as a book names it.
struct Title {
    QString surname, name, patronymic, title;
    QString key() const { return titleKey(surname, name, patronymic, title); }
    // "Пушкин А. С. «Стихи»"
    QString text() const;
};
// The title of the book with inventory number inv; AppError when the fund
// has no such book.
Title titleOf(const Connection* conn, qlonglong inv);

// A reader as a card names him.
struct Reader {
    qlonglong ticket = 0;
    QString surname, name, patronymic, department;
    QString fullName() const;  // "Иванов Пётр Петрович"
    // "Иванов Пётр Петрович, билет № 55, отдел «Цех 3»"
    QString text() const;
};
// The reader with card number ticket; AppError when no card has it.
Reader readerOf(const Connection* conn, qlonglong ticket);

// The card number a scanner or the keyboard typed: digits, blanks about
// them aside. AppError for anything else.
qlonglong ticketNumber(const QString& typed);

// A hold placed.
struct Placed {
    qlonglong num = 0;
    int place = 0;        // among the title's waiting holds, from 1; 0 when a copy was kept at once
    int copies = 0;       // of the title in the fund
    int out = 0;          // of them on loan
    qlonglong kept = 0;   // the copy on the shelf kept for the reader at once, or 0
    QDate until;          // and until when
    Title title;
    Reader reader;
    // What the window says: the place in the queue and the copies, or the
    // copy to take off the shelf.
    QString text() const;
};
// Places a hold for the reader with card number ticket on the title of the
// book inv. Refused: no card has the number; the reader waits for the title
// already, has a copy kept or on loan; he has the limit of open holds
// (Settings). A copy of the title neither on loan nor kept for anyone is
// kept for him at once, until today + the days kept.
Placed place(Connection* conn, qlonglong ticket, qlonglong inv, const QDate& today);

// A copy kept, as the slip of the hold shelf shows it.
struct Kept {
    qlonglong hold = 0;
    qlonglong inv = 0;
    QDate until;
    Title title;
    Reader reader;
};

// At a return: the first reader in the queue of the copy's title, and how
// many wait; nothing when nobody waits.
struct Waiting {
    qlonglong hold = 0;
    Reader reader;
    Title title;
    int waiting = 0;
    // "Книгу Пушкин А. С. «Стихи» ждёт Иванов Пётр Петрович, билет № 55, отдел «Цех 3»."
    QString text() const;
};
std::optional<Waiting> waitingFor(const Connection* conn, qlonglong inv);
// Keeps the copy inv for the hold (which must still wait, the copy kept for
// nobody), until today + the days kept.
Kept keep(const Connection* conn, qlonglong hold, qlonglong inv, const QDate& today);

// At an issue: the hold the copy inv is kept for, when it is another
// reader's than ticket.
std::optional<Kept> keptForAnother(const Connection* conn, qlonglong inv, qlonglong ticket);
// The loan of copy inv to the reader ticket, inside the loan's own
// transaction (the caller's; a rollback of the loan undoes this too): the
// reader's open hold on the title becomes "выдана" with this copy (a copy
// kept for him under another number goes to the next in the queue); a copy
// kept for another reader gives that reader's hold back its place in the
// queue ("ждёт"). Returns the hold issued, if any.
std::optional<qlonglong> markIssued(const Connection* conn, qlonglong inv, qlonglong ticket, const QDate& today);

// At a renewal of a loan of copy inv: refused (AppError naming how many
// wait) while anyone waits for its title.
void checkRenewal(const Connection* conn, qlonglong inv);
// How many wait for the title of copy inv.
int waitingCount(const Connection* conn, qlonglong inv);

// Who cancels, kept with the hold.
enum class Reason { Reader, Librarian, ReaderLeft };
QString word(Reason r);  // "по просьбе читателя", "библиотекарем", "читатель выбыл"
// Cancels an open hold ("ждёт" or "отложена"); a copy kept for it goes to
// the next in the queue, whom the result names.
std::optional<Kept> cancel(const Connection* conn, qlonglong hold, Reason reason, const QDate& today);
// The open holds of a reader (for the deletion of his card), and their
// cancellation ("читатель выбыл"), each copy kept going on. Returns how many.
int openHoldsOf(const Connection* conn, qlonglong ticket);
int cancelAllOf(const Connection* conn, qlonglong ticket, const QDate& today);
// A card deleted: once no card has its number, the reader's open holds are
// cancelled (cancelAllOf). Run in the deletion's transaction. Returns how many.
int cardDeleted(const Connection* conn, qlonglong ticket, const QDate& today);

// Holds kept past their day (data_do before today) become "истекла", each
// copy going to the next in its queue. Returns how many expired.
int expire(const Connection* conn, const QDate& today);
// The same once a day: at the first start of the day on this desk (the
// settings keep the day of the last run). Returns how many expired.
int expireOncePerDay(const Connection* conn, const QDate& today);
// How many holds expired after the moment given, and the moment the
// holds' list was last opened on this desk (the settings keep it); marking
// it opened now.
int expiredSince(const Connection* conn, const QDateTime& since);
QDateTime listLastOpened();
void markListOpened(const QDateTime& now);

// The copies kept, for the notices: one per reader whose book is on the
// shelf, by department, surname and card.
QList<QList<Kept>> keptByReader(const Connection* conn);

// The statement of the holds' list: every hold in the states given (all
// when empty), the newest first, with the reader's name; with a search, only
// those whose reader's surname (byReader) or title begins with the folded
// pattern (its one parameter :pattern).
QStringList listStatement(const QStringList& states, bool search, bool byReader);

} // namespace Holds
