#pragma once
// A backup of the library: a consistent copy of its database file, taken with
// the engine's online backup while the program (or another one) works on it.
#include <QString>
#include <atomic>
#include <functional>

class QDateTime;

class Connection;
struct sqlite3;

namespace Backup {

// Writes the copy to file. The copy is made under a temporary name beside
// file (".<name>.XXXXXX", TemporaryFiles.h) and renamed to it only when
// complete, so a failed backup (disk full, no right to write) leaves no
// half-written file under that name and an older backup there stays as it
// was. The copy has the mode of the library file (FileModes.h). Throws
// AppError saying what failed.
void write(const Connection& conn, const QString& file);

// How a copy taken in the background goes: a few pages at a time, so that
// the file's lock is held only for a moment and the librarian's saves do not
// wait for the whole copy, and stopped when asked.
struct Pace {
    int pagesPerStep = -1;  // -1: all pages in one step
    const std::atomic<bool>* stop = nullptr;  // set: the copy is given up, no file left
    std::function<void(int pagesLeft)> progress = {};  // after each step that did not end the copy
};

// The same from an engine of its own opened on sourcePath (a read-only one
// serves). Throws AppError, also when stopped.
void write(sqlite3* source, const QString& sourcePath, const QString& file, const Pace& pace = {});

// The name offered for a backup taken today: foliarii-YYYY-MM-DD.sqlite.
QString suggestedName();

// The name of the copy written before a library is moved to a new schema
// version, at that moment: foliarii-до-обновления-YYYY-MM-DD-HHMMSS.sqlite.
QString beforeUpgradeName(const QDateTime& when);

} // namespace Backup
