#include "Connection.h"
#include "AppError.h"
#include "Schema.h"
#include "Text.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>
#include <atomic>
#include <cstring>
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
    thread_local std::string folded;
    if (Text::foldUpperUtf8(text, bytes, folded)) {
        sqlite3_result_text(ctx, folded.data(), int(folded.size()), SQLITE_TRANSIENT);
        return;
    }
    const QByteArray out = Text::foldUpper(QString::fromUtf8(text, bytes)).toUtf8();
    sqlite3_result_text(ctx, out.constData(), int(out.size()), SQLITE_TRANSIENT);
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

sqlite3* Connection::handle() const
{
    const QVariant h = database().driver()->handle();
    sqlite3* raw = h.isValid() ? *static_cast<sqlite3* const*>(h.constData()) : nullptr;
    if (!raw) throw AppError(QStringLiteral("Нет соединения с базой данных"));
    return raw;
}

void Connection::registerFunctions()
{
    // Must run before any statement: replacing a function while a statement
    // is active fails silently.
    sqlite3* raw = handle();
    const int rc = sqlite3_create_function_v2(raw, "upper", 1,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                              foldUpperSql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) throw AppError(QString::fromUtf8(sqlite3_errmsg(raw)));
}

void Connection::run(const QString& sql) const
{
    Statement st(this, sql);
    while (st.step()) {
    }
}

void Connection::prepareTables()
{
    // The first read also tells a file that is not a database.
    bool empty;
    {
        Statement count(this, QStringLiteral("select count(*) from sqlite_master where type='table'"));
        empty = count.step() && count.integer(0) == 0;
    }
    if (empty) {
        run(QStringLiteral("BEGIN IMMEDIATE"));
        try {
            for (const TableDef& t : Schema::tables()) {
                QString create = Schema::createStatement(t);
                create.replace(QStringLiteral("CREATE TABLE "), QStringLiteral("CREATE TABLE IF NOT EXISTS "));
                run(create);
            }
            run(QStringLiteral("COMMIT"));
        } catch (...) {
            sqlite3_exec(handle(), "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    // Every table must be there; the engine names the one that is not.
    for (const TableDef& t : Schema::tables()) Statement(this, QStringLiteral("select * from %1 limit 0").arg(t.name));
}

// ------------------------------------------------------------------ statement

Statement::Statement(const Connection* conn, const QString& sql)
    : db_(conn ? conn->handle() : nullptr)
{
    if (!db_) throw AppError(QStringLiteral("Нет соединения с базой данных"));
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &stmt_, nullptr) != SQLITE_OK)
        throw AppError(QString::fromUtf8(sqlite3_errmsg(db_)));
    if (!stmt_) throw AppError(QStringLiteral("Пустой запрос"));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bind(int index, const QVariant& v)
{
    const int i = index + 1;
    int rc;
    if (!v.isValid() || v.isNull()) {
        rc = sqlite3_bind_null(stmt_, i);
    } else {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Bool: rc = sqlite3_bind_int64(stmt_, i, v.toLongLong()); break;
        case QMetaType::Double: rc = sqlite3_bind_double(stmt_, i, v.toDouble()); break;
        default: {
            const QByteArray t = v.toString().toUtf8();
            rc = sqlite3_bind_text(stmt_, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK) throw AppError(QString::fromUtf8(sqlite3_errmsg(db_)));
}

bool Statement::step()
{
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw AppError(QString::fromUtf8(sqlite3_errmsg(db_)));
}

int Statement::columnCount() const { return sqlite3_column_count(stmt_); }

QString Statement::columnName(int c) const { return QString::fromUtf8(sqlite3_column_name(stmt_, c)); }

QString Statement::originTable(int c) const
{
    return QString::fromUtf8(sqlite3_column_table_name(stmt_, c));
}

QString Statement::originColumn(int c) const
{
    return QString::fromUtf8(sqlite3_column_origin_name(stmt_, c));
}

bool Statement::aggregates() const
{
    // The engine's own program for the statement: aggregate steps are there
    // exactly when rows are folded together.
    const char* sql = sqlite3_sql(stmt_);
    sqlite3_stmt* plan = nullptr;
    const QByteArray explain = QByteArray("explain ") + sql;
    if (sqlite3_prepare_v2(db_, explain.constData(), int(explain.size()), &plan, nullptr) != SQLITE_OK)
        throw AppError(QString::fromUtf8(sqlite3_errmsg(db_)));
    bool found = false;
    while (!found && sqlite3_step(plan) == SQLITE_ROW) {
        const auto* op = reinterpret_cast<const char*>(sqlite3_column_text(plan, 1));
        found = op && std::strncmp(op, "Agg", 3) == 0;
    }
    sqlite3_finalize(plan);
    return found;
}

QVariant Statement::value(int c) const
{
    switch (sqlite3_column_type(stmt_, c)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(stmt_, c)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(stmt_, c));
    case SQLITE_TEXT:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c)),
                                          sqlite3_column_bytes(stmt_, c)));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(stmt_, c)),
                                   sqlite3_column_bytes(stmt_, c)));
    default: return QVariant();
    }
}

int Statement::type(int c) const { return sqlite3_column_type(stmt_, c); }

qint64 Statement::integer(int c) const { return sqlite3_column_int64(stmt_, c); }

double Statement::real(int c) const { return sqlite3_column_double(stmt_, c); }

const char* Statement::text(int c, int* bytes) const
{
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
    *bytes = sqlite3_column_bytes(stmt_, c);
    return t;
}

int Statement::changes() const { return sqlite3_changes(db_); }

qint64 Statement::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }
