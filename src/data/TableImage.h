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

private:
    struct Keys {
        std::vector<std::pair<std::string, int>> sorted;  // folded key, row
        std::vector<int> withValue;                       // rows with a value, in order
    };
    const Keys& keys(int column) const;

    TableDef table_;
    RowStore rows_;
    std::vector<qint64> rowids_;
    qint64 dataVersion_ = 0;
    qint64 changes_ = 0;
    mutable std::map<int, Keys> keys_;  // built at a column's first search
};

// The images of one connection, one per table, taken again when stale.
class TableImages {
public:
    explicit TableImages(const Connection* conn) : conn_(conn) {}
    std::shared_ptr<const TableImage> current(const TableDef& table);

private:
    const Connection* conn_;
    std::map<QString, std::shared_ptr<const TableImage>> images_;
};
