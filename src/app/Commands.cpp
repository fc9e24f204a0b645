#include "Commands.h"
#include "data/AppError.h"
#include "data/Backup.h"
#include "data/Connection.h"
#include "data/Recovery.h"
#include "import/FoxProImport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {

void say(FILE* to, const QString& text)
{
    std::fputs(text.toUtf8().constData(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

} // namespace

int runImport(const QString& oldFolder, const QString& databaseFolder)
{
    try {
        const QList<FoxPro::TableCount> counts = FoxPro::importFolder(oldFolder, databaseFolder);
        say(stdout, FoxPro::report(counts));
        say(stdout, QStringLiteral("Старая база перенесена в %1").arg(QDir(databaseFolder).absolutePath()));
        return 0;
    } catch (const AppError& e) {
        say(stderr, QStringLiteral("Импорт остановлен, новая библиотека не изменена. %1.").arg(e.message()));
        return 1;
    }
}

int runBackup(const QString& file, const QString& databaseFolder)
{
    try {
        const QString db = QDir(databaseFolder).filePath(QLatin1String(Connection::FileName));
        // A backup of a library that is not there would make an empty one.
        if (!QFileInfo(db).isFile() || QFileInfo(db).size() == 0)
            throw AppError(QStringLiteral("В папке %1 нет базы данных библиотеки").arg(QDir(databaseFolder).absolutePath()));
        const Connection conn(databaseFolder);
        Backup::write(conn, file);
        say(stdout, QStringLiteral("Резервная копия базы записана в файл %1").arg(QFileInfo(file).absoluteFilePath()));
        return 0;
    } catch (const AppError& e) {
        say(stderr, e.message() + u'.');
        return 1;
    }
}

int runRestore(const QString& file, const QString& databaseFolder)
{
    try {
        const QString library = QDir(databaseFolder).absoluteFilePath(QLatin1String(Connection::FileName));
        const QString aside = Recovery::restore(databaseFolder, file, QDateTime::currentDateTime());
        say(stdout, QStringLiteral("Библиотека %1 восстановлена из копии %2").arg(library, QFileInfo(file).absoluteFilePath()));
        if (!aside.isEmpty()) say(stdout, QStringLiteral("Прежний файл библиотеки сохранён как %1").arg(aside));
        return 0;
    } catch (const AppError& e) {
        say(stderr, e.message() + QStringLiteral(". Файлы библиотеки не изменены."));
        return 1;
    }
}
