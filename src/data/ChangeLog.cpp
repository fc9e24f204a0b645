#include "ChangeLog.h"
#include "Connection.h"
#include "Schema.h"
#include "Server.h"
#include "Statement.h"

#include <algorithm>
#include <sqlite3.h>

namespace ChangeLog {

Mark now(const Connection* conn)
{
    Statement st(conn, conn->onServer() ? QStringLiteral("select coalesce(max(num), 0), "
                                                         "pg_snapshot_xmin(pg_current_snapshot())::text::bigint "
                                                         "from zhurnal_izmenenii")
                                        : QStringLiteral("select coalesce(max(num), 0), 0 from zhurnal_izmenenii"));
    st.step();
    return {st.integer(0), st.integer(1)};
}

Read since(const Connection* conn, const Mark& from)
{
    // On the server the first row carries the snapshot's oldest open transaction.
    Statement st(conn, conn->onServer()
                           ? QStringLiteral("select -1, null, null, pg_snapshot_xmin(pg_current_snapshot())::text::bigint "
                                            "union all select num, tablitsa, stroka, tranzaktsiia from zhurnal_izmenenii "
                                            "where num > ? or tranzaktsiia >= ? order by 1")
                           : QStringLiteral("select num, tablitsa, stroka, 0 from zhurnal_izmenenii where num > ? "
                                            "order by num"));
    st.bind(0, from.num);
    if (conn->onServer()) st.bind(1, from.openFrom);
    Read read;
    read.mark = from;
    while (st.step()) {
        if (st.integer(0) < 0) {
            read.mark.openFrom = st.integer(3);
            continue;
        }
        Entry e;
        e.num = st.integer(0);
        if (st.type(1) != SQLITE_NULL) {
            int bytes = 0;
            const char* t = st.text(1, &bytes);
            e.table = QString::fromUtf8(t, bytes);
        }
        e.row = st.integer(2);
        e.transaction = st.integer(3);
        read.mark.num = std::max(read.mark.num, e.num);
        read.entries.push_back(std::move(e));
    }
    return read;
}

qint64 trim(const Connection* conn, qint64 kept)
{
    Statement drop(conn, QStringLiteral("delete from zhurnal_izmenenii where num < ?"));
    drop.bind(0, now(conn).num - kept + 1);
    drop.step();
    const qint64 gone = drop.changes();
    // The oldest entry kept becomes the marker of those dropped before it.
    if (gone > 0)
        Statement::run(conn, QStringLiteral("update zhurnal_izmenenii set tablitsa = null, stroka = null "
                                            "where num = (select min(num) from zhurnal_izmenenii)"));
    return gone;
}

BulkWrite::BulkWrite(const Connection* conn) : conn_(conn)
{
    if (conn_->schemaVersion() < 4) return;
    for (const QString& sql : conn_->onServer() ? Schema::serverChangeLogDrops() : Schema::changeLogDrops())
        Statement::run(conn_, sql);
}

void BulkWrite::finish()
{
    if (conn_->schemaVersion() < 4) return;
    for (const QString& sql : conn_->onServer() ? Schema::serverChangeLogTriggerStatements()
                                                : Schema::changeLogTriggerStatements())
        Statement::run(conn_, sql);
    Statement::run(conn_, Schema::changeLogMarker());
}

} // namespace ChangeLog
