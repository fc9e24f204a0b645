// Opening the database file: the checks that need no engine, the engine's
// settings (lock waits, result codes, the Cyrillic upper, the journal), the
// tables of a new library and the move of an older library to the current
// version.
#include "AppError.h"
#include "Backup.h"
#include "Connection.h"
#include "FileModes.h"
#include "Progress.h"
#include "Schema.h"
#include "SchemaCheck.h"
#include "Server.h"  // (members of Connection destroyed when opening fails)
#include "Statement.h"
#include "Text.h"
#include "Transaction.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>
#include <sqlite3.h>

namespace {

// upper() as the searches fold text: Cyrillic letters included.
void foldUpperSql(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    thread_local std::string folded;
    if (Text::foldUpperUtf8(text, bytes, folded)) {
        sqlite3_result_text(ctx, folded.data(), int(folded.size()), SQLITE_TRANSIENT);
        return;
    }
    const QByteArray out = Text::foldUpper(QString::fromUtf8(text, bytes)).toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

// A file cut short (a copy broken off, a full disk): its header tells how
// many pages it had when it was last written.
bool cutShort(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray h = f.read(100);
    if (h.size() < 100 || !h.startsWith(QByteArrayLiteral("SQLite format 3\0"))) return false;
    const auto be32 = [&](int at) {
        return quint32(quint8(h[at])) << 24 | quint32(quint8(h[at + 1])) << 16 | quint32(quint8(h[at + 2])) << 8
               | quint32(quint8(h[at + 3]));
    };
    const quint32 raw = quint32(quint8(h[16])) << 8 | quint8(h[17]);
    const qint64 pageSize = raw == 1 ? 65536 : raw;
    const bool countValid = be32(24) == be32(92);
    return countValid && qint64(be32(28)) * pageSize > f.size();
}

int userVersion(const Connection* conn)
{
    Statement st(conn, QStringLiteral("PRAGMA user_version"));
    return st.step() ? int(st.integer(0)) : 0;
}

} // namespace

Connection::Connection(const QString& folder, Work::Progress* moving, Access access)
    : folder_(QDir(folder).absolutePath())
{
    const bool reading = access == Access::ReadOnly;
    if (!QFileInfo(folder_).isDir())
        throw AppError(QStringLiteral("Папка базы данных не найдена: %1").arg(folder_));
    const QFileInfo file(filePath());
    if (file.exists() && !file.isReadable())
        throw AppError(QStringLiteral("Файл базы данных %1 нельзя прочитать: нет прав на чтение").arg(filePath()));
    // (A file with a journal beside it is mid-write: opening rolls it back.)
    if (!QFileInfo::exists(filePath() + QStringLiteral("-journal")) && cutShort(filePath()))
        throw AppError(QStringLiteral("Файл базы данных %1 повреждён: он короче, чем записано в его заголовке")
                           .arg(filePath()));
    // The journal of a write is made beside the file: a folder where nothing
    // can be made means nothing can be saved.
    if (reading && !file.exists())
        throw AppError(QStringLiteral("В папке %1 нет библиотеки: файл %2 не найден").arg(folder_, QLatin1String(FileName)));
    const bool folderWritable =
        !reading && QTemporaryFile(QDir(folder_).filePath(QStringLiteral(".foliarii-XXXXXX"))).open();
    if (!file.exists() && !folderWritable)
        throw AppError(QStringLiteral("В папке %1 нельзя создать базу данных: папка доступна только для чтения")
                           .arg(folder_));

    // A new library is its owner's only: it will hold passport numbers.
    // (The engine would make it readable by everyone under the usual umask;
    // its journals take the file's mode.)
    if (!file.exists()) FileModes::createOwnerOnly(filePath());

    // Read and write, the file made when missing; a file that cannot be
    // written opens for reading (sqlite3_db_readonly tells it). The engine
    // is used from one thread at a time.
    // Read only, the engine refuses every write itself.
    const int flags = (reading ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
                      | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(filePath().toUtf8().constData(), &db_, flags, nullptr);
    try {
        if (rc != SQLITE_OK)
            throw AppError(QString::fromUtf8(db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)));
        sqlite3_busy_handler(db_, &Connection::busyWait, this);
        sqlite3_extended_result_codes(db_, 1);
        registerFunctions();
        readOnly_ = !folderWritable || sqlite3_db_readonly(db_, "main") == 1;
        const bool blank = isBlank();
        if (blank && readOnly_) throw AppError(readOnlyMessage());
        if (!blank || !createTables()) {
            schemaVersion_ = SchemaCheck::file(*this);
            // A library opened for viewing only stays at its version.
            if (schemaVersion_ < SchemaVersion && !readOnly_) upgrade(moving);
        }
        // The rollback journal, whatever another tool set: it is the mode
        // that is safe on a shared network folder.
        if (!readOnly_) Statement::run(this, QStringLiteral("PRAGMA journal_mode=DELETE"));
    } catch (...) {
        sqlite3_close_v2(db_);
        db_ = nullptr;
        throw;
    }
}

void Connection::registerFunctions()
{
    // Must run before any statement: replacing a function while a statement
    // is active fails silently.
    const int rc = sqlite3_create_function_v2(db_, "upper", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                              foldUpperSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw AppError(QString::fromUtf8(sqlite3_errmsg(db_)));
}

// No file yet, an empty one (what an interrupted first start leaves), or one
// that holds nothing at all and carries no mark.
bool Connection::isBlank() const
{
    if (QFileInfo(filePath()).size() == 0) return true;
    Statement st(this, QStringLiteral("select (select count(*) from sqlite_master), "
                                      "(select application_id from pragma_application_id), "
                                      "(select user_version from pragma_user_version)"));
    return st.step() && st.integer(0) == 0 && st.integer(1) == 0 && st.integer(2) == 0;
}

// The six tables, those of the later versions and the program's mark in one write
// transaction. Another program starting on the same new folder may have made
// them while this one waited for the lock: then nothing is made here (false)
// and they are checked as any file's.
bool Connection::createTables()
{
    Transaction creating(this, Transaction::Lock::Write);
    if (!isBlank()) return false;
    for (const TableDef& t : Schema::tables()) Statement::run(this, Schema::createStatement(t));
    for (const QString& sql : Schema::statementsAfter(1)) Statement::run(this, sql);
    Statement::run(this, QStringLiteral("PRAGMA application_id=%1").arg(ApplicationId));
    Statement::run(this, QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion));
    creating.commit();
    return true;
}

// An older version to the current one. The file as it is goes first into a
// copy beside it, written by the program's backup (under a temporary name,
// renamed when whole); then, in one transaction, what each later version
// adds (version 2: the events table, its indexes and triggers; version 3:
// the stocktaking tables and their indexes; version 4: the log of changed
// rows; version 5: the holds; version 6: the readers' PINs) and the new version. Loans made before keep no events. Another
// program may have moved the file since it was checked: then the
// transaction finds the current version and does nothing. A failure leaves
// the file at its version. Stopped (progress), the file stays at its
// version and the copy goes too.
void Connection::upgrade(Work::Progress* progress)
{
    const int from = schemaVersion_;
    const auto failed = [&](const QString& why) {
        return AppError(QStringLiteral("Библиотеку %1 не удалось перевести на версию %2, в которой ведутся история "
                                       "выдач, инвентаризация, брони и PIN читателей для каталога: %3. Файл остался прежним (версия %4)")
                            .arg(filePath())
                            .arg(SchemaVersion)
                            .arg(why)
                            .arg(from));
    };
    const QString copy = QDir(folder_).filePath(Backup::beforeUpgradeName(QDateTime::currentDateTime()));
    try {
        try {
            copyBeforeMove(copy, progress);
            const QStringList steps = Schema::statementsAfter(std::max(userVersion(this), 1));
            Work::begin(progress, QStringLiteral("Перевод библиотеки на версию %1").arg(SchemaVersion),
                        steps.size() + 1, QStringLiteral("шагов"));
            Transaction moving(this, Transaction::Lock::Write);
            // (Gone before the transaction: its rollback is never broken off.)
            const Work::StopsStatements stoppable(db_, progress);
            const int now = std::max(userVersion(this), 1);
            if (now < SchemaVersion) {
                for (const QString& sql : Schema::statementsAfter(now)) {
                    Work::check(progress);
                    Statement::run(this, sql);
                    Work::advance(progress);
                }
                Statement::run(this, QStringLiteral("PRAGMA user_version=%1").arg(SchemaVersion));
            }
            Work::check(progress);  // the last moment it can stop
            Work::noLongerStoppable(progress);
            moving.commit();
        } catch (const AppError&) {
            if (progress && progress->stopping()) throw Work::Stopped();  // a statement broken off
            throw;
        }
    } catch (const Work::Stopped&) {
        QFile::remove(copy);
        throw;
    } catch (const AppError& e) {
        throw failed(e.message());
    }
    upgradeCopy_ = copy;
    schemaVersion_ = SchemaCheck::file(*this);
}

// The copy of the file as it is, a megabyte or so at a time.
void Connection::copyBeforeMove(const QString& copy, Work::Progress* progress) const
{
    if (!progress) {
        Backup::write(*this, copy);
        return;
    }
    qint64 pages = 0, pageSize = 4096;
    {
        Statement st(this, QStringLiteral("select (select page_count from pragma_page_count), "
                                          "(select page_size from pragma_page_size)"));
        if (st.step()) pages = st.integer(0), pageSize = std::max<qint64>(st.integer(1), 512);
    }
    constexpr qint64 Megabyte = 1 << 20;
    progress->begin(QStringLiteral("Копия библиотеки перед переводом на версию %1").arg(SchemaVersion),
                    (pages * pageSize + Megabyte - 1) / Megabyte, QStringLiteral("МБ"));
    Backup::Pace pace;
    pace.pagesPerStep = int(std::max<qint64>(1, Megabyte / pageSize));
    pace.stop = progress->stopFlag();
    pace.progress = [&](int left) { progress->setDone((pages - left) * pageSize / Megabyte); };
    Backup::write(db_, filePath(), copy, pace);
}

std::optional<int> Connection::olderVersion(const QString& folder)
{
    const QString path = QDir(folder).filePath(QLatin1String(FileName));
    const QFileInfo info(path);
    if (!info.isFile() || !info.isWritable() || !QFileInfo(info.absolutePath()).isWritable()) return std::nullopt;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray h = f.read(100);
    if (h.size() < 100 || !h.startsWith(QByteArrayLiteral("SQLite format 3\0"))) return std::nullopt;
    const auto be32 = [&](int at) {
        return quint32(quint8(h[at])) << 24 | quint32(quint8(h[at + 1])) << 16 | quint32(quint8(h[at + 2])) << 8
               | quint32(quint8(h[at + 3]));
    };
    const quint32 schemaCookie = be32(40), version = be32(60), mark = be32(68);
    if (mark != 0 && mark != quint32(ApplicationId)) return std::nullopt;
    if (version >= quint32(SchemaVersion) || schemaCookie == 0) return std::nullopt;  // current, or no tables yet
    return int(std::max<quint32>(version, 1));
}
