#pragma once
// A damaged library file and the way back: the engine's checks of a file, the
// copies fit to take its place, and putting one in place while the file it
// replaces is kept aside, never overwritten or deleted.
#include <QDate>
#include <QString>
#include <optional>

class QDateTime;
struct sqlite3;

namespace Work {
class Progress;
}

namespace Recovery {

// What the engine finds wrong with an SQLite file (its first words), or
// empty when the file is whole: the quick check of its pages, or, with
// thorough, the full integrity check. A file that is not SQLite at all, or
// that cannot be read (missing, busy, no right), is not called damaged here:
// its opening says what is wrong with it. A file another program holds is
// not waited for. Reads only.
// With progress, a check is broken off soon after it is told to stop
// (Work::Stopped).
QString damage(const QString& file, bool thorough = false, const Work::Progress* progress = nullptr);
// The same on an engine already opened on the file (stopped by
// sqlite3_interrupt: then empty).
QString damage(sqlite3* db, bool thorough);

// Why a file cannot take the library's place, or empty when it can: it must
// be this program's library (its mark, or the six tables without one, of a
// version the program knows) and pass the integrity check.
QString unfit(const QString& file, const Work::Progress* progress = nullptr);

// A daily copy in the copies folder, with the day it was taken.
struct Copy {
    QString path;
    QDate date;
};
// The newest daily copy in folder that can take the library's place.
std::optional<Copy> newestGood(const QString& folder);

// The name the replaced file is kept under, at that moment:
// foliarii.damaged-YYYY-MM-DD-HHMMSS.sqlite when it is damaged, else
// foliarii.replaced-YYYY-MM-DD-HHMMSS.sqlite (with -2, -3... when taken).
QString asideName(const QString& databaseFolder, const QDateTime& when, bool damaged);

// Puts a copy in place of the library of databaseFolder. The copy is checked
// first (unfit()); the current file, with its journal if one is beside it,
// is renamed aside (asideName(), "damaged" only when the full integrity
// check finds it so), then a copy of copy, written under a temporary name,
// takes its name with the mode and group of the file it replaces (a new
// library's, owner-only, when there was none: FileModes.h); the copy itself
// stays where it was. Returns the path the current file was kept under
// (empty when the folder had no library). Throws AppError with nothing
// changed. With progress: the checks, then the copy's megabytes; told to
// stop before the files are renamed, it throws Work::Stopped with nothing
// changed and no temporary file left.
QString restore(const QString& databaseFolder, const QString& copy, const QDateTime& when,
                Work::Progress* progress = nullptr);

} // namespace Recovery
