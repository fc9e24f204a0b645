#pragma once
// What start-up asks of the library file while the windows are being made,
// so that the first window is not held up: the engine's quick check of the
// file and, when it is whole, the copy of the day (DailyCopies.h). Both run
// on an engine of their own, opened read-only, in a thread of their own at a
// lower priority than the windows'.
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

    std::function<void(const Outcome&)> done_;
    std::unique_ptr<QObject> receiver_;  // where done is delivered
    std::atomic<bool> stop_{false};
    std::mutex engineMutex_;
    sqlite3* engine_ = nullptr;  // while the thread has it open
    Outcome outcome_;
    std::thread thread_;
};
