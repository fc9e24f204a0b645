#pragma once
// The one connection to the database: an SQLite file in the database folder.
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

class Connection {
public:
    static constexpr const char* FileName = "foliarii.sqlite";

    // Opens the database in an existing folder. A folder without a database
    // gets the six empty tables; a file that is not a database of this program
    // (not SQLite, a table missing) is an error and is left untouched.
    // Throws AppError with the engine's message.
    explicit Connection(const QString& folder);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QSqlDatabase database() const;
    sqlite3* handle() const;
    const QString& folder() const { return folder_; }
    QString filePath() const;

private:
    void registerFunctions();
    void prepareTables();
    void run(const QString& sql) const;  // a statement without a result

    QString folder_;
    QString name_;
};

// One statement on the connection's engine handle: prepare, bind by position,
// step through rows. Errors throw AppError with the engine's message.
class Statement {
public:
    Statement(const Connection* conn, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void bind(int index, const QVariant& value);  // from 0
    bool step();                                  // true while there is a row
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
    qint64 lastInsertRowid() const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};
