#pragma once
// Every row of one table as the engine gave it at one moment, shared by every
// query that lists the whole table or narrows it by a prefix search: a list of
// 100,000 books is read once, held once, and a search keystroke finds its rows
// by a binary search over the folded keys instead of a scan of the table.
//
// An image is never changed. When rows of the table change (this desk's
// write, another desk's, another tool's), the log of changed rows
// (ChangeLog.h) names them, and a new image is made of the old one's rows
// with those rows read again; a query that shows an older image keeps it, as
// a static snapshot should. The images of a connection, kept current and
// made in the background, are TableImages (TableImages.h).
#include "RowStore.h"
#include "Schema.h"

#include <QString>
#include <QStringList>
#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Connection;
class Statement;

// Appends the statement's current row, from column first on, to store: dates
// of date columns as dates, everything else as the engine gives it.
void readRow(const Statement& st, int first, const QList<ColumnType>& types, RowStore& store);

class TableImage {
public:
    // Reads every row of table, in the engine's natural order (on the
    // server the order of the rows' places), and makes the search keys of
    // its searched columns (Schema::searchedColumns). stop, when given and
    // set, gives the reading up (AppError). On the file the rows are read
    // in pieces of ReadPiece, each a read of its own where no transaction is
    // open: the image is then no snapshot, and the log's entries since a mark
    // taken before the first piece bring it up to date.
    static constexpr int ReadPiece = 20000;
    TableImage(const Connection* conn, const TableDef& table, const std::atomic<bool>* stop = nullptr);
    // The image of the same table after the rows with the given rowids
    // (sorted) changed: those are read again and laid over the rows of
    // before, which are shared, not copied, with their search keys.
    TableImage(const TableImage& before, const Connection* conn, const std::vector<qint64>& changed);

    const TableDef& table() const { return table_; }
    int count() const { return base_->count() - int(gone_.size()) + fresh_.count(); }
    // Every row, in natural order.
    std::vector<int> allRows() const;
    // The same, as every list of the whole table shares it: null where it
    // is simply 0 .. count() - 1 (the table as read whole, nothing laid
    // over it since), so that a list of every row holds no row of its own.
    std::shared_ptr<const std::vector<int>> everyRow() const;
    QVariant value(int row, int field) const;
    qint64 rowid(int row) const;
    // The same without a QVariant, for a pass over many rows: a text as its
    // UTF-8 (false for a number, a date, a null), a whole number.
    bool textOf(int row, int field, std::string_view& out) const;
    RowStore::Kind integerOf(int row, int field, qint64& out) const;
    // Appends the given fields of a row to store.
    void copyRow(RowStore& store, int row, const std::vector<int>& fields) const;

    // The rows, in natural order, whose column folded to upper case is like
    // pattern: % any run of characters, _ any one character, Latin letters
    // already in capitals. "PREFIX%" is the prefix search of every box; "%"
    // alone gives every row where the column has a value.
    std::vector<int> rowsLike(int column, const QString& pattern) const;

    // Rows read since the table was last read whole, and rows of that read
    // replaced or deleted since: when they grow large, the table is read
    // whole again.
    int layered() const { return fresh_.count() + int(gone_.size()); }
    // The same one by one: the rows of the whole read replaced or deleted
    // since (sorted), and how many rows are laid over it (image rows
    // wholeReadRows() .. wholeReadRows() + laidOver() - 1).
    const std::vector<int>& goneFromRead() const { return gone_; }
    int laidOver() const { return fresh_.count(); }

    // --- The whole read an image lays rows over (LoanLists.h keeps what it
    // found in one). Image rows 0 .. wholeReadRows() - 1 are the rows of one
    // whole read of the table: every image laid over that read shows such a
    // row with the same values while allRows() lists it, and lists no row of
    // that read that an earlier image of it left out. The rows after them
    // are rows laid over it. wholeRead() is the same for every image laid
    // over one read, and lives as long as any of them.
    std::shared_ptr<const void> wholeRead() const { return base_; }
    int wholeReadRows() const { return base_->count(); }
    // A text of the whole read's rows repeated down its column, as its
    // number in the column's list of texts (RowStore::textNumber): a pass
    // over the read compares numbers, not texts. -1 for a value not in the
    // list (a text kept in the row, a number, a null); row < wholeReadRows().
    int textNumberInRead(int row, int field) const { return base_->rows.textNumber(row, field); }
    std::string_view textInRead(int field, int number) const { return base_->rows.text(field, number); }
    int textsInRead(int field) const { return base_->rows.textCount(field); }

private:
    // Rowids in order, four bytes each where every one fits in four.
    class Rowids {
    public:
        void push_back(qint64 id) { wide_.push_back(id); }
        void pack();  // once read whole
        size_t size() const { return narrow_.empty() ? wide_.size() : narrow_.size(); }
        bool empty() const { return size() == 0; }
        qint64 operator[](size_t i) const { return narrow_.empty() ? wide_[i] : qint64(narrow_[i]); }
        qint64 back() const { return (*this)[size() - 1]; }
        int find(qint64 id) const;  // its place, or -1
        bool sorted() const;
        void reorder(const std::vector<int>& order);

    private:
        std::vector<qint64> wide_;
        std::vector<quint32> narrow_;
    };

    // Rows in rowid order with the search keys of their columns.
    struct Rows {
        RowStore rows;
        Rowids rowids;
        bool serverFold = false;  // keys folded as the server folds (Server.h)
        int count() const { return rows.count(); }
        // Appends the statement's rows (rowid first); returns how many.
        int read(Statement& st, const QList<ColumnType>& types, const std::atomic<bool>* stop = nullptr);
        void sortByRowid();

        // The folded keys of one column, each distinct key once, sorted and
        // packed end to end: a range of them, or all of them, is read in one
        // sweep of memory. A million loans' issue dates are some thousands
        // of keys; the rows of each follow one another in row.
        struct Keys {
            std::string packed;
            std::vector<quint32> end;    // where each key ends in packed
            std::vector<quint32> first;  // where each key's rows begin in row, and the end
            std::vector<int> row;        // the rows of each key, in order
            bool everyRow = false;       // every row has a value
            size_t count() const { return end.size(); }
            std::string_view key(size_t i) const
            {
                const size_t from = i ? end[i - 1] : 0;
                return std::string_view(packed).substr(from, end[i] - from);
            }
        };
        const Keys& keys(int column) const;
        std::vector<int> like(int column, const std::string& pattern) const;
        mutable std::map<int, Keys> keys_;  // built at a column's first search
    };
    // The rows of base (less gone) and fresh, base rows first, in rowid order.
    std::vector<int> merged(std::vector<int> baseRows, const std::vector<int>& freshRows) const;
    bool isGone(int baseRow) const { return std::binary_search(gone_.begin(), gone_.end(), baseRow); }

    TableDef table_;
    // Image rows 0 .. base count - 1 are rows of the last whole read, those
    // after it rows read since; a base row in gone_ is replaced or deleted.
    std::shared_ptr<const Rows> base_;
    Rows fresh_;
    std::vector<int> gone_;  // sorted
    mutable std::shared_ptr<const std::vector<int>> everyRow_;  // made at its first use
};
