#pragma once
// Long work (reminders, labels, a workbook, a restore, a schema move, the
// import) tells how far it got and learns that it is to stop through a
// Progress: a few atomics, read by whoever watches (a window's bar, a line
// on the terminal) from another thread, and a stop flag set by "Отмена" or
// Ctrl+C. The work knows nothing of who watches.
//
// The work checks the flag often (check(): at least every few tenths of a
// second) and, when it is set, throws Stopped: whatever it made is undone as
// the exception passes (a file written under a temporary name is removed, a
// transaction rolled back), so a stopped work leaves nothing behind.
#include <QString>
#include <atomic>
#include <exception>
#include <mutex>

struct sqlite3;

namespace Work {

// The work was stopped when asked, before its end.
class Stopped : public std::exception {
public:
    const char* what() const noexcept override { return "stopped"; }
};

class Progress {
public:
    // A stage of the work: what is done ("Запись напоминаний в файл PDF"),
    // how many steps it has (0: how far cannot be told) and what a step
    // counts, in the form read after a number ("читателей", "листов", "МБ").
    void begin(const QString& what, qint64 steps, const QString& counting = QString());
    void setDone(qint64 done) { done_.store(done, std::memory_order_relaxed); }
    void advance(qint64 steps = 1) { done_.fetch_add(steps, std::memory_order_relaxed); }

    // Asks the work to stop. Safe from a signal handler.
    void stop() noexcept { stop_.store(true, std::memory_order_relaxed); }
    bool stopping() const noexcept { return stop_.load(std::memory_order_relaxed); }
    // Throws Stopped when the work is to stop.
    void check() const
    {
        if (stopping()) throw Stopped();
    }
    // For work that takes a plain flag (Backup::Pace).
    const std::atomic<bool>* stopFlag() const { return &stop_; }

    // The work's last step, which it no longer stops (a commit, a rename,
    // the end of a print run): whoever watches waits for its end.
    void noLongerStoppable() noexcept { final_.store(true, std::memory_order_relaxed); }
    bool stoppable() const noexcept { return !final_.load(std::memory_order_relaxed); }

    // What the watcher shows.
    struct Seen {
        QString what;
        QString counting;
        qint64 done = 0;
        qint64 steps = 0;
    };
    Seen seen() const;

private:
    std::atomic<bool> stop_{false};
    std::atomic<bool> final_{false};
    std::atomic<qint64> done_{0};
    std::atomic<qint64> steps_{0};
    mutable std::mutex mutex_;  // over the texts
    QString what_, counting_;
};

// A stage's progress, or none: the helpers below do nothing without one.
inline void check(const Progress* p)
{
    if (p) p->check();
}
inline void advance(Progress* p, qint64 steps = 1)
{
    if (p) p->advance(steps);
}
inline void begin(Progress* p, const QString& what, qint64 steps, const QString& counting = QString())
{
    if (p) p->begin(what, steps, counting);
}
inline void noLongerStoppable(Progress* p)
{
    if (p) p->noLongerStoppable();
}

// While it lives, a statement of the engine db is broken off (its call
// fails with SQLITE_INTERRUPT) soon after progress is told to stop.
class StopsStatements {
public:
    StopsStatements(sqlite3* db, const Progress* progress);
    ~StopsStatements();
    StopsStatements(const StopsStatements&) = delete;
    StopsStatements& operator=(const StopsStatements&) = delete;

private:
    sqlite3* db_;
};

} // namespace Work
