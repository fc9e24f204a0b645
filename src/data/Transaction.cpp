#include "Transaction.h"
#include "AppError.h"
#include "Connection.h"
#include "Server.h"

#include <sqlite3.h>

namespace {
const char* const Savepoint = "foliarii_write";
}

Transaction::Transaction(const Connection* conn, Lock lock) : conn_(conn)
{
    if (conn_->onServer()) {
        ServerLink* link = conn_->server();
        nested_ = link->inTransaction();
        link->run(nested_ ? QStringLiteral("savepoint %1").arg(QLatin1String(Savepoint)) : QStringLiteral("begin"));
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
        if (conn_->onServer()) {
            conn_->server()->rollbackQuietly(nested_ ? QStringLiteral("rollback to savepoint %1; release savepoint %1")
                                                           .arg(QLatin1String(Savepoint))
                                                     : QStringLiteral("rollback"));
        } else if (sqlite3_get_autocommit(conn_->handle()) == 0) {
            // (The engine itself rolls a transaction back after some
            // failures, a full disk among them: then nothing is left to do.)
            sqlite3_exec(conn_->handle(),
                         nested_ ? "rollback to foliarii_write; release foliarii_write" : "rollback", nullptr,
                         nullptr, nullptr);
        }
    } catch (...) {
    }
}

void Transaction::commit()
{
    if (conn_->onServer()) {
        conn_->server()->run(nested_ ? QStringLiteral("release savepoint %1").arg(QLatin1String(Savepoint))
                                     : QStringLiteral("commit"));
    } else {
        run(nested_ ? "release foliarii_write" : "commit");
    }
    open_ = false;
}

void Transaction::run(const char* sql) const
{
    sqlite3* db = conn_->handle();
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    conn_->waitEnded();
    if (rc != SQLITE_OK) throw conn_->failure();
}
