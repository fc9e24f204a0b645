#include "LibraryCheck.h"
#include "AppError.h"
#include "Connection.h"
#include "Recovery.h"
#include "TemporaryFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <chrono>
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

// The engine's wait for a lock another program holds: as long as the
// librarian's, and not at all once stopped.
int LibraryCheck::busy(void* self, int count)
{
    auto* c = static_cast<LibraryCheck*>(self);
    constexpr int Step = 20;
    if (c->stop_ || count * Step >= Connection::BusyWaitMs) return 0;
    sqlite3_sleep(Step);
    return 1;
}

// Between steps of the check: broken off when stopped or when the librarian waits.
int LibraryCheck::progress(void* self)
{
    auto* c = static_cast<LibraryCheck*>(self);
    if (c->stop_) return 1;
    if (!Connection::librarianWaits()) return 0;
    c->gaveWay_ = true;
    return 1;
}

void LibraryCheck::giveWay() const
{
    while (!stop_ && Connection::librarianWaits()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void LibraryCheck::run(const QString& file, const std::optional<DailyCopies::Settings>& copies, const QDate& today)
{
    // Behind the windows: the librarian's work comes first.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);

    // What a program killed while it wrote left behind: in the database
    // folder (the copy before a schema move, a restore), the copies folder
    // and the folder the workbooks are saved to (SpreadsheetExport.h).
    QStringList folders{QFileInfo(file).absolutePath()};
    if (copies) folders << copies->folder;
    folders << QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QStringList left = TemporaryFiles::sweep(folders);
    if (!left.isEmpty())
        outcome_.sweepFailure = QStringLiteral("Временные файлы прерванной записи не удалены: %1").arg(left.join(QStringLiteral("; ")));

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        if (copies) outcome_.copyFailure = QString::fromUtf8(db ? sqlite3_errmsg(db) : "out of memory");
        sqlite3_close(db);
        db = nullptr;
    } else {
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_handler(db, &LibraryCheck::busy, this);
        {
            const std::lock_guard<std::mutex> lock(engineMutex_);
            engine_ = db;
        }
        // One statement that reads the whole file: run again from the start
        // when it gave way to the librarian.
        sqlite3_progress_handler(db, 1000, &LibraryCheck::progress, this);
        do {
            giveWay();
            gaveWay_ = false;
            if (!stop_) outcome_.damage = Recovery::damage(db, false);
        } while (gaveWay_ && !stop_);
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
        // A damaged file is not copied: its copy would push a good one out.
        if (copies && !stop_ && outcome_.damage.isEmpty()) {
            try {
                outcome_.copy = DailyCopies::takeToday(db, file, *copies, today, &stop_, [this](int) { giveWay(); });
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
