#include "Backup.h"
#include "AppError.h"
#include "Connection.h"
#include "FileModes.h"
#include "TemporaryFiles.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sqlite3.h>

namespace Backup {

namespace {

// How long the copy waits for another program's write to finish.
constexpr int BusyWaitMs = 10000;

QString why(sqlite3* db, int rc)
{
    switch (rc & 0xff) {
    case SQLITE_FULL: return QStringLiteral("нет места на диске");
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return QStringLiteral("база данных занята другой программой");
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PERM: return QStringLiteral("нет права записи");
    case SQLITE_IOERR: return QStringLiteral("ошибка записи на диск");
    default: break;
    }
    return QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

} // namespace

QString suggestedName()
{
    return QStringLiteral("foliarii-%1.sqlite").arg(QDate::currentDate().toString(Qt::ISODate));
}

QString beforeUpgradeName(const QDateTime& when)
{
    return QStringLiteral("foliarii-до-обновления-%1.sqlite").arg(when.toString(QStringLiteral("yyyy-MM-dd-HHmmss")));
}

void write(const Connection& conn, const QString& file)
{
    if (conn.onServer())
        throw AppError(QStringLiteral("Резервная копия базы не записана в файл %1: база данных на сервере, её копии "
                                      "делает администратор сервера (pg_dump)")
                           .arg(QFileInfo(QDir::current().absoluteFilePath(file)).absoluteFilePath()));
    write(conn.handle(), conn.filePath(), file);
}

void write(sqlite3* source, const QString& sourcePath, const QString& file, const Pace& pace)
{
    const QFileInfo target(QDir::current().absoluteFilePath(file));
    const QString path = target.absoluteFilePath();
    const auto failed = [&](const QString& reason) {
        return AppError(QStringLiteral("Резервная копия базы не записана в файл %1: %2").arg(path, reason));
    };
    if (target.isDir()) throw failed(QStringLiteral("это папка"));
    if (!target.absoluteDir().exists()) throw failed(QStringLiteral("папка %1 не существует").arg(target.absolutePath()));
    if (target.exists() && target.canonicalFilePath() == QFileInfo(sourcePath).canonicalFilePath())
        throw failed(QStringLiteral("это сам файл базы данных"));

    // A temporary name beside the chosen one: the rename at the end is then
    // one step on the same disk. It is locked while it is written (a start
    // of the program sweeps away only such files nobody writes), and has
    // the library's mode from the start, its journal too.
    TemporaryFiles::Writing temp(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX").arg(target.fileName())),
                                 FileModes::copyModeOf(sourcePath));
    if (!temp.isOpen())
        throw failed(temp.error() == ENOSPC ? QStringLiteral("нет места на диске")
                                            : QStringLiteral("нет права записи в папку %1").arg(target.absolutePath()));
    const QString tempPath = temp.fileName();

    const auto stopped = [&] { return pace.stop && pace.stop->load(); };
    sqlite3* dest = nullptr;
    int rc = sqlite3_open_v2(QFile::encodeName(tempPath).constData(), &dest, SQLITE_OPEN_READWRITE, nullptr);
    QString reason;
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(dest, 1);
        sqlite3_backup* b = sqlite3_backup_init(dest, "main", source, "main");
        if (!b) {
            rc = sqlite3_errcode(dest);
        } else {
            // The copy is of one moment however the file changes while it is
            // taken: all pages in one step, or, a few at a time, started
            // over by the engine whenever another program writes between
            // steps. A copy started over again and again is finished in one
            // step. A writer holding the file is waited for.
            qint64 start = QDateTime::currentMSecsSinceEpoch();  // of the present wait
            int pages = pace.pagesPerStep;
            int restarts = 0;
            int left = -1;
            do {
                if (stopped()) break;
                rc = sqlite3_backup_step(b, pages);
                const int now = sqlite3_backup_remaining(b);
                if (pace.progress && rc == SQLITE_OK) pace.progress(now);
                if (pages > 0 && left >= 0 && now > left && ++restarts >= 3) pages = -1;
                left = now;
                if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
                    if (QDateTime::currentMSecsSinceEpoch() - start > BusyWaitMs) break;
                    sqlite3_sleep(50);
                } else {
                    start = QDateTime::currentMSecsSinceEpoch();
                }
            } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
            const int finish = sqlite3_backup_finish(b);
            if (rc == SQLITE_DONE) rc = finish;
        }
        if (rc == SQLITE_OK && stopped()) reason = QStringLiteral("копирование прервано");
        if (rc == SQLITE_OK && reason.isEmpty()) {
            // The copy keeps the program's journal mode, whatever the source had.
            rc = sqlite3_exec(dest, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
        }
        if (rc != SQLITE_OK) reason = why(dest, rc);
    } else {
        reason = why(dest, rc);
    }
    // (The engine lets go of the file before temp does: closing temp's
    // descriptor would take the engine's locks away.)
    const int closed = sqlite3_close(dest);
    if (reason.isEmpty() && closed != SQLITE_OK) reason = why(nullptr, closed);
    if (!reason.isEmpty()) throw failed(reason);  // temp goes, with its journal
    if (!temp.moveTo(path)) throw failed(temp.errorString());
}

} // namespace Backup
