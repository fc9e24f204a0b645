#pragma once
// The lists of loans the circulation windows show, served from the table
// images (TableImages.h) where a statement was read at every showing: the
// loans in one state ("Долг" and "Сдано" of Return books, the loans on loan
// of Issue books and of the Debtors), and the loans on loan joined to their
// book and reader (the report on issues as it opens). Every loan ("Все" of
// Return books) is the image's own list of every row (ImagePlan.h). Any
// other statement, or one asked inside a transaction or before its tables'
// images are ready, is left to the engine.
//
// A list holds no rows: for each of its rows, the image row of every table
// it reads, in the order the statement gives them on the file (the loans as
// they lie; of a loan, its books, then its readers, each as they lie). What
// is found in the rows of a whole read of a table (the loans in a state, the
// books by inventory number) is kept for every image laid over that read:
// after a loan is issued or returned a list costs a walk over the loans'
// row numbers, not a look at every loan. Lists of the same images share
// their rows. A row written through a list (a return posted, a row typed
// into a report's grid, a row added or deleted there) is kept beside it; the
// other rows are still shown from the images.
#include "QueryStatement.h"
#include "Schema.h"

#include <QList>
#include <QVariant>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class Connection;
class TableImage;

class LoanList {
public:
    // The list the statement asks for on conn, served from the images
    // ready now; null where they cannot serve it.
    static std::unique_ptr<LoanList> serve(Connection* conn, const QueryStatement& statement,
                                           const ResultShape& shape);

    // The number the next loan gets by the numbering rule, max(num)+1 over
    // the loans (0 when none has a number), from the loans' image; none
    // where the image cannot tell it now (the engine is asked then).
    static std::optional<qlonglong> nextNumber(Connection* conn);

    // How a list the images serve gives its rows on the engine, for reading
    // it a page at a time while they are being made (QueryRows.h): by the
    // loans' rowid, then by the rowid of each table joined to them in the
    // order "from" names them (the places of those tables among the shape's,
    // the loans first). None where the images cannot serve the statement,
    // or it lists every loan (ImagePlan.h answers that).
    static std::optional<std::vector<int>> order(const QueryStatement& statement, const ResultShape& shape);

    int count() const { return int(rows_->front().size()); }
    QVariant value(int row, int field) const;
    qint64 rowid(int row, int table) const;

    // Writing through the list: the rows written are kept beside it.
    void setRowid(int row, int table, qint64 id);
    void replaceRow(int row, const QList<QVariant>& values);
    void removeRow(int row);
    void appendBlank();  // a row of nulls at the end, its rowids 0

    // The image rows of each table of the shape, row by row.
    using Rows = std::vector<std::vector<int>>;

    // How many times the loans of a whole read were looked at one by one,
    // and joined to the books and readers.
    static int loanPasses();
    static int readsJoined();

private:
    LoanList() = default;
    struct Own {
        QList<QVariant> values;
        std::vector<qint64> rowids;  // per table
    };
    Own& own(int row);  // the row kept beside the list, made from the images at first
    Rows& ownRows();    // the rows, the list's own from now on

    std::vector<std::shared_ptr<const TableImage>> images_;  // per table of the shape
    std::vector<std::pair<int, int>> fields_;               // per field: table, column
    std::shared_ptr<const Rows> rows_;
    std::shared_ptr<Rows> ownRows_;  // the rows once a row is added or deleted: the list's own
    std::map<int, Own> own_;  // by row
};

// The lists of loans found ahead. The statements given are read once, on
// the connection's thread; from then on, whenever the background
// (ImageBuilder.h) has made an image of the loans, or of a table joined to
// them, it finds in the images it made, in its own thread and before it
// hands the image over, what the lists look for there: the loans of each
// state and the highest number (for any list of loans, registered or not),
// the books and readers by number and the loans on loan joined to them. The
// first showing of a list once the images are taken in walks row numbers,
// not every loan; what was found is kept for every image laid over those
// reads.
class LoanListsAhead {
public:
    LoanListsAhead(Connection* conn, const QList<QStringList>& statements);
    ~LoanListsAhead();
    LoanListsAhead(const LoanListsAhead&) = delete;
    LoanListsAhead& operator=(const LoanListsAhead&) = delete;

    // Every list of the statements was found in images the background
    // made, once.
    bool done() const;

    // The background's thread, with an image of conn's table it made, before
    // it hands the image over.
    static void made(const Connection* conn, const TableDef& table, const std::shared_ptr<const TableImage>& image);

    struct Registered;

private:
    std::shared_ptr<Registered> registered_;
};
