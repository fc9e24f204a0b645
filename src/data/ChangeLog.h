#pragma once
// The log of changed rows (schema version 4, its table and triggers in
// Schema.h): the engine itself writes one entry for every row inserted,
// changed or deleted in the six tables, from triggers, in the transaction of
// the change. An entry names the table and the row (its rowid; on the server
// its place, which an update moves, so an update writes the old place and
// the new). Whoever writes, this program, another desk or another tool
// speaking SQL, the entry is there exactly when the change is, so a desk
// learns what changed since it last looked by reading the entries it has not
// read.
//
// On the file one writer at a time commits, so the entries come in the
// order of their numbers: a reader reads those after the last it read. On
// the server desks write at once, and a transaction that commits late may
// hold entries numbered before those another committed earlier: a reader
// also reads again the entries of every transaction that was still open
// when it last read (from the oldest such, the snapshot's xmin).
//
// A marker (an entry naming no table) says "changes before this one are not
// all here": a desk that had not read as far reads its tables whole.
// Markers are written where entries are dropped: bulk work (the import, the
// fill tool), which would double its writes for rows every desk then reads
// whole anyway, a table emptied at once on the server, and the trimming of
// old entries.
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

class Connection;

namespace ChangeLog {

// How many of the newest entries are kept. A desk further behind than that
// reads its tables whole, which costs no more than reading so many entries
// and their rows; at a library's pace (some hundreds of changes a day) it is
// months of work, and 100,000 entries take about 4 MB.
constexpr qint64 Kept = 100000;

struct Entry {
    qint64 num = 0;
    QString table;     // in lower case; empty for a marker
    qint64 row = 0;
    qint64 transaction = 0;  // the server's; 0 on the file
    bool marker() const { return table.isEmpty(); }
};

// Where a reader stands: the newest entry it has read, and on the server the
// oldest transaction still open when it read (0 on the file).
struct Mark {
    qint64 num = 0;
    qint64 openFrom = 0;
};

// Where the log stands now: its newest entry and the oldest open transaction.
Mark now(const Connection* conn);

// How the tables lie. Some changes write no entry and still move rows or
// stop the entries: a VACUUM renumbers the rows of a file, a trigger dropped
// writes no entries while it is gone; on the server VACUUM FULL and CLUSTER
// write a table anew, its rows at new places. On the file the schema's
// version, which each of those moves on, stands for every table; on the
// server each table's file (relfilenode), which a rewrite changes.
struct Layout {
    qint64 schema = 0;                // the file's
    std::map<QString, qint64> files;  // the server's, by table in lower case
    // What stands for the table (in lower case).
    qint64 of(const QString& table) const;
};
Layout layout(const Connection* conn);

// The tables (in lower case) whose changes write no entry now, their
// triggers gone; on the server none is looked for.
QStringList unlogged(const Connection* conn);

// The file's data version (PRAGMA data_version): it changes when another
// connection commits.
qint64 dataVersion(const Connection* conn);

// The entries a reader at from may not have read, in order of their numbers
// (on the server also those it may have read, of transactions then open),
// where the reader stands once it has read them, and how the tables lay,
// all as one snapshot of the database.
struct Read {
    std::vector<Entry> entries;
    Mark mark;
    Layout layout;
};
Read since(const Connection* conn, const Mark& from);

// Drops the entries older than the kept newest, leaving a marker in their
// place. Returns how many went.
qint64 trim(const Connection* conn, qint64 kept = Kept);

// Bulk work in a transaction of its own: the triggers are taken away while
// the rows go in and put back, with a marker, before it commits, all in the
// same transaction (a failure leaves the log as it was).
class BulkWrite {
public:
    explicit BulkWrite(const Connection* conn);
    void finish();  // before the commit

private:
    const Connection* conn_;
};

} // namespace ChangeLog
