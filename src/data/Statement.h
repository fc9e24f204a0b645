#pragma once
// One statement on a connection's engine, the file's or the server's: prepare,
// bind by position, step through rows. Errors throw AppError in the words of
// the connection (Connection::failure, the server link's).
#include <QString>
#include <QVariant>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;

class Connection;
class ServerStatement;

class Statement {
public:
    Statement(const Connection* conn, const QString& sql);
    // Runs a statement to its end with the values bound in order (a write,
    // or a pragma whose rows are not wanted).
    static void run(const Connection* conn, const QString& sql, const QVariantList& binds = {});
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const QVariant& value);  // from 0
    bool step();                                  // true while there is a row
    void reset();                                 // ready to run again, new values bound next
    int columnCount() const;
    QString columnName(int c) const;
    // Where a result column comes from: the table and column of the schema
    // as the engine resolved them; empty for a computed column.
    QString originTable(int c) const;
    QString originColumn(int c) const;
    // True when the engine runs the statement as an aggregate (sum, max,
    // count...): its rows are not rows of a table.
    bool aggregates() const;
    QVariant value(int c) const;  // integer, real, text or null as stored
    // The same, raw: the engine's type code and its value.
    int type(int c) const;
    qint64 integer(int c) const;
    double real(int c) const;
    const char* text(int c, int* bytes) const;  // UTF-8
    int changes() const;          // rows written by the last step

private:
    const Connection* conn_;
    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    std::unique_ptr<ServerStatement> server_;  // or the statement runs on the server
};
