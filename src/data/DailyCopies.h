#pragma once
// The copies of the library the program keeps by itself: on the first start
// of a day a copy of the file, taken with the engine's backup, goes into the
// copies folder as foliarii-YYYY-MM-DD.sqlite; the newest copies of the last
// days and one a month are kept, older ones deleted. Only files of exactly
// that name are ever deleted. A library on a server keeps none (its backups
// are the administrator's).
#include <QDate>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>

struct sqlite3;

namespace DailyCopies {

// Where and how many: the group "backups" of the settings file.
struct Settings {
    QString folder;   // absolute; default: "backups" in the database folder
    int daily = 7;    // the newest copies kept ("daily")
    int monthly = 12; // and before them the newest of each month, for so many months ("monthly")
};

// The settings file: foliarii.ini in the user's configuration folder
// (~/.config/foliarii/foliarii.ini).
QString settingsFile();
// The settings for the library in databaseFolder: a relative "folder" is
// taken from the database folder; a missing or unreadable number is the
// default (at least one daily copy is kept).
Settings settingsFor(const QString& databaseFolder);

// foliarii-YYYY-MM-DD.sqlite, and the day of such a name (invalid for any
// other name).
QString nameOf(const QDate& day);
QDate dateOf(const QString& fileName);

// Of the days copies were taken on, those the rotation keeps: the daily
// newest, and before them the newest of each month, for monthly months.
QList<QDate> kept(QList<QDate> days, int daily, int monthly);

// Takes the copy of today into the copies folder (made when missing, open
// to whoever the library file is: FileModes.h) from an
// engine opened on file, unless there is one already; then deletes the
// copies the rotation does not keep. Returns the copy's path, or empty when
// today's was there. A copy that fails leaves every older copy as it was and
// throws AppError saying why; stop set gives it up without leaving a file.
// The copy is taken a few megabytes at a time; progress, when given, runs
// between the steps, when the file is not held.
QString takeToday(sqlite3* source, const QString& file, const Settings& settings, const QDate& today,
                  const std::atomic<bool>* stop = nullptr, std::function<void(int pagesLeft)> progress = {});

// Deletes the copies in the settings' folder the rotation does not keep;
// returns the names deleted.
QStringList rotate(const Settings& settings);

} // namespace DailyCopies
