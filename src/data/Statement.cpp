/*
 * Gives callers one set of verbs over two engines. The constructor chooses once: on a server
 * connection it creates server_ and stmt_ stays null, otherwise it compiles the text with SQLite
 * and server_ stays empty. Nearly every method then tests server_ first and hands the call on, so
 * the SQLite calls below each test are reached only with a compiled stmt_. Values are bound,
 * step() is called until it returns false, and columns are read between steps while it returns
 * true.
 */
#include "Statement.h"
#include "AppError.h"
#include "Connection.h"
#include "Server.h"

#include <cstring>
#include <sqlite3.h>

Statement::Statement(const Connection* conn, const QString& sql) : conn_(conn)
{
    if (conn && conn->onServer()) {
        server_ = std::make_unique<ServerStatement>(conn->server(), sql);
        return;
    }
    db_ = conn ? conn->handle() : nullptr;
    if (!db_) throw AppError(QStringLiteral("Нет соединения с базой данных"));
    const QByteArray utf8 = sql.toUtf8();
    // SQLite compiles only the first statement of the text; with no place given for the tail,
    // whatever follows is not run.
    const int rc = sqlite3_prepare_v2(db_, utf8.constData(), int(utf8.size()), &stmt_, nullptr);
    conn_->waitEnded();
    if (rc != SQLITE_OK) throw conn_->failure();
    // SQLite reports success but gives no statement when the text holds only blanks or comments.
    if (!stmt_) throw AppError(QStringLiteral("Пустой запрос"));
}

void Statement::run(const Connection* conn, const QString& sql, const QVariantList& binds)
{
    Statement st(conn, sql);
    for (int i = 0; i < binds.size(); ++i) st.bind(i, binds[i]);
    while (st.step()) {
    }
}

// On the server path stmt_ is null, which sqlite3_finalize accepts and ignores.
Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bind(int index, const QVariant& v)
{
    if (server_) return server_->bind(index, v);
    // SQLite numbers its parameters from 1, callers from 0: index 0 binds parameter 1.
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
        // Any type not listed above, a byte array or a date included, is bound as the text
        // QVariant makes of it.
        default: {
            const QByteArray t = v.toString().toUtf8();
            // SQLITE_TRANSIENT has SQLite take its own copy, as t is gone at the end of this
            // block, before step() runs.
            rc = sqlite3_bind_text(stmt_, i, t.constData(), int(t.size()), SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK) throw conn_->failure();
}

bool Statement::step()
{
    if (server_) return server_->step();
    // Asked before the first step, so a write on a read-only connection throws without touching
    // the file; preparing and binding it still succeed.
    if (conn_->readOnly() && !sqlite3_stmt_readonly(stmt_)) throw AppError(conn_->readOnlyMessage());
    const int rc = sqlite3_step(stmt_);
    conn_->waitEnded();
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw conn_->failure();
}

void Statement::reset()
{
    if (server_) return server_->reset();
    // SQLite keeps the bound values through a reset: a parameter not bound again runs with its
    // former value.
    sqlite3_reset(stmt_);
}

int Statement::columnCount() const { return server_ ? server_->columnCount() : sqlite3_column_count(stmt_); }

QString Statement::columnName(int c) const
{
    return server_ ? server_->columnName(c) : QString::fromUtf8(sqlite3_column_name(stmt_, c));
}

QString Statement::originTable(int c) const
{
    if (server_) return server_->originTable(c);
    // SQLite gives a null pointer for a computed column, which fromUtf8 turns into an empty
    // string.
    return QString::fromUtf8(sqlite3_column_table_name(stmt_, c));
}

QString Statement::originColumn(int c) const
{
    if (server_) return server_->originColumn(c);
    return QString::fromUtf8(sqlite3_column_origin_name(stmt_, c));
}

bool Statement::aggregates() const
{
    // The server refuses plain columns beside an aggregate without GROUP BY:
    // such a result has no table rowids to carry and is read-only anyway.
    if (server_) return false;
    // The engine's own program for the statement: aggregate steps are there
    // exactly when rows are folded together.
    const char* sql = sqlite3_sql(stmt_);
    sqlite3_stmt* plan = nullptr;
    // EXPLAIN lists the compiled program without running the statement, so stmt_ keeps its place
    // and its bindings do not matter.
    const QByteArray explain = QByteArray("explain ") + sql;
    if (sqlite3_prepare_v2(db_, explain.constData(), int(explain.size()), &plan, nullptr) != SQLITE_OK)
        throw conn_->failure();
    bool found = false;
    while (!found && sqlite3_step(plan) == SQLITE_ROW) {
        // Column 1 of an EXPLAIN row is the opcode's name; the search stops at the first one
        // beginning with Agg.
        const auto* op = reinterpret_cast<const char*>(sqlite3_column_text(plan, 1));
        found = op && std::strncmp(op, "Agg", 3) == 0;
    }
    sqlite3_finalize(plan);
    return found;
}

QVariant Statement::value(int c) const
{
    if (server_) return server_->value(c);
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

int Statement::type(int c) const { return server_ ? server_->type(c) : sqlite3_column_type(stmt_, c); }

qint64 Statement::integer(int c) const { return server_ ? server_->integer(c) : sqlite3_column_int64(stmt_, c); }

double Statement::real(int c) const { return server_ ? server_->real(c) : sqlite3_column_double(stmt_, c); }

const char* Statement::text(int c, int* bytes) const
{
    if (server_) return server_->text(c, bytes);
    // Text is asked for before its size, because this call may convert the value, a number for
    // instance, and the size must be that of the converted text. The pointer holds only until the
    // next step, reset or the end of the statement; a null value gives a null pointer and 0 bytes.
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
    *bytes = sqlite3_column_bytes(stmt_, c);
    return t;
}

// SQLite keeps this count per connection, not per statement: read it before another write runs
// there. A select leaves the earlier count standing.
int Statement::changes() const { return server_ ? server_->changes() : sqlite3_changes(db_); }
