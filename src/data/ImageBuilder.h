#pragma once
// Table images made in the background: a thread of its own, at a lower
// priority than the windows', with a connection of its own, reads the
// tables asked of it whole (the number of the log's newest entry first, in
// the same snapshot, so that what it misses is known) and hands the images
// over; the desk's connection takes them in at its next use. Asked first for
// every table, it then trims the log (ChangeLog::trim).
#include "ChangeLog.h"
#include "Schema.h"

#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class Connection;
class TableImage;

class ImageBuilder {
public:
    struct Made {
        const TableDef* table = nullptr;
        std::shared_ptr<const TableImage> image;  // null: it could not be read (asked again when needed)
        ChangeLog::Mark mark;                     // where the log stood when it was read
    };

    // Starts on a second connection to main's database, with the tables in
    // the order given.
    ImageBuilder(const Connection& main, const std::vector<const TableDef*>& tables);
    // Gives the work up and waits for the thread.
    ~ImageBuilder();
    ImageBuilder(const ImageBuilder&) = delete;
    ImageBuilder& operator=(const ImageBuilder&) = delete;

    // Reads the table whole (again); asked twice before it starts, once.
    void ask(const TableDef& table);
    std::vector<Made> take();                 // what was made since the last take
    void waitIdle();
    // The second connection could not be opened: nothing will be made.
    bool broken() const { return broken_; }

private:
    void run(const Connection& main);

    mutable std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<const TableDef*> queue_;
    const TableDef* reading_ = nullptr;
    std::vector<Made> made_;
    bool trimmed_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<bool> broken_{false};
    std::thread thread_;
};
