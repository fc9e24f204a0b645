#include "SchemaCheck.h"
#include "AppError.h"
#include "Connection.h"
#include "Schema.h"
#include "Server.h"
#include "Statement.h"

#include <QStringList>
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
    size_t i = 0;
    for (; i < size_t(have.size()); ++i) {
        const auto& [name, type] = have[qsizetype(i)];
        if (i >= t.columns.size()) throw refuse(QStringLiteral("в таблице %1 лишний столбец %2").arg(t.name, name));
        const ColumnDef& want = t.columns[i];
        if (name.compare(want.name, Qt::CaseInsensitive) != 0)
            throw refuse(QStringLiteral("в таблице %1 на месте столбца %2 стоит %3").arg(t.name, want.name, name));
        const QString wantType = want.type == ColumnType::Integer ? typeNames.first : typeNames.second;
        if (type.compare(wantType, Qt::CaseInsensitive) != 0)
            throw refuse(QStringLiteral("в таблице %1 столбец %2 имеет тип «%3» вместо %4")
                             .arg(t.name, name, type, wantType));
        if (also) also(want, name);
    }
    if (i < t.columns.size())
        throw refuse(QStringLiteral("в таблице %1 нет столбца %2").arg(t.name, t.columns[i].name));
}

} // namespace

void file(const Connection& conn)
{
    const QString path = conn.filePath();
    const auto refuse = [&](const QString& why) {
        return AppError(QStringLiteral("Файл %1 не является базой данных библиотеки: %2").arg(path, why));
    };
    {
        Statement id(&conn, QStringLiteral("PRAGMA application_id"));  // also tells a file that is not SQLite
        if (id.step() && id.integer(0) != 0 && id.integer(0) != Connection::ApplicationId)
            throw refuse(QStringLiteral("это файл другой программы"));
    }
    QHash<QString, QString> created;  // table name in lower case: its CREATE statement
    {
        Statement tables(&conn, QStringLiteral("select name, sql from sqlite_master where type = 'table'"));
        while (tables.step()) created.insert(tables.value(0).toString().toLower(), tables.value(1).toString());
    }
    bool any = false;
    for (const TableDef& t : Schema::tables()) any = any || created.contains(t.name.toLower());
    if (!any) throw refuse(QStringLiteral("в нём нет ни одной её таблицы"));

    for (const TableDef& t : Schema::tables()) {
        if (!created.contains(t.name.toLower()))
            throw refuse(QStringLiteral("нет таблицы %1").arg(t.name));
        const QString sql = created.value(t.name.toLower()).simplified();
        Statement info(&conn, QStringLiteral("PRAGMA table_info(%1)").arg(t.name));
        Columns have;
        while (info.step()) have.append({info.value(1).toString(), info.value(2).toString()});
        checkColumns(t, have, {QStringLiteral("INTEGER"), QStringLiteral("TEXT")}, refuse,
                     [&](const ColumnDef& c, const QString& name) {
            if (c.type == ColumnType::Date && !sql.contains(QStringLiteral("\"%1 is not a valid date\"").arg(c.name)))
                throw refuse(QStringLiteral("в таблице %1 столбец %2 не проверяет, что в нём дата").arg(t.name, name));
        });
        // Without the engine's type checks a typed column would take any text.
        if (!sql.endsWith(QLatin1String(") STRICT"), Qt::CaseInsensitive))
            throw refuse(QStringLiteral("таблица %1 не проверяет типы значений своих столбцов (%2)")
                             .arg(t.name, t.columns.front().name));
    }
}

// The catalog in one round trip: start-up waits for it.
QHash<QString, Columns> serverTables(ServerLink& link)
{
    QHash<QString, Columns> columns;  // by table, in column order
    for (const QStringList& row :
         link.rows(QStringLiteral("select c.relname, a.attname, format_type(a.atttypid, a.atttypmod) "
                                  "from pg_class c join pg_attribute a on a.attrelid = c.oid "
                                  "where c.relnamespace = current_schema()::regnamespace "
                                  "and c.relkind in ('r', 'p', 'v', 'm', 'f') "
                                  "and a.attnum > 0 and not a.attisdropped order by c.relname, a.attnum")))
        columns[row[0]].append({row[1], row[2]});
    return columns;
}

void server(ServerLink& link, const QHash<QString, Columns>& tables)
{
    const auto refuse = [&](const QString& why) {
        return AppError(QStringLiteral("%1 не является базой данных библиотеки: %2").arg(link.name(), why));
    };
    bool any = false;
    for (const TableDef& t : Schema::tables()) any = any || tables.contains(t.name.toLower());
    if (!any) throw refuse(QStringLiteral("в ней есть другие таблицы, но нет ни одной таблицы библиотеки"));
    for (const TableDef& t : Schema::tables()) {
        if (!tables.contains(t.name.toLower())) throw refuse(QStringLiteral("нет таблицы %1").arg(t.name));
        checkColumns(t, tables.value(t.name.toLower()), {QStringLiteral("bigint"), QStringLiteral("text")}, refuse);
    }
    // The date checks, the program's functions and its version mark, in one
    // round trip.
    const QStringList checks = link.rows(QStringLiteral(
        "select (select count(*) from pg_constraint where conname like '% is not a valid date' "
        "and connamespace = current_schema()::regnamespace), "
        "(select count(*) from pg_proc where proname in ('foliarii_upper', 'foliarii_is_date') "
        "and pronamespace = current_schema()::regnamespace), "
        "obj_description('inventarnaia_kniga1'::regclass, 'pg_class')")).value(0);
    int dates = 0;
    for (const TableDef& t : Schema::tables())
        for (const ColumnDef& c : t.columns) dates += c.type == ColumnType::Date;
    if (checks.value(0).toInt() != dates) throw refuse(QStringLiteral("её столбцы дат не проверяют, что в них дата"));
    if (checks.value(1).toInt() != 2)
        throw refuse(QStringLiteral("в ней нет функций программы (foliarii_upper и других)"));
    const QString mark = checks.value(2);
    const int version = Connection::SchemaVersion;
    if (mark != QStringLiteral("foliarii %1").arg(version))
        throw refuse(mark.startsWith(QLatin1String("foliarii "))
                         ? QStringLiteral("её таблицы другой версии (%1), программа знает версию %2")
                               .arg(mark.section(u' ', 1), QString::number(version))
                         : QStringLiteral("её таблицы созданы не программой"));
}

} // namespace SchemaCheck
