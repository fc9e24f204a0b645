#pragma once
// A write of several statements that lands whole or not at all. The guard
// begins a transaction on the connection (a savepoint inside one already
// open) and rolls it back when it goes out of scope uncommitted. A rollback
// that fails itself (the engine already gave the transaction up after a
// full disk, a lost server link) is dropped: the error in flight is the one
// the librarian must read.
class Connection;
class ServerLink;

class Transaction {
public:
    enum class Lock {
        // Locks are taken as the statements need them.
        OnFirstWrite,
        // The file's write lock is taken at once, before the first read, so
        // that what is read cannot change before the write (another program
        // waits meanwhile, as for any write).
        Write,
        // Reads only, every statement seeing the database as it was at the
        // first: on the file a read transaction, on the server a repeatable
        // read.
        Snapshot,
    };

    // On the connection's engine, the file or the server.
    explicit Transaction(const Connection* conn, Lock lock = Lock::OnFirstWrite);
    // On a server link not yet handed to a connection (its tables being made).
    explicit Transaction(ServerLink& link);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // Makes the writes lasting; throws AppError when the engine refuses
    // (the guard then rolls back).
    void commit();

private:
    void begin(Lock lock);
    void run(const char* sql) const;  // on the file

    const Connection* conn_ = nullptr;  // the file's, or
    ServerLink* link_ = nullptr;        // the server's
    bool nested_ = false;               // a savepoint in a transaction already open
    bool open_ = false;
};
