#pragma once
// The library on a PostgreSQL server, for several desks at once. The windows'
// statements, already brought to SQLite's dialect, are brought to the
// server's by serverDialect (Dialect.h): a row is named by its physical place
// on the server (ctid, kept by the program as the 64-bit number
// block << 16 | item), the fold of the searches is the program's own
// function, "IS ?" compares nulls as SQLite's does. The password is never
// the program's: libpq takes it from ~/.pgpass, the service file or the
// environment.
#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

class AppError;
struct pg_cancel;
struct pg_conn;
struct pg_result;

// The program's fold as the server's translate(): every letter of ASCII and
// code page 1251 that the program upper-cases to another single letter.
std::pair<QString, QString> serverFoldLetters();
// A text folded as the server folds it (foliarii_upper), UTF-8 in and out:
// the program's fold where it gives a single letter of code page 1251.
std::string serverFold(const char* utf8, int bytes);

class ServerLink {
public:
    // How long a statement waits for a row another desk holds.
    static constexpr int LockWaitMs = 3000;
    // How long a statement runs before the wait cursor shows.
    static constexpr int WaitCursorAfterMs = 200;

    // Connects; a refused connection throws AppError in Russian (no server,
    // no such database, password missing or wrong, no right to connect).
    // showWaiting, when given, is told (true) when a statement has waited
    // WaitCursorAfterMs for the server, and (false) when its answer came.
    // readOnly: every transaction of the session is read-only, the server
    // refusing any write (set again whenever the link is made anew).
    explicit ServerLink(const QString& uri, std::function<void(bool)> showWaiting = {}, bool readOnly = false);
    ~ServerLink();
    ServerLink(const ServerLink&) = delete;
    ServerLink& operator=(const ServerLink&) = delete;

    // What the messages call the database: "база данных NAME на сервере HOST".
    const QString& name() const { return name_; }

    // A statement prepared once per link, with its described result.
    struct Prepared {
        QString sql;
        QByteArray name;
        pg_result* described = nullptr;
        qint64 generation = 0;  // of the link it was prepared on
        ~Prepared();
    };
    // Prepares a statement of the server's dialect (or finds it prepared).
    std::shared_ptr<Prepared> prepare(const QString& serverSql);
    // Runs it with text values (a null QByteArray is an SQL null), prepared
    // again first when the link was made anew since. Throws.
    pg_result* execute(std::shared_ptr<Prepared>& p, const QList<QByteArray>& values);
    // Statements of the server's dialect without parameters or result.
    void run(const QString& serverSql);
    // A statement of the server's dialect without parameters, in one round
    // trip: its rows as texts (a null reads as an empty text).
    QList<QStringList> rows(const QString& serverSql);
    // A transaction is open on the link.
    bool inTransaction() const;
    // Asks the server to cancel the statement the link runs now (from any
    // thread): it then fails. Does nothing when none runs.
    void cancel();
    // Gives the open transaction up with serverSql; does nothing where the
    // link or the transaction is gone already, and never throws.
    void rollbackQuietly(const QString& serverSql) noexcept;

    // The refusal of a result, or of the link when there is none, in Russian.
    AppError failure(const pg_result* res);
    // The last refusal was of a statement cancelled (cancel()).
    bool lastCancelled() const { return lastCancelled_; }
    // The table and column a result column comes from, by the server's ids.
    QString tableName(unsigned oid);
    QString columnName(unsigned oid, int column);

private:
    void connectAgain();
    void setUp();
    pg_result* checked(pg_result* res);
    pg_result* awaitResult();

    pg_conn* conn_ = nullptr;
    std::mutex cancelling_;
    pg_cancel* cancel_ = nullptr;  // of the link as it is now (renewed when it is made anew)
    bool lastCancelled_ = false;
    QString name_;
    std::function<void(bool)> showWaiting_;
    bool readOnly_ = false;
    qint64 generation_ = 1;  // statements prepared on an older link are gone
    QHash<QString, std::shared_ptr<Prepared>> prepared_;
    QHash<unsigned, QString> tables_;
    QHash<QPair<unsigned, int>, QString> columns_;
    int counter_ = 0;
};

// One statement on the server, with the same verbs as on the file.
class ServerStatement {
public:
    ServerStatement(ServerLink* link, const QString& sqliteSql);
    ~ServerStatement();
    ServerStatement(const ServerStatement&) = delete;
    ServerStatement& operator=(const ServerStatement&) = delete;

    void bind(int index, const QVariant& value);
    bool step();
    void reset();
    int columnCount() const;
    QString columnName(int c) const;
    QString originTable(int c) const;
    QString originColumn(int c) const;
    QVariant value(int c) const;
    int type(int c) const;  // the file engine's type codes
    qint64 integer(int c) const;
    double real(int c) const;
    const char* text(int c, int* bytes) const;
    int changes() const { return changes_; }

private:
    ServerLink* link_;
    std::shared_ptr<ServerLink::Prepared> prepared_;
    QList<QByteArray> values_;
    pg_result* result_ = nullptr;
    int row_ = -1;
    int changes_ = 0;
};
