#pragma once
// What start-up asks of the library file while the windows are being made,
// so that the first window is not held up: the sweep of the temporary files
// a killed program left (TemporaryFiles.h) in the database folder, the
// copies folder and the documents folder; the engine's quick check of the
// file and, when it is whole, the copy of the day (DailyCopies.h). The check
// and the copy run on an engine of their own, opened read-only, in a thread
// of their own at a lower priority than the windows'. They add no wait to
// the librarian's: while a statement of his waits for a lock
// (Connection::librarianWaits) the check is broken off, to be run again
// after, and the copy pauses between its steps; and a stop is not held up
// by a lock they wait for.
#include "DailyCopies.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

struct sqlite3;

class LibraryCheck {
public:
    struct Outcome {
        QString damage;       // what the quick check found; empty: the file is whole
        QString copy;         // the copy taken (empty: none was due, or it failed)
        QString copyFailure;  // why the copy of the day was not taken
        QString sweepFailure;  // the temporary files that could not be removed, and why
    };

    // Starts on file. Without copies no copy is taken. done runs on the
    // thread that made the check, from its event loop, once it has ended
    // (not when it was stopped).
    LibraryCheck(const QString& file, std::optional<DailyCopies::Settings> copies, const QDate& today,
                 std::function<void(const Outcome&)> done);
    // Stops and waits: no temporary file stays behind.
    ~LibraryCheck();
    LibraryCheck(const LibraryCheck&) = delete;
    LibraryCheck& operator=(const LibraryCheck&) = delete;

    // Gives the work up: the check is interrupted, a copy under way removed.
    void stop();
    // Until the thread has ended; then outcome() holds what it found.
    void wait();
    const Outcome& outcome() const { return outcome_; }

private:
    void run(const QString& file, const std::optional<DailyCopies::Settings>& copies, const QDate& today);
    void giveWay() const;  // while the librarian waits for a lock
    static int busy(void* self, int count);
    static int progress(void* self);

    std::function<void(const Outcome&)> done_;
    std::unique_ptr<QObject> receiver_;  // where done is delivered
    std::atomic<bool> stop_{false};
    bool gaveWay_ = false;  // the check was broken off for the librarian
    std::mutex engineMutex_;
    sqlite3* engine_ = nullptr;  // while the thread has it open
    Outcome outcome_;
    std::thread thread_;
};
