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
#include <map>
#include <memory>
#include <string>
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
    // with the given rowids (sorted): those are read again, every other row
    // and search key is taken over from before.
    TableImage(const TableImage& before, const Connection* conn, const std::vector<qint64>& changed);

    const TableDef& table() const { return table_; }
    int count() const { return rows_.count(); }
    const RowStore& rows() const { return rows_; }
    qint64 rowid(int row) const { return rowids_[size_t(row)]; }

    // The rows, in natural order, whose column folded to upper case begins
    // with prefix (already folded, no wildcards): what "upper(column) like
    // 'PREFIX%'" selects. An empty prefix gives every row where the column
    // has a value.
    std::vector<int> rowsWithPrefix(int column, const QString& prefix) const;
    // The same for any pattern of like: % any run of characters, _ any one
    // character, Latin letters already in capitals.
    std::vector<int> rowsLike(int column, const QString& pattern) const;

    // What the image was taken at: the file's data version and this
    // connection's count of changes.
    qint64 dataVersion() const { return dataVersion_; }
    qint64 changes() const { return changes_; }
    qint64 events() const { return events_; }  // of the connection's change log

private:
    struct Keys {
        std::vector<std::pair<std::string, int>> sorted;  // folded key, row
        std::vector<int> withValue;                       // rows with a value, in order
    };
    const Keys& keys(int column) const;
    void takenAt(const Connection* conn);

    TableDef table_;
    RowStore rows_;
    std::vector<qint64> rowids_;
    qint64 dataVersion_ = 0;
    qint64 changes_ = 0;
    qint64 events_ = 0;
    mutable std::map<int, Keys> keys_;  // built at a column's first search
};

// The images of one connection, one per table. An image is current while
// the file's data version and the connection's change count are as they were
// when it was taken. When only this connection wrote since, and every row it
// wrote is in its change log, the image is brought up to date from those
// rows alone; otherwise the table is read again.
class TableImages {
public:
    explicit TableImages(const Connection* conn) : conn_(conn) {}
    std::shared_ptr<const TableImage> current(const TableDef& table);

    // The engine's word that this connection wrote a row of a table.
    void noteChange(const char* table, qint64 rowid);
    qint64 events() const { return events_; }
    qint64 patches() const { return patches_; }  // images brought up to date so far

private:
    const Connection* conn_;
    std::map<QString, std::shared_ptr<const TableImage>> images_;
    std::map<QString, std::vector<qint64>> log_;  // by table in lower case: rowids written
    qint64 events_ = 0;
    qint64 patches_ = 0;
};
