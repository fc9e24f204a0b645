/*
 * Runs several statements as one unit on the SQLite file or on the server link, whichever of conn_
 * and link_ was set at construction. begin() takes a savepoint when a transaction is already open;
 * commit() or the destructor ends what was begun. Nested guards must end in reverse order of their
 * beginning.
 */
#include "Transaction.h"
#include "AppError.h"
#include "Connection.h"
#include "Server.h"

#include <sqlite3.h>

namespace {
// Nested levels share this name, since release and rollback act on the innermost savepoint so
// named. The SQL literals below repeat it and must change with it.
const char* const Savepoint = "foliarii_write";
}

Transaction::Transaction(const Connection* conn, Lock lock)
{
    if (conn->onServer()) link_ = conn->server();
    else conn_ = conn;
    begin(lock);
}

Transaction::Transaction(ServerLink& link) : link_(&link) { begin(Lock::OnFirstWrite); }

// A nested guard gets a plain savepoint whatever lock asks for. On the server Write is an ordinary
// begin.
void Transaction::begin(Lock lock)
{
    if (link_) {
        nested_ = link_->inTransaction();
        link_->run(nested_                    ? QStringLiteral("savepoint %1").arg(QLatin1String(Savepoint))
                   : lock == Lock::Snapshot ? QStringLiteral("begin isolation level repeatable read read only")
                                            : QStringLiteral("begin"));
    } else {
        nested_ = sqlite3_get_autocommit(conn_->handle()) == 0;
        run(nested_ ? "savepoint foliarii_write" : lock == Lock::Write ? "begin immediate" : "begin");
    }
    open_ = true;
}

Transaction::~Transaction()
{
    if (!open_) return;
    try {
        // Rolling back to a savepoint leaves it in place, hence the release after it.
        if (link_) {
            link_->rollbackQuietly(nested_ ? QStringLiteral("rollback to savepoint %1; release savepoint %1")
                                                 .arg(QLatin1String(Savepoint))
                                           : QStringLiteral("rollback"));
        } else if (sqlite3_get_autocommit(conn_->handle()) == 0) {
            // (The engine itself rolls a transaction back after some
            // failures, a full disk among them: then nothing is left to do.)
            sqlite3_exec(conn_->handle(), nested_ ? "rollback to foliarii_write; release foliarii_write" : "rollback",
                         nullptr, nullptr, nullptr);
        }
    } catch (...) {
    }
}

void Transaction::commit()
{
    if (link_) {
        link_->run(nested_ ? QStringLiteral("release savepoint %1").arg(QLatin1String(Savepoint))
                           : QStringLiteral("commit"));
    } else {
        run(nested_ ? "release foliarii_write" : "commit");
    }
    // After a throw above, open_ stays true and the destructor rolls back.
    open_ = false;
}

void Transaction::run(const char* sql) const
{
    sqlite3* db = conn_->handle();
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    conn_->waitEnded();
    if (rc != SQLITE_OK) throw conn_->failure();
}
