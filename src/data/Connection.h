#pragma once
// The one connection to the database: an SQLite file in the database folder,
// or a database on a PostgreSQL server that several desks share. Statements
// run on it through Statement (Statement.h), writes of several statements in
// a Transaction (Transaction.h).
//
// Where each concern lives:
//   Connection.cpp     what the connection holds and answers, the wait indication
//   FileOpening.cpp    opening the file: its checks, the engine's settings, the
//                      tables of a new library
//   ServerOpening.cpp  reaching the server, the tables of an empty database
//   SchemaCheck.cpp    the tables of either engine against the program's
//   FileErrors.cpp     the words of the file engine's errors
#include "Schema.h"

#include <QString>
#include <functional>
#include <future>
#include <memory>
#include <optional>

struct sqlite3;

class AppError;
class ServerLink;
class TableImages;

namespace Work {
class Progress;
}

// How a database is opened: to read and write it (the desk), or to read it
// only (the readers' catalogue): then nothing is created, moved to the
// current version or written, and the engine itself refuses every write
// (the file opened read-only, the server's session in read-only
// transactions).
enum class Access { ReadWrite, ReadOnly };

// A database on a PostgreSQL server: a connection URI or "service=NAME".
struct ServerAddress {
    QString uri;
    // Connect and check the tables while the windows are being created: the
    // first use waits for it and raises what it met.
    bool inBackground = false;
    Access access = Access::ReadWrite;
};

class Connection {
public:
    static constexpr const char* FileName = "foliarii.sqlite";
    // The mark of the program's own files and the version of their tables:
    // 1, the six tables; 2, the six tables and the events of circulation;
    // 3, those and the stocktaking; 4, those and the log of changed rows;
    // 5, those and the holds; 6, those and the readers' PINs (Schema.h).
    static constexpr int ApplicationId = Schema::ApplicationId;
    static constexpr int SchemaVersion = 6;
    // How long a statement waits for a lock held by another program.
    static constexpr int BusyWaitMs = 3000;

    // Opens the database in an existing folder. A folder without a database
    // (its new file is its owner's only: FileModes.h), or an empty file,
    // gets the six empty tables (and those of the current
    // version). Anything else must hold the six tables exactly as the program
    // creates them; a file that does not (not SQLite, another program's, a
    // table or column missing, extra or untyped, a version newer than the
    // program's) is refused with a message naming it and is left untouched.
    // A file of an older version is moved to the current version: a copy of
    // it is written beside it first (upgradeCopy()), then what each later
    // version adds, in one transaction; a failure leaves it at its version
    // and says why. A file
    // that cannot be written opens for viewing only (readOnly()), at its own
    // version. Throws AppError. With moving, the move tells its progress
    // there (the copy's megabytes, then its steps) and stops when told:
    // then the file stays at its version, no copy is left, and
    // Work::Stopped is thrown.
    // Opened for reading only (Access::ReadOnly), the file must hold a
    // library already; one of an older version is read as it is.
    explicit Connection(const QString& folder, Work::Progress* moving = nullptr, Access access = Access::ReadWrite);
    // Connects to the server. An empty database gets the tables of the
    // current version; one of an older version is moved to it in one transaction
    // (no copy: the server's backups are its administrator's); one that holds
    // anything else is refused as a file is. Read only (ServerAddress::access),
    // an empty database or one of an older version is refused. Throws AppError.
    explicit Connection(const ServerAddress& server);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // The file's engine; refused with a message on a server.
    sqlite3* handle() const;
    bool onServer() const { return onServer_; }
    // The server (once connected and checked; throws what that met), or
    // null for a file.
    ServerLink* server() const;
    // What messages call the database: the file's path or the server's name.
    QString databaseName() const;
    const QString& folder() const { return folder_; }
    QString filePath() const;

    // The version of the database's tables: SchemaVersion, or the older one
    // of a file opened for viewing only. Below 2 no events are kept, below 3
    // there is no stocktaking.
    int schemaVersion() const { return onServer_ ? SchemaVersion : schemaVersion_; }
    bool keepsEvents() const { return schemaVersion() >= 2; }
    bool keepsStocktaking() const { return schemaVersion() >= 3; }
    bool keepsChangeLog() const { return schemaVersion() >= 4; }
    bool keepsHolds() const { return schemaVersion() >= 5; }
    bool keepsPins() const { return schemaVersion() >= 6; }
    // A transaction is open on the connection (Transaction.h).
    bool inTransaction() const;

    // A second connection to the same database, for work in another thread:
    // no checks (this one made them), no wait cursor (a lock is waited for
    // quietly), the file opened for writing only where this one writes.
    // Throws AppError.
    std::unique_ptr<Connection> second() const;
    // The version of the library file in folder when opening it would move
    // it to the current version (read from the file's header, without the
    // engine); nothing for a library at the current version, a new or
    // foreign file, or one that cannot be written.
    static std::optional<int> olderVersion(const QString& folder);
    // The copy written before a file was moved to the current version, in
    // its folder ("foliarii-до-обновления-YYYY-MM-DD-HHMMSS.sqlite"); empty
    // when this start moved nothing.
    const QString& upgradeCopy() const { return upgradeCopy_; }

    // The file or its folder cannot be written: every change is refused with
    // readOnlyMessage().
    bool readOnly() const { return readOnly_; }
    QString readOnlyMessage() const;

    // The error of a failed engine call: what failed, in Russian where it can
    // be told (busy, read-only, disk full, not a database, damaged), then the
    // engine's own words.
    AppError failure() const;

    // Who shows that a statement waits for another program's lock (the wait
    // cursor): called with true when the wait begins and false when it ends.
    static void setWaitIndicator(std::function<void(bool)> indicator);
    static void showWaiting(bool waiting);  // tells the indicator, when there is one
    // A statement of the librarian's waits for a lock now (from any thread):
    // work in the background gives way meanwhile (LibraryCheck.h).
    static bool librarianWaits();
    void waitEnded() const;  // after each engine call on the file that may have waited

    // The shared images of whole tables that lists and prefix searches are
    // served from (TableImage.h). The data module makes them for its
    // connection and they attach themselves here while they live; a
    // connection without them (the import's, a second one) runs every
    // statement on the engine.
    TableImages& images() const { return *images_; }
    bool tableImagesUsed() const { return useImages_ && images_; }
    void setTableImagesUsed(bool on) { useImages_ = on; }
    void attachImages(TableImages* images) { images_ = images; }  // null: detached

private:
    // FileOpening.cpp
    void registerFunctions();
    bool isBlank() const;
    bool createTables();
    void upgrade(Work::Progress* progress);
    void copyBeforeMove(const QString& copy, Work::Progress* progress) const;
    // Connection.cpp
    static int busyWait(void* self, int count);
    // ServerOpening.cpp
    static std::unique_ptr<ServerLink> openServer(const QString& uri, Access access);
    struct Second {};
    Connection(const Connection& main, Second);

    QString folder_;
    sqlite3* db_ = nullptr;  // the file's engine
    bool readOnly_ = false;
    int schemaVersion_ = SchemaVersion;
    QString upgradeCopy_;
    bool useImages_ = true;
    TableImages* images_ = nullptr;
    bool onServer_ = false;
    QString serverUri_;
    mutable std::unique_ptr<ServerLink> server_;
    mutable std::future<std::unique_ptr<ServerLink>> opening_;  // the server while it is being reached
    mutable std::exception_ptr openFailure_;                      // and why it could not be
    mutable bool waiting_ = false;
    mutable qint64 waitStart_ = 0;
};
