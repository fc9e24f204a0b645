/*
 * Reads, trims and suspends the log of changed rows, with SQL chosen by whether the database is a
 * file or on the server. A reader starts from the Mark of now(), passes it to since() and keeps
 * the Mark returned for its next call. Table layouts come from layout() or along with the entries
 * of since(), and on the server both go through serverFiles() and readFiles(), which must agree on
 * the order of the tables. BulkWrite takes the triggers away when constructed and puts them back
 * only in finish(), so its user must reach finish() before the commit.
 */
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
    // Both values come from one statement, hence one snapshot. With a mark of number 10 and open
    // transaction 500, an entry 9 that transaction 500 commits later fails "num > 10" in since()
    // but is caught by "tranzaktsiia >= 500". An empty log gives number 0.
    Statement st(conn, conn->onServer() ? QStringLiteral("select coalesce(max(num), 0), "
                                                         "pg_snapshot_xmin(pg_current_snapshot())::text::bigint "
                                                         "from zhurnal_izmenenii")
                                        : QStringLiteral("select coalesce(max(num), 0), 0 from zhurnal_izmenenii"));
    st.step();
    return {st.integer(0), st.integer(1)};
}

namespace {

// The server's files of the six tables, in the order of Schema::tables(), as
// one text "{file,file,...}" (a function of the server's catalogue cache for
// each: read at every look at the log, it costs next to nothing).
QString serverFiles()
{
    QStringList files;
    for (const TableDef& t : Schema::tables()) files << QStringLiteral("pg_relation_filenode('%1'::regclass)").arg(t.name);
    return QStringLiteral("array[%1]::text").arg(files.join(u','));
}

std::map<QString, qint64> readFiles(const QString& text)
{
    std::map<QString, qint64> files;
    // The braces are cut off and the numbers matched to the tables by position: "{11,12}" gives 11
    // to the first table of Schema::tables() and 12 to the second.
    const QStringList numbers = text.mid(1, text.size() - 2).split(u',');
    for (size_t i = 0; i < Schema::tables().size() && qsizetype(i) < numbers.size(); ++i)
        files[Schema::tables()[i].name.toLower()] = numbers[qsizetype(i)].toLongLong();
    return files;
}

} // namespace

qint64 Layout::of(const QString& table) const
{
    // Only the server fills files, so an empty map means a file, where one schema version answers
    // for whichever table is asked. The name must be in lower case, as readFiles() stores it; an
    // unknown one gives 0.
    if (files.empty()) return schema;
    const auto it = files.find(table);
    return it == files.end() ? 0 : it->second;
}

Layout layout(const Connection* conn)
{
    Statement st(conn, conn->onServer() ? QStringLiteral("select 0, %1").arg(serverFiles())
                                        : QStringLiteral("select schema_version, null from pragma_schema_version"));
    st.step();
    Layout out;
    out.schema = st.integer(0);
    if (conn->onServer()) out.files = readFiles(st.value(1).toString());
    return out;
}

QStringList unlogged(const Connection* conn)
{
    if (conn->onServer()) return {};
    QStringList present;
    Statement st(conn, QStringLiteral("select name from sqlite_master where type = 'trigger'"));
    while (st.step()) present << st.value(0).toString().toLower();
    QStringList out;
    for (const TableDef& t : Schema::tables()) {
        const QString table = t.name.toLower();
        // One missing trigger is enough to report the table, and the break keeps it from being
        // listed twice. The underscore after the name keeps a table from claiming the triggers of
        // another whose name merely begins the same.
        for (const QString& trigger : Schema::changeLogTriggers())
            if (trigger.startsWith(QStringLiteral("zhurnal_%1_").arg(table)) && !present.contains(trigger.toLower())) {
                out << table;
                break;
            }
    }
    return out;
}

// The number means something only beside an earlier one from the same connection, and that
// connection's own commits do not move it.
qint64 dataVersion(const Connection* conn)
{
    Statement v(conn, QStringLiteral("PRAGMA data_version"));
    v.step();
    return v.integer(0);
}

Read since(const Connection* conn, const Mark& from)
{
    // The first row carries the server's oldest open transaction and the
    // files of its tables, or the file's schema version.
    Statement st(conn, conn->onServer()
                           ? QStringLiteral("select -1, %1, null, pg_snapshot_xmin(pg_current_snapshot())::text::bigint "
                                            "union all select num, tablitsa, stroka, tranzaktsiia from zhurnal_izmenenii "
                                            "where num > ? or tranzaktsiia >= ? order by 1")
                                 .arg(serverFiles())
                           : QStringLiteral("select -1, null, null, schema_version from pragma_schema_version "
                                            "union all select num, tablitsa, stroka, 0 from zhurnal_izmenenii where num > ? "
                                            "order by 1"));
    st.bind(0, from.num);
    if (conn->onServer()) st.bind(1, from.openFrom);
    Read read;
    // Starting from the caller's mark keeps the reader's place when no entry is found, and on the
    // file leaves openFrom as it was given.
    read.mark = from;
    while (st.step()) {
        // The heading row is numbered -1 so that "order by 1" puts it ahead of the entries. Being
        // part of the same statement, it describes the very snapshot the entries were read from.
        if (st.integer(0) < 0) {
            if (conn->onServer()) {
                read.mark.openFrom = st.integer(3);
                read.layout.files = readFiles(st.value(1).toString());
            } else {
                read.layout.schema = st.integer(3);
            }
            continue;
        }
        Entry e;
        e.num = st.integer(0);
        // A null table name leaves e.table empty, which is what makes the entry a marker.
        if (st.type(1) != SQLITE_NULL) {
            int bytes = 0;
            const char* t = st.text(1, &bytes);
            e.table = QString::fromUtf8(t, bytes);
        }
        e.row = st.integer(2);
        e.transaction = st.integer(3);
        // Entries read again on the server may be numbered below the mark: after 10, a late entry
        // 9 must not move it back.
        read.mark.num = std::max(read.mark.num, e.num);
        read.entries.push_back(std::move(e));
    }
    return read;
}

qint64 trim(const Connection* conn, qint64 kept)
{
    // Nothing older than the kept: nothing is written.
    Statement oldest(conn, QStringLiteral("select coalesce(min(num), 0), coalesce(max(num), 0) from zhurnal_izmenenii"));
    oldest.step();
    // With numbers 1 to 250 and 100 kept, from is 151: 150 entries go and 151 turns into the
    // marker. The count is of numbers, not rows, so gaps leave fewer rows. An empty log has 0 for
    // both ends and nothing is deleted.
    const qint64 from = oldest.integer(1) - kept + 1;
    if (oldest.integer(0) >= from) return 0;
    Statement drop(conn, QStringLiteral("delete from zhurnal_izmenenii where num < ?"));
    drop.bind(0, from);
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
    // Tables below version 4 have no log, so there are no triggers to drop, nor any to restore in
    // finish().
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
    // The rows written meanwhile left no entries; the marker sends readers to the tables
    // themselves. Without it they would go on as if nothing had changed.
    Statement::run(conn_, Schema::changeLogMarker());
}

} // namespace ChangeLog
