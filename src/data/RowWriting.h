#pragma once
// Writing a row of a query's result back to its tables, the way an editable
// table model submits its rows: an added row is inserted; a changed one is
// written where its rowid and every value read from it still match, in one
// transaction over every table its fields came from, so that a row changed
// or deleted (and its rowid reused) since the list was read is never
// overwritten; a deleted one likewise. The rows must be the result's own
// (QueryRows::own).
#include <QList>
#include <QVariant>

class Connection;
class QueryRows;

namespace RowWriting {

// Inserts row with values (one per field) into the result's one table and
// keeps the rowid it was given.
void insert(const Connection* conn, QueryRows& rows, int row, const QList<QVariant>& values);
// Writes the values of row that differ from those read, and keeps the
// rowids the row has after the write (on a server a row written moves).
void update(const Connection* conn, QueryRows& rows, int row, const QList<QVariant>& values);
// Deletes row from the result's one table.
void remove(const Connection* conn, const QueryRows& rows, int row);
// Reads row again from its tables, as the engine now holds it.
void reread(const Connection* conn, QueryRows& rows, int row);

} // namespace RowWriting
