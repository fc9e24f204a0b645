#include "Connection.h"
#include "AppError.h"
#include "Server.h"

#include <QDateTime>
#include <QDir>
#include <sqlite3.h>

ServerLink* Connection::server() const
{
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
    if (opening_.valid()) opening_.wait();
    // (Statements still open keep the engine until they are finalized.)
    sqlite3_close_v2(db_);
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
    static std::function<void(bool)> indicator;
    return indicator;
}
} // namespace

void Connection::setWaitIndicator(std::function<void(bool)> indicator) { waitIndicator() = std::move(indicator); }

void Connection::showWaiting(bool waiting)
{
    if (waitIndicator()) waitIndicator()(waiting);
}

// The file engine asks after each refusal of a lock (count from 0): the
// first shows the wait, the last gives up.
int Connection::busyWait(void* self, int count)
{
    auto* c = static_cast<Connection*>(self);
    if (count == 0) {
        c->waitStart_ = QDateTime::currentMSecsSinceEpoch();
        if (!c->waiting_) showWaiting(true);
        c->waiting_ = true;
    }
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
