#pragma once
// Every row of one table as the engine gave it at one moment, shared by every
// query that lists the whole table or narrows it by a prefix search: a list of
// 100,000 books is read once, held once, and a search keystroke finds its rows
// by a binary search over the folded keys instead of a scan of the table.
//
// An image is never changed. It is taken again when the file has changed
// since (another program's commit, or a write of this connection); a query
// that shows an older image keeps it, as a static snapshot should.
#include "RowStore.h"
#include "Schema.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Connection;
class Statement;

// A date as stored (yyyy-MM-dd), read without the general parser: opening a
// large list reads one per row. Invalid when the text is no such date.
QDate storedDate(const char* iso, int bytes);

// Appends the statement's current row, from column first on, to store: dates
// of date columns as dates, everything else as the engine gives it.
void readRow(const Statement& st, int first, const QList<ColumnType>& types, RowStore& store);

class TableImage {
public:
    // Reads every row of table, in the engine's natural order.
    TableImage(const Connection* conn, const TableDef& table);
    // The image of the same table after this connection changed the rows
    // with the given rowids (sorted): those are read again and laid over the
    // rows of before, which are shared, not copied, with their search keys.
    TableImage(const TableImage& before, const Connection* conn, const std::vector<qint64>& changed);

    const TableDef& table() const { return table_; }
    int count() const { return base_->count() - int(gone_.size()) + fresh_.count(); }
    // Every row, in natural order.
    std::vector<int> allRows() const;
    QVariant value(int row, int field) const;
    qint64 rowid(int row) const;
    // Appends the given fields of a row to store, byte for byte.
    void copyRow(RowStore& store, int row, const std::vector<int>& fields) const;

    // The rows, in natural order, whose column folded to upper case is like
    // pattern: % any run of characters, _ any one character, Latin letters
    // already in capitals. "PREFIX%" is the prefix search of every box; "%"
    // alone gives every row where the column has a value.
    std::vector<int> rowsLike(int column, const QString& pattern) const;

    // What the image was taken at: the file's data version and this
    // connection's count of changes.
    qint64 dataVersion() const { return dataVersion_; }
    qint64 changes() const { return changes_; }
    qint64 events() const { return events_; }  // of the connection's change log
    // Rows read since the table was last read whole, and rows of that read
    // replaced or deleted since: when they grow large, the table is read
    // whole again.
    int layered() const { return fresh_.count() + int(gone_.size()); }

private:
    // Rows in rowid order with the search keys of their columns.
    struct Rows {
        RowStore rows;
        std::vector<qint64> rowids;
        int count() const { return rows.count(); }
        void read(Statement& st, const QList<ColumnType>& types);

        // The folded keys of one column, sorted and packed end to end: a
        // range of them, or all of them, is read in one sweep of memory.
        struct Keys {
            std::string packed;
            std::vector<quint32> end;  // where each key ends in packed
            std::vector<int> row;      // the row of each key
            std::vector<int> withValue;  // rows with a value, in order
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
    void takenAt(const Connection* conn);

    TableDef table_;
    // Image rows 0 .. base count - 1 are rows of the last whole read, those
    // after it rows read since; a base row in gone_ is replaced or deleted.
    std::shared_ptr<const Rows> base_;
    Rows fresh_;
    std::vector<int> gone_;  // sorted
    qint64 dataVersion_ = 0;
    qint64 changes_ = 0;
    qint64 events_ = 0;
};

// The images of one connection, one per table. An image is current while
// the file's data version and the connection's change count are as they were
// when it was taken. When only this connection wrote since, and every row it
// wrote is in its change log, the image is brought up to date from those
// rows alone; otherwise the table is read again.
class TableImages {
public:
    // Attaches itself to the connection (Connection::images()) and, on the
    // file, hears the engine's word of every row it writes; detaches when
    // destroyed, before the connection is.
    explicit TableImages(Connection* conn);
    ~TableImages();
    TableImages(const TableImages&) = delete;
    TableImages& operator=(const TableImages&) = delete;
    std::shared_ptr<const TableImage> current(const TableDef& table);

    // The engine's word that this connection wrote a row of a table.
    void noteChange(const char* table, qint64 rowid);
    qint64 events() const { return events_; }
    qint64 patches() const { return patches_; }  // images brought up to date so far

private:
    Connection* conn_;
    std::map<QString, std::shared_ptr<const TableImage>> images_;
    std::map<QString, std::vector<qint64>> log_;  // by table in lower case: rowids written
    qint64 events_ = 0;
    qint64 patches_ = 0;
};
