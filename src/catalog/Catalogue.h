#pragma once
// The readers' catalogue over the fund: titles found by the desk's prefix
// search on the author's surname or the title, each title being every copy
// of one author and title (Holds::titleKey), with what a reader asks of it:
// how many copies, how many on the shelf, when the nearest of those out is
// due back, how many readers wait for it. Read from the table images of the
// books and the loans (TableImages.h), kept current by the log of changed
// rows at every answer, and the holds' statement for the titles shown. It
// never reads the readers' cards and never writes.
#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <vector>

class Connection;
class TableImage;

namespace Catalog {

// Where a search looks: the author's surname, the title, or either.
enum class Field { Author, Title, Either };

// A title with its availability.
struct Title {
    qlonglong inv = 0;  // a copy's inventory number: the title's page is /kniga?inv=...
    QString author;     // "Фёдоров Иван Петрович", as the first copy names him
    QString title;
    int copies = 0;
    int onShelf = 0;    // neither on loan nor kept for a reader who asked for it
    int out = 0;        // on loan
    int kept = 0;       // on the hold shelf, kept for a reader
    QDate nearestDue;   // the earliest due date of the copies out
    int waiting = 0;    // holds waiting for the title
};

// One copy on the title's page.
struct Copy {
    qlonglong inv = 0;
    QVariant year;      // of publication; null when not entered
    enum class State { OnShelf, OnLoan, Kept } state = State::OnShelf;
    QDate due;          // on loan: the due date (the earliest of its open loans)
    QDate keptUntil;    // kept: until when
};

// One page of titles found.
struct Found {
    QList<Title> titles;
    int total = 0;  // titles found in all
    int first = 0;  // the place of titles[0] among them, from 0
};

struct TitlePage {
    Title title;
    QList<Copy> copies;  // by inventory number
};

// A first letter of the authors' surnames and how many titles it leads to.
struct Letter {
    QString letter;
    int titles = 0;
};

class Catalogue {
public:
    // conn has its table images attached (TableImages). Throws AppError.
    explicit Catalogue(Connection* conn);
    ~Catalogue();
    Catalogue(const Catalogue&) = delete;
    Catalogue& operator=(const Catalogue&) = delete;

    static constexpr int PageSize = 20;
    // How many searches' titles are kept for the next reader asking the same.
    static constexpr size_t SearchesKept = 64;

    // The titles having a copy whose field begins with the typed text, as
    // the desk's search boxes find it (Data::prefixPattern), ordered by
    // author and title; the page from first. An empty text finds nothing.
    Found search(const QString& typed, Field field, int first = 0);
    // The title of the copy with inventory number inv; none when the fund
    // has no such copy.
    std::optional<TitlePage> title(qlonglong inv);
    // The first letters of the authors' surnames, in order.
    QList<Letter> letters();

    // Reads the images now (at start-up: the first reader waits for nothing).
    void warmUp();

private:
    struct Books;
    struct Loans;
    std::shared_ptr<const Books> books();
    std::shared_ptr<const Loans> loans();
    void fillAvailability(const Books& books, const Loans& loans, const std::vector<int>& ids, QList<Title>& titles,
                          QList<QList<Copy>>* copies);

    // What is found once per whole read of a table: an image laid over the
    // same read costs only its rows laid over.
    struct BooksWhole;
    struct LoansWhole;

    // The titles a search found, in order (title, first row found): the
    // searches asked last of the same image of the books, newest first. Many
    // readers type the same first letters; a change of the books starts the
    // list anew, and the availability is read at every answer.
    struct Searched {
        QString pattern;
        Field field;
        std::shared_ptr<const std::vector<std::pair<int, int>>> titles;
    };
    std::shared_ptr<const std::vector<std::pair<int, int>>> titlesFound(const std::shared_ptr<const Books>& books,
                                                                        const QString& pattern, Field field);
    std::vector<Searched> searched_;
    std::weak_ptr<const Books> searchedIn_;  // (not kept alive by the searches)

    Connection* conn_;
    std::shared_ptr<const Books> books_;  // of the books' image last served
    std::shared_ptr<const Loans> loans_;
    std::shared_ptr<const BooksWhole> booksWhole_;
    std::shared_ptr<const LoansWhole> loansWhole_;
};

// A date as the pages show it: 24.12.2026.
QString dateText(const QDate& d);

} // namespace Catalog
