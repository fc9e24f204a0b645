/*
 * Keeps a folder of dated copies of the library, at most one a day, and thins out the older ones.
 * takeToday() does nothing if today's file exists; otherwise it makes the folder, has
 * Backup::write() take the copy and then calls rotate(). The file names are the only record of
 * what was copied when, so nameOf() and dateOf() must stay each other's inverse. The folder and
 * the numbers to keep come from settingsFor().
 */
#include "DailyCopies.h"
#include "AppError.h"
#include "Backup.h"
#include "FileModes.h"
#include "Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <algorithm>

namespace DailyCopies {

namespace {

QSettings userSettings()
{
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("foliarii"), QStringLiteral("foliarii"));
}

// A missing key or a text that is not a whole number gives the default, while a number that is too
// small is raised to the least: daily=0 becomes 1.
int number(const QSettings& s, const char* key, int byDefault, int least)
{
    bool ok = false;
    const int v = s.value(QLatin1String(key)).toString().trimmed().toInt(&ok);
    return ok ? std::max(v, least) : byDefault;
}

// A copy is taken a few megabytes at a time (see Backup::Pace).
constexpr int PagesPerStep = 1024;

} // namespace

QString settingsFile() { return userSettings().fileName(); }

Settings settingsFor(const QString& databaseFolder)
{
    QSettings s = userSettings();
    s.beginGroup(QStringLiteral("backups"));
    Settings out;
    QString folder = s.value(QStringLiteral("folder")).toString().trimmed();
    if (folder.isEmpty()) folder = QStringLiteral("backups");
    // A relative folder is taken from the database folder, an absolute one stays as it is.
    out.folder = QDir::cleanPath(QDir(QDir(databaseFolder).absolutePath()).absoluteFilePath(folder));
    out.daily = number(s, "daily", out.daily, 1);
    out.monthly = number(s, "monthly", out.monthly, 0);
    return out;
}

QString nameOf(const QDate& day)
{
    return QStringLiteral("foliarii-%1.sqlite").arg(day.toString(QStringLiteral("yyyy-MM-dd")));
}

QDate dateOf(const QString& fileName)
{
    // The anchors keep out other names, such as that of the copy made before an upgrade. A name
    // like foliarii-2024-02-30.sqlite matches but gives an invalid date, which rotate() passes
    // over.
    static const QRegularExpression pattern(QStringLiteral("^foliarii-([0-9]{4})-([0-9]{2})-([0-9]{2})\\.sqlite$"));
    const QRegularExpressionMatch m = pattern.match(fileName);
    if (!m.hasMatch()) return {};
    return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
}

// With 2 daily and 2 monthly, the days March 10, 9, 8, 1 and February 20, 5 keep March 10 and 9 as
// daily, then March 8 and February 20 as the newest left of their months. The monthly ones are
// chosen only among days the daily ones did not take.
QList<QDate> kept(QList<QDate> days, int daily, int monthly)
{
    std::sort(days.begin(), days.end(), std::greater<QDate>());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    QList<QDate> keep = days.mid(0, daily);
    int lastMonth = -1;
    for (qsizetype i = daily; i < days.size() && monthly > 0; ++i) {
        // Counting months through the years keeps the same month of two years apart: December 2024
        // is 24300, January 2025 is 24301.
        const int month = days[i].year() * 12 + days[i].month();
        if (month == lastMonth) continue;  // the newest of its month is kept already
        keep << days[i];
        lastMonth = month;
        --monthly;
    }
    return keep;
}

QStringList rotate(const Settings& settings)
{
    const QDir dir(settings.folder);
    QList<QDate> days;
    for (const QString& name : dir.entryList(QDir::Files)) {
        // Backup::suggestedName() has the same form, so a copy saved by hand into this folder
        // under that name is counted and may be deleted like the rest.
        const QDate d = dateOf(name);
        if (d.isValid()) days << d;
    }
    const QList<QDate> keep = kept(days, settings.daily, settings.monthly);
    QStringList deleted;
    // A file that cannot be removed is left out of the result and is tried again at the next
    // rotation.
    for (const QDate& d : days)
        if (!keep.contains(d) && QFile::remove(dir.filePath(nameOf(d)))) deleted << nameOf(d);
    return deleted;
}

QString takeToday(sqlite3* source, const QString& file, const Settings& settings, const QDate& today,
                  const std::atomic<bool>* stop, std::function<void(int pagesLeft)> progress)
{
    const QString path = QDir(settings.folder).filePath(nameOf(today));
    if (QFileInfo::exists(path)) return {};
    // Said in the status bar, where a line is short: the day and why first,
    // the folder last.
    const auto failed = [&](QString why) {
        if (!why.contains(settings.folder)) why += QStringLiteral(" (папка %1)").arg(settings.folder);
        return AppError(QStringLiteral("Копия базы за %1 не записана: %2").arg(Text::shortDate(today), why));
    };
    // A folder made for the copies lets in whoever the library lets in.
    if (!FileModes::makeFolder(settings.folder, FileModes::folderModeFor(FileModes::copyModeOf(file))))
        throw failed(QStringLiteral("папку %1 нельзя создать").arg(settings.folder));
    try {
        Backup::write(source, file, path, {PagesPerStep, stop, std::move(progress)});
    } catch (const AppError& e) {
        // The backup names the file before its reason.
        const QString named = QStringLiteral("Резервная копия базы не записана в файл %1: ").arg(path);
        // The prefix must match the wording in Backup.cpp letter for letter; if it does not, the
        // whole message is shown, with the path in it.
        throw failed(e.message().startsWith(named) ? e.message().mid(named.size()) : e.message());
    }
    // Old copies go only once the new one is complete, so a failed or stopped copy costs none of
    // them.
    rotate(settings);
    return path;
}

} // namespace DailyCopies
