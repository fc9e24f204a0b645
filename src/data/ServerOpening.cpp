// Reaching the database on the server: the link, the program's functions and
// the tables of an empty database, the move of an older database to the
// current version, then the check of what is there.
#include "AppError.h"
#include "Connection.h"
#include "Schema.h"
#include "SchemaCheck.h"
#include "Server.h"
#include "Transaction.h"

Connection::Connection(const ServerAddress& server)
    : readOnly_(server.access == Access::ReadOnly), onServer_(true), serverUri_(server.uri)
{
    if (server.inBackground)
        opening_ = std::async(std::launch::async, &Connection::openServer, server.uri, server.access);
    else server_ = openServer(server.uri, server.access);
}

namespace {

// The version mark of the database's tables.
void markVersion(ServerLink& link, int version)
{
    link.run(QStringLiteral("comment on table inventarnaia_kniga1 is 'foliarii %1'").arg(version));
}

// The program's functions, the six tables, the indexes of the searched
// columns and what the later versions add, in one transaction under a lock of the
// program's own: two desks starting at once on an empty database wait for
// each other, and the second finds the tables made.
void createServerTables(ServerLink& link)
{
    Transaction creating(link);
    link.run(QStringLiteral("select pg_advisory_xact_lock(%1)").arg(Connection::ApplicationId));
    if (SchemaCheck::serverTables(link).isEmpty()) {
        const auto [from, to] = serverFoldLetters();
        link.run(QStringLiteral(
                     "create or replace function foliarii_upper(text) returns text language sql immutable strict "
                     "parallel safe as $f$ select translate($1, '%1', '%2') $f$;"
                     "create or replace function foliarii_is_date(text) returns boolean language plpgsql immutable "
                     "strict as $f$ begin return $1 ~ '^[0-9]{4}-[0-9]{2}-[0-9]{2}$' "
                     "and to_char($1::date, 'YYYY-MM-DD') = $1; exception when others then return false; end $f$")
                     .arg(from, to));
        for (const TableDef& t : Schema::tables()) link.run(Schema::serverCreateStatement(t));
        for (const QString& searched : Schema::searchedColumns()) {
            const QString table = searched.section(u'.', 0, 0), column = searched.section(u'.', 1);
            link.run(QStringLiteral("create index %1_%2_fold on %1 (foliarii_upper(%2) text_pattern_ops)")
                         .arg(table, column));
        }
        for (const QString& sql : Schema::serverStatementsAfter(1)) link.run(sql);
        markVersion(link, Connection::SchemaVersion);
    }
    creating.commit();
}

// An older version to the current one in one transaction under the same
// lock: what each later version adds (version 2: the events table, its
// indexes, the trigger and its function; version 3: the stocktaking tables
// and their indexes; version 4: the log of changed rows; version 5: the
// holds; version 6: the readers' PINs), the new mark. A desk that moved it meanwhile leaves
// nothing to do. Loans made before keep no events. A failure leaves the
// database at its version.
void upgradeServer(ServerLink& link, int from)
{
    try {
        Transaction moving(link);
        link.run(QStringLiteral("select pg_advisory_xact_lock(%1)").arg(Connection::ApplicationId));
        const QString mark = link.rows(QStringLiteral("select obj_description('inventarnaia_kniga1'::regclass, "
                                                      "'pg_class')"))
                                 .value(0)
                                 .value(0);
        bool known = false;
        const int now = mark.section(u' ', 1).toInt(&known);
        if (known && now < Connection::SchemaVersion) {
            for (const QString& sql : Schema::serverStatementsAfter(now)) link.run(sql);
            markVersion(link, Connection::SchemaVersion);
        }
        moving.commit();
    } catch (const AppError& e) {
        QString database = link.name();  // "база данных ... на сервере ..."
        database[0] = database[0].toUpper();
        throw AppError(QStringLiteral("%1: её не удалось перевести на версию %2, в которой ведутся история выдач, "
                                      "инвентаризация, брони и PIN читателей для каталога: %3. Она осталась прежней (версия %4)")
                           .arg(database)
                           .arg(Connection::SchemaVersion)
                           .arg(e.message())
                           .arg(from));
    }
}

} // namespace

// An empty database gets the program's functions and tables; then, as for a
// file, the tables must be the program's exactly. Reads only when refused.
std::unique_ptr<ServerLink> Connection::openServer(const QString& uri, Access access)
{
    // A statement that waits for a row another desk holds shows the wait.
    auto link = std::make_unique<ServerLink>(uri, &Connection::showWaiting, access == Access::ReadOnly);
    QHash<QString, SchemaCheck::Columns> tables = SchemaCheck::serverTables(*link);
    const auto refused = [&](const QString& why) {
        QString database = link->name();  // "база данных ... на сервере ..."
        database[0] = database[0].toUpper();
        return AppError(QStringLiteral("%1 %2: её готовит программа библиотекаря, подключившись к ней первой")
                            .arg(database, why));
    };
    if (tables.isEmpty()) {
        if (access == Access::ReadOnly) throw refused(QStringLiteral("пуста"));
        createServerTables(*link);
        tables = SchemaCheck::serverTables(*link);
    }
    if (const int version = SchemaCheck::server(*link, tables); version < Connection::SchemaVersion) {
        if (access == Access::ReadOnly)
            throw refused(QStringLiteral("ещё в версии %1, а не %2").arg(version).arg(Connection::SchemaVersion));
        upgradeServer(*link, version);
        SchemaCheck::server(*link, SchemaCheck::serverTables(*link));
    }
    return link;
}
