#include "ImageBuilder.h"
#include "AppError.h"
#include "ChangeLog.h"
#include "Connection.h"
#include "LoanLists.h"
#include "Server.h"
#include "TableImage.h"
#include "Transaction.h"

#include <algorithm>
#include <optional>
#include <sqlite3.h>
#include <utility>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

std::atomic<bool> ImageBuilder::holdReads{false};

ImageBuilder::ImageBuilder(const Connection& main, const std::vector<const TableDef*>& tables)
    : ImageBuilder(main, tables, Trimming())
{
}

ImageBuilder::ImageBuilder(const Connection& main, const std::vector<const TableDef*>& tables, Trimming trimming)
    : main_(main), trimming_(trimming)
{
    background_.queue.assign(tables.begin(), tables.end());
    now_.now = true;
    background_.thread = std::thread([this] { run(background_); });
}

ImageBuilder::~ImageBuilder() { stop(); }

void ImageBuilder::stop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        // The statement under way ends now; one a thread begins after this
        // sees stop_ first. (A connection is interrupted only while its
        // thread holds it open.)
        for (Lane* lane : {&background_, &now_}) {
            lane->giveUp = true;
            if (!lane->conn) continue;
            if (lane->conn->onServer()) lane->conn->server()->cancel();
            else sqlite3_interrupt(lane->conn->handle());
        }
    }
    wake_.notify_all();
    for (Lane* lane : {&background_, &now_})
        if (lane->thread.joinable()) lane->thread.join();
}

ImageBuilder::Work ImageBuilder::working() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return background_.work != Work::Nothing ? background_.work : now_.work;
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

bool ImageBuilder::queued(const TableDef* table) const
{
    for (const Lane* lane : {&background_, &now_})
        if (std::find(lane->queue.begin(), lane->queue.end(), table) != lane->queue.end()) return true;
    return false;
}

void ImageBuilder::ask(const TableDef& table, bool now)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return;
        if (!now) {
            if (queued(&table)) return;
            background_.queue.push_back(&table);
        } else {
            if (now_.reading == &table || std::find(now_.queue.begin(), now_.queue.end(), &table) != now_.queue.end())
                return;
            // Taken from the background, which gives up a read of it under way.
            auto& q = background_.queue;
            q.erase(std::remove(q.begin(), q.end(), &table), q.end());
            if (background_.reading == &table) background_.giveUp = true;
            now_.queue.push_back(&table);
            // Started from the window's thread: at its priority.
            if (!now_.thread.joinable()) now_.thread = std::thread([this] { run(now_); });
        }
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
    idle_.wait(lock, [&] {
        return (background_.queue.empty() && !background_.reading && now_.queue.empty() && !now_.reading) || broken_
               || stop_;
    });
}

// A lock another program holds is waited for as long as the desk waits for
// one, unless the work is given up meanwhile.
int ImageBuilder::busyWait(void* lane, int count)
{
    auto* l = static_cast<Lane*>(lane);
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    if (count == 0) l->waitStart = now;
    if (l->giveUp) {
        l->waitGivenUp = true;
        return 0;
    }
    if (now - l->waitStart >= Connection::BusyWaitMs) return 0;
    sqlite3_sleep(20);
    return 1;
}

void ImageBuilder::gaveUpOn(Lane& lane, Work work, const AppError& failure)
{
    const Connection* conn = lane.conn;
    const bool byEngine = lane.waitGivenUp
                          || (conn->onServer() ? conn->server()->lastCancelled()
                                               : failure.message() == QLatin1String(sqlite3_errstr(SQLITE_INTERRUPT)));
    const std::lock_guard<std::mutex> lock(mutex_);
    gaveUp_ = work;
    interrupted_ = byEngine;
}

void ImageBuilder::run(Lane& lane)
{
    // Behind the windows: the librarian's work comes first. (What a window
    // waits for is read at the windows' own priority.)
    if (!lane.now) setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
    std::unique_ptr<Connection> conn;
    try {
        conn = main_.second();
        if (!conn->onServer()) sqlite3_busy_handler(conn->handle(), busyWait, &lane);
    } catch (const AppError&) {
        const std::lock_guard<std::mutex> lock(mutex_);
        broken_ = true;
        idle_.notify_all();
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        lane.conn = conn.get();
    }
    // The background trims the log once every table asked first is read,
    // then at every interval.
    auto nextTrim = lane.now ? std::chrono::steady_clock::time_point::max() : std::chrono::steady_clock::now();
    for (;;) {
        const TableDef* table = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            lane.reading = nullptr;
            lane.work = Work::Nothing;
            idle_.notify_all();
            wake_.wait_until(lock, nextTrim, [&] { return stop_ || !lane.queue.empty(); });
            if (stop_) break;
            if (holdReads && !lane.queue.empty()) {
                wake_.wait_for(lock, std::chrono::milliseconds(5));
                continue;
            }
            if (!lane.queue.empty()) {
                table = lane.reading = lane.queue.front();
                lane.queue.pop_front();
                lane.work = Work::Reading;
                lane.giveUp = false;
                lane.waitGivenUp = false;
            } else {
                lane.work = Work::Trimming;
            }
        }
        if (table) {
            read(lane, table);
        } else {
            trim(lane);
            nextTrim = std::chrono::steady_clock::now() + trimming_.every;
        }
        if (stop_) break;
    }
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        lane.conn = nullptr;
        lane.reading = nullptr;
        lane.work = Work::Nothing;
        idle_.notify_all();
    }
}

void ImageBuilder::read(Lane& lane, const TableDef* table)
{
    Connection* conn = lane.conn;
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
        made.image = std::make_shared<const TableImage>(conn, *table, &lane.giveUp);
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
            ask(*table, lane.now);
            return;
        }
    } catch (const AppError& e) {
        if (stop_) {
            gaveUpOn(lane, Work::Reading, e);
            return;
        }
        if (lane.giveUp) return;  // taken up by the other lane
        made.image.reset();
    }
    // What the lists of loans look for in it, found before it is handed
    // over: the windows' first showing once it is taken in finds it there.
    if (made.image) LoanListsAhead::made(&main_, *table, made.image);
    const std::lock_guard<std::mutex> lock(mutex_);
    made_.push_back(std::move(made));
}

void ImageBuilder::trim(Lane& lane)
{
    Connection* conn = lane.conn;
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
        if (stop_) gaveUpOn(lane, Work::Trimming, e);
        // (Otherwise another desk trims it, or this one the next time.)
    }
}
