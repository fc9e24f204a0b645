/*
 * Passes the state of long work between threads and lets a stop request break off a running SQLite
 * statement. The texts go under the mutex and the numbers through relaxed atomics, so a watcher
 * may briefly see a new stage's text with the old numbers.
 */
#include "Progress.h"

#include <sqlite3.h>

namespace Work {

void Progress::begin(const QString& what, qint64 steps, const QString& counting)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        what_ = what;
        counting_ = counting;
    }
    done_.store(0, std::memory_order_relaxed);
    steps_.store(steps, std::memory_order_relaxed);
}

Progress::Seen Progress::seen() const
{
    Seen s;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        s.what = what_;
        s.counting = counting_;
    }
    s.done = done_.load(std::memory_order_relaxed);
    s.steps = steps_.load(std::memory_order_relaxed);
    return s;
}

namespace {

int interrupted(void* progress) { return static_cast<const Progress*>(progress)->stopping() ? 1 : 0; }

// About a millisecond of the engine's work between two looks at the flag.
constexpr int Instructions = 20000;

} // namespace

StopsStatements::StopsStatements(sqlite3* db, const Progress* progress) : db_(progress ? db : nullptr)
{
    // A connection has one progress handler, so two of these must not overlap on one db, and
    // progress must outlive this object.
    if (db_) sqlite3_progress_handler(db_, Instructions, &interrupted, const_cast<Progress*>(progress));
}

StopsStatements::~StopsStatements()
{
    if (db_) sqlite3_progress_handler(db_, 0, nullptr, nullptr);
}

} // namespace Work
