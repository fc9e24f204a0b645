#include "ImageBuilder.h"
#include "AppError.h"
#include "ChangeLog.h"
#include "Connection.h"
#include "Server.h"
#include "TableImage.h"
#include "Transaction.h"

#include <optional>
#include <sqlite3.h>
#include <utility>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

ImageBuilder::ImageBuilder(const Connection& main, const std::vector<const TableDef*>& tables)
    : ImageBuilder(main, tables, Trimming())
{
}

ImageBuilder::ImageBuilder(const Connection& main, const std::vector<const TableDef*>& tables, Trimming trimming)
    : trimming_(trimming), queue_(tables.begin(), tables.end())
{
    thread_ = std::thread([this, &main] { run(main); });
}

ImageBuilder::~ImageBuilder() { stop(); }

void ImageBuilder::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        // The statement under way ends now; one the thread begins after
        // this sees stop_ first. (A connection is interrupted only while the
        // thread holds it open.)
        if (conn_) {
            if (conn_->onServer()) conn_->server()->cancel();
            else sqlite3_interrupt(conn_->handle());
        }
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

ImageBuilder::Work ImageBuilder::working() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return work_;
}

ImageBuilder::Work ImageBuilder::gaveUp() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return gaveUp_;
}

bool ImageBuilder::interrupted() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return interrupted_;
}

void ImageBuilder::ask(const TableDef& table)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const TableDef* t : queue_)
            if (t == &table) return;
        queue_.push_back(&table);
    }
    wake_.notify_all();
}

std::vector<ImageBuilder::Made> ImageBuilder::take()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(made_, {});
}

void ImageBuilder::waitIdle()
{
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [&] { return (queue_.empty() && !reading_) || broken_ || stop_; });
}

// A lock another program holds is waited for as long as the desk waits for
// one, unless the work is given up meanwhile.
int ImageBuilder::busyWait(void* self, int count)
{
    auto* b = static_cast<ImageBuilder*>(self);
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    if (count == 0) b->waitStart_ = now;
    if (b->stop_) {
        b->waitGivenUp_ = true;
        return 0;
    }
    if (now - b->waitStart_ >= Connection::BusyWaitMs) return 0;
    sqlite3_sleep(20);
    return 1;
}

void ImageBuilder::gaveUpOn(Work work, const AppError& failure, const Connection* conn)
{
    const bool byEngine = waitGivenUp_
                          || (conn->onServer() ? conn->server()->lastCancelled()
                                               : failure.message() == QLatin1String(sqlite3_errstr(SQLITE_INTERRUPT)));
    const std::lock_guard<std::mutex> lock(mutex_);
    gaveUp_ = work;
    interrupted_ = byEngine;
}

void ImageBuilder::run(const Connection& main)
{
    // Behind the windows: the librarian's work comes first.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
    std::unique_ptr<Connection> conn;
    try {
        conn = main.second();
        if (!conn->onServer()) sqlite3_busy_handler(conn->handle(), busyWait, this);
    } catch (const AppError&) {
        const std::lock_guard<std::mutex> lock(mutex_);
        broken_ = true;
        idle_.notify_all();
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        conn_ = conn.get();
    }
    // The log is trimmed once every table asked first is read, then at
    // every interval.
    auto nextTrim = std::chrono::steady_clock::now();
    for (;;) {
        const TableDef* table = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            reading_ = nullptr;
            work_ = Work::Nothing;
            if (queue_.empty()) idle_.notify_all();
            wake_.wait_until(lock, nextTrim, [&] { return stop_ || !queue_.empty(); });
            if (stop_) break;
            if (!queue_.empty()) {
                table = reading_ = queue_.front();
                queue_.pop_front();
                work_ = Work::Reading;
            } else {
                work_ = Work::Trimming;
            }
        }
        if (table) {
            read(conn.get(), table);
        } else {
            trim(conn.get());
            nextTrim = std::chrono::steady_clock::now() + trimming_.every;
        }
        if (stop_) break;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        conn_ = nullptr;
        reading_ = nullptr;
        work_ = Work::Nothing;
        idle_.notify_all();
    }
}

void ImageBuilder::read(Connection* conn, const TableDef* table)
{
    Made made;
    made.table = table;
    const QString name = table->name.toLower();
    try {
        // The log's mark before the rows: what changes after it is laid
        // over the image when it is taken in. (On the server in one
        // snapshot; the file is read in pieces, not held from other desks'
        // commits for the whole table.)
        std::optional<Transaction> snapshot;
        if (conn->onServer()) snapshot.emplace(conn, Transaction::Lock::Snapshot);
        const qint64 version = snapshot ? 0 : ChangeLog::dataVersion(conn);
        made.layout = ChangeLog::layout(conn).of(name);
        made.mark = ChangeLog::now(conn);
        made.image = std::make_shared<const TableImage>(conn, *table, &stop_);
        if (snapshot) snapshot->commit();
        else made.quiet = ChangeLog::dataVersion(conn) == version;
        if (stop_) {
            // Made, but after the end was asked: not handed over.
            const std::lock_guard<std::mutex> lock(mutex_);
            gaveUp_ = Work::Reading;
            return;
        }
        if (!snapshot && ChangeLog::layout(conn).of(name) != made.layout) {
            // The file's rows were renumbered between the pieces (a VACUUM): read again.
            ask(*table);
            return;
        }
    } catch (const AppError& e) {
        if (stop_) {
            gaveUpOn(Work::Reading, e, conn);
            return;
        }
        made.image.reset();
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    made_.push_back(std::move(made));
}

void ImageBuilder::trim(Connection* conn)
{
    if (conn->readOnly()) return;
    try {
        // The file's write lock first: one that another program holds is
        // waited for (a read lock would not be raised to it while it waits).
        Transaction trimming(conn, Transaction::Lock::Write);
        ChangeLog::trim(conn, trimming_.kept);
        if (stop_) {
            const std::lock_guard<std::mutex> lock(mutex_);
            gaveUp_ = Work::Trimming;
            return;  // (rolled back)
        }
        trimming.commit();
    } catch (const AppError& e) {
        if (stop_) gaveUpOn(Work::Trimming, e, conn);
        // (Otherwise another desk trims it, or this one the next time.)
    }
}
