#include "LibraryCheck.h"
#include "AppError.h"
#include "Connection.h"
#include "Recovery.h"

#include <QFile>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

LibraryCheck::LibraryCheck(const QString& file, std::optional<DailyCopies::Settings> copies, const QDate& today,
                           std::function<void(const Outcome&)> done)
    : done_(std::move(done)), receiver_(std::make_unique<QObject>())
{
    thread_ = std::thread([this, file, copies, today] { run(file, copies, today); });
}

LibraryCheck::~LibraryCheck()
{
    stop();
    wait();
}

void LibraryCheck::stop()
{
    stop_ = true;
    const std::lock_guard<std::mutex> lock(engineMutex_);
    if (engine_) sqlite3_interrupt(engine_);
}

void LibraryCheck::wait()
{
    if (thread_.joinable()) thread_.join();
}

void LibraryCheck::run(const QString& file, const std::optional<DailyCopies::Settings>& copies, const QDate& today)
{
    // Behind the windows: the librarian's work comes first.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        if (copies) outcome_.copyFailure = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        db = nullptr;
    } else {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, Connection::BusyWaitMs);
        {
            const std::lock_guard<std::mutex> lock(engineMutex_);
            engine_ = db;
        }
        if (!stop_) outcome_.damage = Recovery::damage(db, false);
        // A damaged file is not copied: its copy would push a good one out.
        if (copies && !stop_ && outcome_.damage.isEmpty()) {
            try {
                outcome_.copy = DailyCopies::takeToday(db, file, *copies, today, &stop_);
            } catch (const AppError& e) {
                outcome_.copyFailure = e.message();
            }
        }
        {
            const std::lock_guard<std::mutex> lock(engineMutex_);
            engine_ = nullptr;
        }
        sqlite3_close(db);
    }
    if (stop_ || !done_) return;
    const Outcome o = outcome_;
    QMetaObject::invokeMethod(receiver_.get(), [this, o] { done_(o); }, Qt::QueuedConnection);
}
