#pragma once
// The data module: the one connection of the program and the operations that
// every window shares (the prefix search and the numbering rule).
#include "Connection.h"

#include <QObject>
#include <memory>

class Query;
class TableImages;

class TDM : public QObject {
    Q_OBJECT
public:
    // Opens the database in folder (see Connection); throws AppError.
    explicit TDM(const QString& folder, QObject* parent = nullptr);
    // Opens the database on a server (see Connection); throws AppError.
    explicit TDM(const ServerAddress& server, QObject* parent = nullptr);
    ~TDM() override;

    Connection* ADOConnection1;

    // The per-user folder used when none is given: <AppDataLocation>/Baza.
    static QString defaultFolder();

private:
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<TableImages> images_;  // of connection_, which outlives them
};

extern TDM* DM;

namespace Data {

// The prefix search every search box runs: the rows of table whose column,
// upper-cased, begins with the trimmed, upper-cased typed text. The text is
// bound as a parameter (an apostrophe is data; % and _ stay wildcards); the
// query's statement is replaced by the search and its rows by the rows found
// (Query::Search). An empty box lists every row.
void prefixSearch(Query& query, const QString& table, const QString& column,
                  const QString& typed);
// Its pattern: the typed text trimmed and upper-cased, then one %.
QString prefixPattern(const QString& typed);

// The numbering rule: max(num)+1 over the table, 0 on an empty table, as a
// 64-bit number. Runs
// "select max(num)+1 from <table>" on the given scratch query.
qlonglong nextRecordNumber(Query& scratch, const QString& table);

// Adds a numbered row: runs the insert with its first parameter bound to the
// table's next record number, read on scratch in the same write transaction
// as the insert, so that desks adding at once never draw the same number.
// The other parameters are bound by the caller. Returns the number written.
qlonglong insertNumbered(Query& insert, Query& scratch, const QString& table);

} // namespace Data
