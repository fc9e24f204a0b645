// What the librarian reads when the file's engine refuses: what failed, in
// Russian where it can be told, then the engine's own words. (The server's
// refusals are worded by its link, Server.cpp.)
#include "AppError.h"
#include "Connection.h"

#include <sqlite3.h>

// The server wording names no path, because filePath() only means something for a library kept in
// a file. failure() reuses this text for the plain read-only codes.
QString Connection::readOnlyMessage() const
{
    if (onServer_)
        return QStringLiteral("Соединение с базой данных открыто только для чтения: изменения не могут быть сохранены");
    return QStringLiteral("Файл базы данных %1 доступен только для чтения: изменения не могут быть сохранены. "
                          "Программа работает только для просмотра")
        .arg(filePath());
}

// Call it straight after the engine call that failed: sqlite3_errmsg and sqlite3_extended_errcode
// describe the latest call on the handle, so another call in between would replace the reason.
AppError Connection::failure() const
{
    sqlite3* raw = handle();
    const QString engine = QString::fromUtf8(sqlite3_errmsg(raw));
    const int code = sqlite3_extended_errcode(raw);
    const QString file = filePath();
    QString what;
    // The low byte of an extended code is its primary code: SQLITE_READONLY_ROLLBACK is 776, and
    // 776 & 0xff gives 8, SQLITE_READONLY. Extended variants thus land in their family's case.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        what = QStringLiteral("Файл базы данных %1 занят другой программой. Повторите попытку, когда она его освободит")
                   .arg(file);
        break;
    case SQLITE_READONLY:
        // Compared with the full code, since the masked one no longer tells a pending rollback
        // from a file that merely cannot be written.
        what = code == SQLITE_READONLY_ROLLBACK
                   ? QStringLiteral("Файл базы данных %1 остался после прерванной записи, а папка доступна только "
                                    "для чтения: откройте его там, где его можно записать, и запись будет восстановлена")
                         .arg(file)
                   : readOnlyMessage();
        break;
    case SQLITE_FULL: what = QStringLiteral("Нет места на диске для файла базы данных %1").arg(file); break;
    case SQLITE_NOTADB: what = QStringLiteral("Файл %1 не является базой данных").arg(file); break;
    case SQLITE_CORRUPT: what = QStringLiteral("Файл базы данных %1 повреждён").arg(file); break;
    case SQLITE_CANTOPEN:
        what = QStringLiteral("Файл базы данных %1 или его журнал нельзя открыть: папка недоступна или доступна "
                              "только для чтения")
                   .arg(file);
        break;
    case SQLITE_IOERR: what = QStringLiteral("Ошибка чтения или записи файла базы данных %1").arg(file); break;
    default: return AppError(engine);
    }
    // Both values go in with one arg call, so a "%2" inside the file's path is not taken for a
    // placeholder.
    return AppError(QStringLiteral("%1 (%2)").arg(what, engine));
}
