/*
 * Decides whether an open database holds the tables the program works with, and returns its schema
 * version or throws an AppError naming the first mismatch. Both engines end in the same
 * comparison: tablesOf() lists the tables for the version found and checkColumns() sets each
 * against the columns the engine reports. file() reads the version first and then collects the
 * tables itself. server() works on the map that serverTables() fetched earlier, and checks the
 * base tables before it asks for the version. The refuse() lambdas put the name of the database in
 * front of each reason.
 */
#include "SchemaCheck.h"
#include "AppError.h"
#include "Connection.h"
#include "Schema.h"
#include "Server.h"
#include "Statement.h"

#include <QSet>
#include <QStringList>
#include <algorithm>
#include <cstddef>
#include <functional>

namespace SchemaCheck {

namespace {

// The columns of a table against the program's, in order: the first one
// missing, extra, misplaced or of another type (the engine's names of the
// integer and text types) is refused. also() sees each column found right,
// with its name as the engine spells it.
void checkColumns(const TableDef& t, const Columns& have, const QPair<QString, QString>& typeNames,
                  const std::function<AppError(const QString&)>& refuse,
                  const std::function<void(const ColumnDef&, const QString&)>& also = {})
{
    // Declared outside the loop because its final value tells, after a clean run, which expected
    // column comes next.
    size_t i = 0;
    for (; i < size_t(have.size()); ++i) {
        const auto& [name, type] = have[qsizetype(i)];
        // Must come before t.columns[i] is read: with three expected columns and four present, i =
        // 3 is refused here instead of indexing past the end.
        if (i >= t.columns.size()) throw refuse(QStringLiteral("в таблице %1 лишний столбец %2").arg(t.name, name));
        const ColumnDef& want = t.columns[i];
        // A column lost from the middle shows up here as a misplaced one: a, b, c expected and a,
        // c present fails at i = 1, with c standing in place of b. Only columns cut off the end
        // get as far as the check after the loop.
        if (name.compare(want.name, Qt::CaseInsensitive) != 0)
            throw refuse(QStringLiteral("в таблице %1 на месте столбца %2 стоит %3").arg(t.name, want.name, name));
        // Every type but Integer is stored as text, dates included. That a date column accepts
        // only dates is checked apart, through also() for a file and by counting constraints on
        // the server.
        const QString wantType = want.type == ColumnType::Integer ? typeNames.first : typeNames.second;
        if (type.compare(wantType, Qt::CaseInsensitive) != 0)
            throw refuse(QStringLiteral("в таблице %1 столбец %2 имеет тип «%3» вместо %4")
                             .arg(t.name, name, type, wantType));
        if (also) also(want, name);
    }
    // An empty list of columns also ends here, with i still 0, and the message names the first
    // expected column.
    if (i < t.columns.size())
        throw refuse(QStringLiteral("в таблице %1 нет столбца %2").arg(t.name, t.columns[i].name));
}

// The tables a database of that version holds.
std::vector<TableDef> tablesOf(int version)
{
    // The steps add up: version 3 gives the base tables, the events, the stocktaking and the
    // scans. The base tables must stay in front, since server() skips that many entries to reach
    // the later ones.
    std::vector<TableDef> tables = Schema::tables();
    if (version >= 2) tables.push_back(Schema::eventsTable());
    if (version >= 3) {
        tables.push_back(Schema::stocktakingTable());
        tables.push_back(Schema::scansTable());
    }
    if (version >= 4) tables.push_back(Schema::changeLogTable());
    if (version >= 5) tables.push_back(Schema::holdsTable());
    if (version >= 6) tables.push_back(Schema::pinsTable());
    return tables;
}

// Takes the version as text because the server's mark may hold something that is not a number, and
// the message shows it as found.
QString newerVersion(const QString& version)
{
    return QStringLiteral("её таблицы другой версии (%1), программа знает версию %2")
        .arg(version, QString::number(Connection::SchemaVersion));
}

} // namespace

int file(const Connection& conn)
{
    const QString path = conn.filePath();
    const auto refuse = [&](const QString& why) {
        return AppError(QStringLiteral("Файл %1 не является базой данных библиотеки: %2").arg(path, why));
    };
    int version = 0;
    {
        Statement id(&conn, QStringLiteral("select application_id, user_version from pragma_application_id, "
                                           "pragma_user_version"));  // also tells a file that is not SQLite
        if (id.step()) {
            // SQLite reports 0 for a file that was never given an application id, so 0 is let
            // through and the tables decide.
            if (id.integer(0) != 0 && id.integer(0) != Connection::ApplicationId)
                throw refuse(QStringLiteral("это файл другой программы"));
            version = int(id.integer(1));
        }
    }
    // Refused before the tables are compared: tablesOf() has no steps for a newer version, and the
    // version explains more than some unexpected column would.
    if (version > Connection::SchemaVersion)
        throw refuse(newerVersion(QString::number(version)));
    // SQLite's default user_version of 0 becomes 1 here, so tablesOf() gives just the base tables
    // and the trigger checks below are skipped.
    version = std::max(version, 1);  // the six tables without a version of their own
    QHash<QString, QString> created;  // table name in lower case: its CREATE statement
    QSet<QString> triggers;
    {
        Statement objects(&conn, QStringLiteral("select type, name, sql from sqlite_master "
                                                "where type in ('table', 'trigger')"));
        while (objects.step()) {
            // Tables are keyed in lower case because SQLite ignores case in their names. Trigger
            // names are kept as spelled, so the lookups below need the exact spelling.
            if (objects.value(0).toString() == QLatin1String("trigger")) triggers << objects.value(1).toString();
            else created.insert(objects.value(1).toString().toLower(), objects.value(2).toString());
        }
    }
    // Tells a database of something else from an incomplete one: with no base table at all the
    // message says so, while with at least one present the loop below names the table that is
    // missing.
    bool any = false;
    for (const TableDef& t : Schema::tables()) any = any || created.contains(t.name.toLower());
    if (!any) throw refuse(QStringLiteral("в нём нет ни одной её таблицы"));

    for (const TableDef& t : tablesOf(version)) {
        if (!created.contains(t.name.toLower()))
            throw refuse(QStringLiteral("нет таблицы %1").arg(t.name));
        // Runs of spaces and line breaks become single spaces, so the two text searches below do
        // not depend on how the CREATE statement was laid out.
        const QString sql = created.value(t.name.toLower()).simplified();
        // In the rows of table_info, column 1 is the name and column 2 the declared type.
        Statement info(&conn, QStringLiteral("PRAGMA table_info(%1)").arg(t.name));
        Columns have;
        while (info.step()) have.append({info.value(1).toString(), info.value(2).toString()});
        checkColumns(t, have, {QStringLiteral("INTEGER"), QStringLiteral("TEXT")}, refuse,
                     [&](const ColumnDef& c, const QString& name) {
            // The date check is recognised by the error text inside the CREATE statement: a column
            // d needs "d is not a valid date" there, in double quotes. The search uses the
            // program's spelling of the name, the message the file's.
            if (c.type == ColumnType::Date && !sql.contains(QStringLiteral("\"%1 is not a valid date\"").arg(c.name)))
                throw refuse(QStringLiteral("в таблице %1 столбец %2 не проверяет, что в нём дата").arg(t.name, name));
        });
        // Without the engine's type checks a typed column would take any text.
        if (!sql.endsWith(QLatin1String(") STRICT"), Qt::CaseInsensitive))
            throw refuse(QStringLiteral("таблица %1 не проверяет типы значений своих столбцов (%2)")
                             .arg(t.name, t.columns.front().name));
    }
    // Each group of triggers is asked for from the version that brought it: version 1 needs none,
    // version 3 only the first group, version 5 all three.
    if (version >= 2)
        for (const QString& trigger : Schema::eventTriggers())
            if (!triggers.contains(trigger))
                throw refuse(QStringLiteral("нет триггера %1, который записывает события выдач").arg(trigger));
    if (version >= 4)
        for (const QString& trigger : Schema::changeLogTriggers())
            if (!triggers.contains(trigger))
                throw refuse(QStringLiteral("нет триггера %1, который записывает изменённые строки").arg(trigger));
    if (version >= 5)
        for (const QString& trigger : Schema::holdsLogTriggers())
            if (!triggers.contains(trigger))
                throw refuse(QStringLiteral("нет триггера %1, который записывает изменённые брони").arg(trigger));
    return version;
}

// The catalog in one round trip: start-up waits for it.
QHash<QString, Columns> serverTables(ServerLink& link)
{
    QHash<QString, Columns> columns;  // by table, in column order
    // Numbers below 1 are PostgreSQL's system columns, and dropped columns stay in pg_attribute;
    // either would look like an extra column. The order by attnum gives checkColumns() the table's
    // own order.
    for (const QStringList& row :
         link.rows(QStringLiteral("select c.relname, a.attname, format_type(a.atttypid, a.atttypmod) "
                                  "from pg_class c join pg_attribute a on a.attrelid = c.oid "
                                  "where c.relnamespace = current_schema()::regnamespace "
                                  "and c.relkind in ('r', 'p', 'v', 'm', 'f') "
                                  "and a.attnum > 0 and not a.attisdropped order by c.relname, a.attnum")))
        columns[row[0]].append({row[1], row[2]});
    return columns;
}

int server(ServerLink& link, const QHash<QString, Columns>& tables)
{
    const auto refuse = [&](const QString& why) {
        return AppError(QStringLiteral("%1 не является базой данных библиотеки: %2").arg(link.name(), why));
    };
    bool any = false;
    for (const TableDef& t : Schema::tables()) any = any || tables.contains(t.name.toLower());
    if (!any) throw refuse(QStringLiteral("в ней есть другие таблицы, но нет ни одной таблицы библиотеки"));
    // Comes before the query below, whose regclass casts fail with a bare engine error when the
    // relation does not exist.
    for (const TableDef& t : Schema::tables()) {
        if (!tables.contains(t.name.toLower())) throw refuse(QStringLiteral("нет таблицы %1").arg(t.name));
        checkColumns(t, tables.value(t.name.toLower()), {QStringLiteral("bigint"), QStringLiteral("text")}, refuse);
    }
    // The version mark, the date checks, the program's functions and the
    // trigger of the events, in one round trip.
    const QStringList checks = link.rows(QStringLiteral(
        "select obj_description('inventarnaia_kniga1'::regclass, 'pg_class'), "
        "(select count(*) from pg_constraint where conname like '% is not a valid date' "
        "and connamespace = current_schema()::regnamespace), "
        "(select count(*) from pg_proc where proname in ('foliarii_upper', 'foliarii_is_date', '%1', '%3', '%4') "
        "and pronamespace = current_schema()::regnamespace), "
        "(select count(*) from pg_trigger where tgname = '%2' and tgrelid = 'vidacha_knig31'::regclass), "
        "(select count(*) from pg_trigger t join pg_class c on c.oid = t.tgrelid where t.tgname in ('%5', '%6') "
        "and c.relnamespace = current_schema()::regnamespace)")
        .arg(Schema::ServerEventFunction, Schema::ServerEventTrigger, Schema::ServerChangeFunction,
             Schema::ServerTruncateFunction, Schema::ServerChangeTrigger, Schema::ServerTruncateTrigger)).value(0);
    const QString mark = checks.value(0);
    if (!mark.startsWith(QLatin1String("foliarii ")))
        throw refuse(QStringLiteral("её таблицы созданы не программой"));
    bool known = false;
    // Everything after the first space must be a number: "foliarii 5" gives 5, while "foliarii 5
    // x" leaves "5 x", which does not convert and is refused.
    const int version = mark.section(u' ', 1).toInt(&known);
    if (!known || version < 1 || version > Connection::SchemaVersion) throw refuse(newerVersion(mark.section(u' ', 1)));
    const std::vector<TableDef> ofVersion = tablesOf(version);
    // Starts past the base tables, already compared above. For version 1 nothing is left to do.
    for (auto t = ofVersion.begin() + std::ptrdiff_t(Schema::tables().size()); t != ofVersion.end(); ++t) {
        if (!tables.contains(t->name)) throw refuse(QStringLiteral("нет таблицы %1").arg(t->name));
        checkColumns(*t, tables.value(t->name), {QStringLiteral("bigint"), QStringLiteral("text")}, refuse);
    }
    // The expected number of date constraints is counted from the definitions, one for each date
    // column of this version; a surplus is refused just as a shortage is.
    int dates = 0;
    for (const TableDef& t : ofVersion)
        for (const ColumnDef& c : t.columns) dates += c.type == ColumnType::Date;
    if (checks.value(1).toInt() != dates) throw refuse(QStringLiteral("её столбцы дат не проверяют, что в них дата"));
    // Two functions belong to every version, the event function joins them at version 2, and the
    // change and truncate functions at version 4: 2, 3, then 5.
    if (checks.value(2).toInt() != (version >= 4 ? 5 : version >= 2 ? 3 : 2))
        throw refuse(QStringLiteral("в ней нет функций программы (foliarii_upper и других)"));
    if (version >= 2 && checks.value(3).toInt() != 1)
        throw refuse(QStringLiteral("нет триггера %1, который записывает события выдач").arg(Schema::ServerEventTrigger));
    // (Version 5 logs the holds' changes too.)
    const int logged = int(Schema::tables().size()) + (version >= 5 ? 1 : 0);
    if (version >= 4 && checks.value(4).toInt() != 2 * logged)
        throw refuse(QStringLiteral("нет триггеров %1, которые записывают изменённые строки").arg(Schema::ServerChangeTrigger));
    return version;
}

} // namespace SchemaCheck
