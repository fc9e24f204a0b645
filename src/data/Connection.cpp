#include "Connection.h"
#include "AppError.h"
#include "Schema.h"
#include "Text.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <sqlite3.h>

namespace {

QString engineMessage(const QSqlError& e)
{
    return e.databaseText().isEmpty() ? e.text() : e.databaseText();
}

// upper() as the searches fold text: Cyrillic letters included.
void foldUpperSql(sqlite3_context* ctx, int, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const int bytes = sqlite3_value_bytes(argv[0]);
    const QByteArray out = Text::foldUpper(QString::fromUtf8(text, bytes)).toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
}

void exec(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql)) throw AppError(engineMessage(q.lastError()));
}

} // namespace

Connection::Connection(const QString& folder) : folder_(QDir(folder).absolutePath())
{
    static std::atomic<int> counter{0};
    name_ = QStringLiteral("foliarii-%1").arg(++counter);

    if (!QFileInfo(folder_).isDir())
        throw AppError(QStringLiteral("Папка базы данных не найдена: %1").arg(folder_));
    const QFileInfo file(filePath());
    if (file.exists() && !file.isReadable())
        throw AppError(QStringLiteral("unable to open database file: %1").arg(filePath()));

    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db.setDatabaseName(filePath());
    // A second running copy waits for the other's write instead of failing.
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
    try {
        if (!db.open()) throw AppError(engineMessage(db.lastError()));
        registerFunctions();
        prepareTables();
    } catch (...) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw;
    }
}

Connection::~Connection()
{
    {
        QSqlDatabase db = database();
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

QSqlDatabase Connection::database() const { return QSqlDatabase::database(name_, false); }

QString Connection::filePath() const { return QDir(folder_).filePath(QLatin1String(FileName)); }

void Connection::registerFunctions()
{
    // Must run before any statement: replacing a function while a statement
    // is active fails silently.
    const QVariant handle = database().driver()->handle();
    sqlite3* raw = *static_cast<sqlite3* const*>(handle.constData());
    if (!raw) throw AppError(QStringLiteral("Нет соединения с базой данных"));
    const int rc = sqlite3_create_function_v2(raw, "upper", 1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                              foldUpperSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw AppError(QString::fromUtf8(sqlite3_errmsg(raw)));
}

void Connection::prepareTables()
{
    QSqlDatabase db = database();
    QSqlQuery q(db);
    // The first read also tells a file that is not a database.
    if (!q.exec(QStringLiteral("select count(*) from sqlite_master where type='table'")))
        throw AppError(engineMessage(q.lastError()));
    q.next();
    const bool empty = q.value(0).toInt() == 0;
    q.finish();

    if (empty) {
        exec(db, QStringLiteral("BEGIN IMMEDIATE"));
        try {
            for (const TableDef& t : Schema::tables()) {
                QString create = Schema::createStatement(t);
                create.replace(QStringLiteral("CREATE TABLE "), QStringLiteral("CREATE TABLE IF NOT EXISTS "));
                exec(db, create);
            }
            exec(db, QStringLiteral("COMMIT"));
        } catch (...) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    }
    // Every table must be there; the engine names the one that is not.
    for (const TableDef& t : Schema::tables()) {
        QSqlQuery check(db);
        if (!check.exec(QStringLiteral("select * from %1 limit 0").arg(t.name)))
            throw AppError(engineMessage(check.lastError()));
    }
}
