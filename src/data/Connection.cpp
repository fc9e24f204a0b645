/*
 * Answers for an open connection, whether to a file or a server, makes second connections for
 * other threads, and tells the indicator when a statement waits for a lock. A server reached in
 * the background is collected by the first call of server(), which databaseName() and
 * inTransaction() go through as well. On the file, busyWait() begins a wait and waitEnded() closes
 * it, with waiting_ shared between them.
 */
#include "Connection.h"
#include "AppError.h"
#include "Server.h"

#include <QDateTime>
#include <QDir>
#include <atomic>
#include <sqlite3.h>

ServerLink* Connection::server() const
{
    // get() empties the future, so this runs once. A failure is stored and thrown again at each
    // later call, instead of a null link being returned as if this were a file.
    if (opening_.valid()) {
        try {
            server_ = opening_.get();
        } catch (...) {
            openFailure_ = std::current_exception();
        }
    }
    if (openFailure_) std::rethrow_exception(openFailure_);
    return server_.get();
}

Connection::~Connection()
{
    // wait() does not raise the failure of the opening, as get() would, and a destructor must not
    // throw.
    if (opening_.valid()) opening_.wait();
    // (Statements still open keep the engine until they are finalized.)
    sqlite3_close_v2(db_);
}

bool Connection::inTransaction() const
{
    // SQLite leaves autocommit mode for as long as a transaction begun with BEGIN is open.
    return onServer_ ? server()->inTransaction() : sqlite3_get_autocommit(handle()) == 0;
}

Connection::Connection(const Connection& main, Second)
    : folder_(main.folder_), readOnly_(main.readOnly_), schemaVersion_(main.schemaVersion_), useImages_(false),
      onServer_(main.onServer_), serverUri_(main.serverUri_)
{
    if (onServer_) {
        server_ = std::make_unique<ServerLink>(serverUri_, std::function<void(bool)>(), readOnly_);
        return;
    }
    // Without the engine's own mutex, this connection must not be used by two threads at once.
    const int flags = (readOnly_ ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_PRIVATECACHE
                      | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(filePath().toUtf8().constData(), &db_, flags, nullptr) != SQLITE_OK) {
        // The words are copied before the close frees them. The close is needed here because a
        // failed open may still leave a handle, and the destructor does not run when a constructor
        // throws.
        const QString why = QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : "out of memory");
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw AppError(why);
    }
    sqlite3_extended_result_codes(db_, 1);
    // The engine's plain timeout takes the place of busyWait(), so this connection never touches
    // the wait indicator.
    sqlite3_busy_timeout(db_, BusyWaitMs);
}

std::unique_ptr<Connection> Connection::second() const
{
    return std::unique_ptr<Connection>(new Connection(*this, Second{}));
}

QString Connection::filePath() const { return QDir(folder_).filePath(QLatin1String(FileName)); }

QString Connection::databaseName() const { return onServer_ ? server()->name() : filePath(); }

sqlite3* Connection::handle() const
{
    if (onServer_)
        throw AppError(QStringLiteral("Для базы данных на сервере это действие недоступно: его выполняет администратор "
                                      "сервера"));
    if (!db_) throw AppError(QStringLiteral("Нет соединения с базой данных"));
    return db_;
}

// ------------------------------------------------------------------ waiting

namespace {
std::function<void(bool)>& waitIndicator()
{
    // A static inside the function exists from its first use, whatever the order in which other
    // files' statics are set up.
    static std::function<void(bool)> indicator;
    return indicator;
}
} // namespace

void Connection::setWaitIndicator(std::function<void(bool)> indicator) { waitIndicator() = std::move(indicator); }

namespace {
std::atomic<bool> librarianWaiting{false};
} // namespace

bool Connection::librarianWaits() { return librarianWaiting; }

void Connection::showWaiting(bool waiting)
{
    librarianWaiting = waiting;
    if (waitIndicator()) waitIndicator()(waiting);
}

// The file engine asks after each refusal of a lock (count from 0): the
// first shows the wait, the last gives up.
int Connection::busyWait(void* self, int count)
{
    auto* c = static_cast<Connection*>(self);
    // The engine counts from 0 again for each new wait, which restarts the clock. The indicator is
    // told only if waitEnded() has not yet closed an earlier wait.
    if (count == 0) {
        c->waitStart_ = QDateTime::currentMSecsSinceEpoch();
        if (!c->waiting_) showWaiting(true);
        c->waiting_ = true;
    }
    // Returning 0 makes the engine give up with SQLITE_BUSY; 1 makes it try the lock again.
    if (QDateTime::currentMSecsSinceEpoch() - c->waitStart_ >= BusyWaitMs) return 0;
    sqlite3_sleep(20);
    return 1;
}

void Connection::waitEnded() const
{
    if (!waiting_) return;
    waiting_ = false;
    showWaiting(false);
}
