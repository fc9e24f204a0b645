#pragma once
// The tables of a database against the program's six (Schema.h), on either
// engine: the first table or column missing, extra, misplaced or of another
// type, and on the server the program's functions, checks and version mark,
// refuse the database with a message naming it. A database of a version
// newer than the program's is refused; one of version 2 must also hold the
// events table and the triggers that write it, one of version 3 also the
// stocktaking tables, one of version 5 also the holds with the triggers that
// log their changes, one of version 6 also the readers' PINs. Reads only: a database that
// is refused stays exactly as it was.
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

class Connection;
class ServerLink;

namespace SchemaCheck {

// The file of the connection; returns its schema version (1 for a file of
// the six tables without a version of its own). Throws AppError.
int file(const Connection& conn);

// A table's columns as the server lists them, name and type, in order.
using Columns = QList<QPair<QString, QString>>;
// The server's tables (and views) in the link's schema, by name.
QHash<QString, Columns> serverTables(ServerLink& link);
// The server's database, whose tables serverTables() gave; returns its
// schema version. Throws AppError.
int server(ServerLink& link, const QHash<QString, Columns>& tables);

} // namespace SchemaCheck
