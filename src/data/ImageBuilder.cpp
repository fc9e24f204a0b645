#include "ImageBuilder.h"
#include "AppError.h"
#include "ChangeLog.h"
#include "Connection.h"
#include "TableImage.h"
#include "Transaction.h"

#include <optional>
#include <utility>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

ImageBuilder::ImageBuilder(const Connection& main, const std::vector<const TableDef*>& tables)
    : queue_(tables.begin(), tables.end())
{
    thread_ = std::thread([this, &main] { run(main); });
}

ImageBuilder::~ImageBuilder()
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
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
    idle_.wait(lock, [&] { return (queue_.empty() && !reading_) || broken_; });
}

void ImageBuilder::run(const Connection& main)
{
    // Behind the windows: the librarian's work comes first.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 10);
    std::unique_ptr<Connection> conn;
    try {
        conn = main.second();
    } catch (const AppError&) {
        const std::lock_guard<std::mutex> lock(mutex_);
        broken_ = true;
        idle_.notify_all();
        return;
    }
    for (;;) {
        const TableDef* table = nullptr;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            reading_ = nullptr;
            if (queue_.empty()) idle_.notify_all();
            wake_.wait(lock, [&] { return stop_ || !queue_.empty() || (!trimmed_ && queue_.empty()); });
            if (stop_) return;
            if (!queue_.empty()) {
                table = reading_ = queue_.front();
                queue_.pop_front();
            }
        }
        if (!table) {
            // Every table read once: the log's old entries go.
            trimmed_ = true;
            if (!conn->readOnly()) {
                try {
                    Transaction trimming(conn.get());
                    ChangeLog::trim(conn.get());
                    trimming.commit();
                } catch (const AppError&) {
                    // (Another desk trims it another time.)
                }
            }
            continue;
        }
        Made made;
        made.table = table;
        try {
            // The log's mark before the rows: what changes after it is laid
            // over the image when it is taken in. (On the server in one
            // snapshot; the file is read in pieces, not held from other
            // desks' commits for the whole table.)
            std::optional<Transaction> snapshot;
            if (conn->onServer()) snapshot.emplace(conn.get(), Transaction::Lock::Snapshot);
            made.mark = ChangeLog::now(conn.get());
            made.image = std::make_shared<const TableImage>(conn.get(), *table, &stop_);
            if (snapshot) snapshot->commit();
        } catch (const AppError&) {
            if (stop_) return;
            made.image.reset();
        }
        const std::lock_guard<std::mutex> lock(mutex_);
        made_.push_back(std::move(made));
    }
}
