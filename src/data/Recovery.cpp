#include "Recovery.h"
#include "AppError.h"
#include "Connection.h"
#include "DailyCopies.h"
#include "FileModes.h"
#include "Progress.h"
#include "Schema.h"
#include "TemporaryFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>
#include <unistd.h>

namespace Recovery {

namespace {

bool sqliteFile(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) && f.read(16) == QByteArray("SQLite format 3\0", 16);
}

// The engine opened read-only on file; null when it cannot be. A file
// another program holds is waited for as the librarian's statements wait,
// or, with wait false, not at all.
struct ReadOnly {
    sqlite3* db = nullptr;
    explicit ReadOnly(const QString& file, bool wait = true)
    {
        if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            db = nullptr;
            return;
        }
        sqlite3_extended_result_codes(db, 1);
        if (wait) sqlite3_busy_timeout(db, Connection::BusyWaitMs);
    }
    ~ReadOnly() { sqlite3_close(db); }
    ReadOnly(const ReadOnly&) = delete;
    ReadOnly& operator=(const ReadOnly&) = delete;
};

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

} // namespace

QString damage(sqlite3* db, bool thorough)
{
    if (!sqliteFile(QString::fromUtf8(sqlite3_db_filename(db, "main")))) return {};
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, thorough ? "PRAGMA integrity_check(1)" : "PRAGMA quick_check(1)", -1, &st, nullptr);
    QString found;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            found = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
            if (found == QLatin1String("ok")) found.clear();
            found.remove(QStringLiteral("*** in database main ***"));
            found = found.simplified();
            rc = SQLITE_OK;
        }
    }
    // The engine may refuse the file before the check can say anything.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && ((rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB))
        found = QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    return found;
}

QString damage(const QString& file, bool thorough, const Work::Progress* progress)
{
    if (!sqliteFile(file)) return {};  // the engine would not even open it read-only
    // Busy is not damage: the file is not waited for (at start-up the
    // opening has waited already).
    const ReadOnly engine(file, false);
    if (!engine.db) return {};
    const Work::StopsStatements stoppable(engine.db, progress);
    const QString found = damage(engine.db, thorough);
    Work::check(progress);
    if (!found.isEmpty() || sqlite3_extended_errcode(engine.db) != SQLITE_READONLY_ROLLBACK) return found;
    // A journal beside it that a reading engine cannot play back: the file
    // is looked at as the program's opening would see it, in a copy of both
    // where the engine plays the journal back first.
    const QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("foliarii.sqlite"));
    if (!scratch.isValid() || !QFile::copy(file, copy)
        || !QFile::copy(file + QStringLiteral("-journal"), copy + QStringLiteral("-journal")))
        return {};
    sqlite3* db = nullptr;
    QString inCopy;
    if (sqlite3_open_v2(QFile::encodeName(copy).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_extended_result_codes(db, 1);
        const Work::StopsStatements stoppableCopy(db, progress);
        inCopy = damage(db, thorough);
    }
    sqlite3_close(db);
    Work::check(progress);
    return inCopy;
}

QString unfit(const QString& file, const Work::Progress* progress)
{
    const QFileInfo info(file);
    if (!info.isFile()) return QStringLiteral("файла нет");
    if (!sqliteFile(file)) return QStringLiteral("это не база данных");
    const ReadOnly engine(file);
    if (!engine.db) return QStringLiteral("его нельзя прочитать");
    sqlite3_stmt* st = nullptr;
    qint64 mark = 0, version = 0;
    QSet<QString> tables;
    if (sqlite3_prepare_v2(engine.db,
                           "select (select application_id from pragma_application_id), "
                           "(select user_version from pragma_user_version), lower(name) from sqlite_master "
                           "where type = 'table' union all select (select application_id from pragma_application_id), "
                           "(select user_version from pragma_user_version), null",
                           -1, &st, nullptr) == SQLITE_OK) {
        while (sqlite3_step(st) == SQLITE_ROW) {
            mark = sqlite3_column_int64(st, 0);
            version = sqlite3_column_int64(st, 1);
            if (sqlite3_column_type(st, 2) != SQLITE_NULL)
                tables << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 2)));
        }
    }
    const int rc = sqlite3_finalize(st);
    if (rc != SQLITE_OK) {
        const QString words = QString::fromUtf8(sqlite3_errmsg(engine.db));
        return (rc & 0xff) == SQLITE_CORRUPT || (rc & 0xff) == SQLITE_NOTADB
                   ? QStringLiteral("он повреждён (%1)").arg(words)
                   : words;
    }
    if (mark != 0 && mark != Connection::ApplicationId) return QStringLiteral("это файл другой программы");
    if (version > Connection::SchemaVersion)
        return QStringLiteral("его таблицы другой версии (%1), программа знает версию %2")
            .arg(version)
            .arg(Connection::SchemaVersion);
    for (const TableDef& t : Schema::tables())
        if (!tables.contains(t.name.toLower())) return QStringLiteral("это не библиотека программы: нет таблицы %1").arg(t.name);
    const Work::StopsStatements stoppable(engine.db, progress);
    const QString damaged = damage(engine.db, true);
    Work::check(progress);
    if (!damaged.isEmpty()) return QStringLiteral("он повреждён (%1)").arg(damaged);
    return {};
}

std::optional<Copy> newestGood(const QString& folder)
{
    QList<Copy> copies;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        const QDate date = DailyCopies::dateOf(name);
        if (date.isValid()) copies.append({QDir(folder).filePath(name), date});
    }
    std::sort(copies.begin(), copies.end(), [](const Copy& a, const Copy& b) { return a.date > b.date; });
    for (const Copy& c : copies)
        if (unfit(c.path).isEmpty()) return c;
    return std::nullopt;
}

QString asideName(const QString& databaseFolder, const QDateTime& when, bool damaged)
{
    const QDir dir(databaseFolder);
    const QString stem = QStringLiteral("foliarii.%1-%2")
                             .arg(damaged ? QStringLiteral("damaged") : QStringLiteral("replaced"),
                                  when.toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
    QString path = dir.filePath(stem + QStringLiteral(".sqlite"));
    for (int n = 2; QFileInfo::exists(path) || QFileInfo::exists(path + QStringLiteral("-journal")); ++n)
        path = dir.filePath(QStringLiteral("%1-%2.sqlite").arg(stem).arg(n));
    return path;
}

QString restore(const QString& databaseFolder, const QString& copy, const QDateTime& when, Work::Progress* progress)
{
    const QDir dir(databaseFolder);
    if (!QFileInfo(databaseFolder).isDir())
        throw AppError(QStringLiteral("Папка базы данных не найдена: %1").arg(dir.absolutePath()));
    const QString target = dir.absoluteFilePath(QLatin1String(Connection::FileName));
    const QString source = QFileInfo(copy).absoluteFilePath();
    const auto refused = [&](const QString& why) {
        return AppError(QStringLiteral("Файл %1 не поставлен на место библиотеки %2: %3").arg(source, target, why));
    };
    if (QFileInfo::exists(target) && QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        throw refused(QStringLiteral("это сам файл базы данных"));
    Work::begin(progress, QStringLiteral("Проверка копии %1").arg(QDir::toNativeSeparators(source)), 0);
    const QString why = unfit(source, progress);
    if (!why.isEmpty()) throw refused(why);

    // What the current file is, for the name it is kept under: damaged
    // only when the engine's full check says so.
    Work::begin(progress, QStringLiteral("Проверка файла %1").arg(QDir::toNativeSeparators(target)), 0);
    const bool damaged = QFileInfo::exists(target) && !damage(target, true, progress).isEmpty();

    // The copy's copy, whole, under a temporary name in the folder, locked
    // while it is written (TemporaryFiles.h). It takes the mode and group of
    // the file it replaces, so that a library a group shares stays theirs;
    // in a folder without a library it is a new library, its owner's only.
    TemporaryFiles::Writing temp(dir.absoluteFilePath(QStringLiteral(".foliarii-restore-XXXXXX")), FileModes::OwnerOnly);
    if (!temp.isOpen()) throw refused(QStringLiteral("в папке %1 нельзя записать файл").arg(dir.absolutePath()));
    if (QFileInfo::exists(target) && !FileModes::takeModeAndGroup(temp.handle(), target))
        throw refused(QStringLiteral("права файла %1 нельзя передать копии").arg(target));
    QFile in(source);
    QFile out;
    if (!in.open(QIODevice::ReadOnly)) throw refused(in.errorString());
    if (!out.open(temp.handle(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) throw refused(out.errorString());
    constexpr qint64 Megabyte = 1 << 20;
    Work::begin(progress, QStringLiteral("Копирование %1").arg(QDir::toNativeSeparators(source)),
                (in.size() + Megabyte - 1) / Megabyte, QStringLiteral("МБ"));
    while (!in.atEnd()) {
        Work::check(progress);
        const QByteArray chunk = in.read(Megabyte);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) throw refused(in.errorString());
        if (out.write(chunk) != chunk.size()) throw refused(out.errorString());
        Work::advance(progress);
    }
    if (!out.flush() || ::fsync(temp.handle()) != 0) throw refused(out.errorString());
    out.close();
    Work::check(progress);  // the last moment it can stop: the files are renamed next
    Work::noLongerStoppable(progress);

    // The current file and whatever of its engine lies beside it go aside
    // together: a journal left behind would be played into the copy.
    QString aside;
    QList<QPair<QString, QString>> moved;
    const auto undo = [&] {
        for (auto it = moved.crbegin(); it != moved.crend(); ++it)
            std::rename(QFile::encodeName(it->second).constData(), QFile::encodeName(it->first).constData());
    };
    if (QFileInfo::exists(target)) {
        aside = asideName(dir.absolutePath(), when, damaged);
        for (const QString& suffix : {QString(), QStringLiteral("-journal"), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            if (!QFileInfo::exists(target + suffix)) continue;
            if (!QFile::rename(target + suffix, aside + suffix)) {
                const QString error = systemError();
                undo();
                throw refused(QStringLiteral("файл %1 нельзя переименовать (%2)").arg(target + suffix, error));
            }
            moved.append({target + suffix, aside + suffix});
        }
    }
    if (!temp.moveTo(target)) {
        const QString error = temp.errorString();
        undo();
        throw refused(error);
    }
    return aside;
}

} // namespace Recovery
