#pragma once
// Table images made in the background: a thread of its own, at a lower
// priority than the windows', with a connection of its own, reads the
// tables asked of it whole (the number of the log's newest entry first, in
// the same snapshot, so that what it misses is known) and hands the images
// over; the desk's connection takes them in at its next use. Asked first for
// every table, it then trims the log (ChangeLog::trim), and again every
// hour, so that a desk open for weeks keeps the log short too.
//
// Before an image is handed over, what the lists of loans look for in it is
// found in the same thread (LoanListsAhead, LoanLists.h).
//
// A table a window asks for now (its list shown meanwhile a page at a time,
// QueryRows.h) is taken up at once by a second thread at the windows' own
// priority, on a connection of its own, in the order asked: the background
// gives its read of that table up, and goes on with the others.
//
// At the end of the run it gives its work up at once: a statement under way
// is interrupted (sqlite3_interrupt; on the server the query is cancelled)
// and a lock another program holds is waited for no longer.
#include "ChangeLog.h"
#include "Schema.h"

#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class AppError;
class Connection;
class TableImage;

class ImageBuilder {
public:
    struct Made {
        const TableDef* table = nullptr;
        std::shared_ptr<const TableImage> image;  // null: it could not be read (asked again when needed)
        ChangeLog::Mark mark;                     // where the log stood when it was read
        qint64 layout = 0;                        // how the table lay (ChangeLog::Layout::of)
        // On the file: no other connection committed while it was read in
        // pieces (what no entry tells, it holds all the same).
        bool quiet = true;
    };

    // The trimming of the log: how many of the newest entries it keeps, and
    // how long it waits before it trims again.
    struct Trimming {
        qint64 kept = ChangeLog::Kept;
        std::chrono::milliseconds every = std::chrono::hours(1);
    };

    // Starts on a second connection to main's database, with the tables in
    // the order given.
    ImageBuilder(const Connection& main, const std::vector<const TableDef*>& tables);
    ImageBuilder(const Connection& main, const std::vector<const TableDef*>& tables, Trimming trimming);
    // stop().
    ~ImageBuilder();
    ImageBuilder(const ImageBuilder&) = delete;
    ImageBuilder& operator=(const ImageBuilder&) = delete;

    // Reads the table whole (again); asked twice before it starts, once.
    // now: a window waits for it (taken up at once, at the windows' priority).
    void ask(const TableDef& table, bool now = false);
    std::vector<Made> take();                 // what was made since the last take
    void waitIdle();
    // The second connection could not be opened: nothing will be made.
    bool broken() const { return broken_; }

    // While set, no read of a table begins (what was asked waits): the
    // tests hold the images back so that the lists meanwhile are seen.
    static std::atomic<bool> holdReads;

    // What the thread does.
    enum class Work { Nothing, Reading, Trimming };
    Work working() const;
    // Gives the work up and waits for the thread: a statement under way is
    // interrupted, a lock is waited for no longer. Afterwards gaveUp() tells
    // the work it cut short (Nothing when none was under way), and
    // interrupted() whether the engine ended a statement (or a wait for a
    // lock) for it, rather than the thread stopping between rows.
    void stop();
    Work gaveUp() const;
    bool interrupted() const;

private:
    // A thread of its own and its connection: the background's, or the one
    // that reads at once what a window waits for.
    struct Lane {
        bool now = false;
        std::deque<const TableDef*> queue;
        const TableDef* reading = nullptr;
        Work work = Work::Nothing;
        Connection* conn = nullptr;          // the thread's, while it is open
        std::atomic<bool> giveUp{false};     // the read under way: given up (stop, or taken up by the other lane)
        std::atomic<bool> waitGivenUp{false};  // a lock waited for, given up
        qint64 waitStart = 0;                // of a lock waited for
        std::thread thread;
    };
    void run(Lane& lane);
    void read(Lane& lane, const TableDef* table);
    void trim(Lane& lane);
    // The work under way ended by a failure after stop(): given up.
    void gaveUpOn(Lane& lane, Work work, const AppError& failure);
    static int busyWait(void* lane, int count);
    bool queued(const TableDef* table) const;  // (under the mutex)

    const Connection& main_;
    const Trimming trimming_;
    mutable std::mutex mutex_;
    std::condition_variable wake_, idle_;
    Lane background_, now_;
    Work gaveUp_ = Work::Nothing;
    bool interrupted_ = false;
    std::vector<Made> made_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> broken_{false};
};
