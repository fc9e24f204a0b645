#pragma once
// The one connection to the database: an SQLite file in the database folder.
#include <QSqlDatabase>
#include <QString>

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
    const QString& folder() const { return folder_; }
    QString filePath() const;

private:
    void registerFunctions();
    void prepareTables();

    QString folder_;
    QString name_;
};
