/*
 * Turns edits of one row of a query's result into parameterized statements against the tables its
 * fields came from. The result's shape says which table and column each field belongs to, and that
 * mapping drives both the SQL text and the order of the bound values. Update and delete share one
 * condition built from the rowid and the values read, and a write that does not hit exactly one
 * row is thrown as an error. Rowids in the result are refreshed after a write, since later writes
 * and rereads find the row by them.
 */
#include "RowWriting.h"
#include "AppError.h"
#include "Connection.h"
#include "QueryRows.h"
#include "Statement.h"
#include "Transaction.h"

namespace {

// The refusal of a write whose row is no longer as it was read.
AppError changedSinceRead(const QString& outcome)
{
    return AppError(QStringLiteral("Запись изменена или удалена после того, как список был прочитан; %1. "
                                   "Прочитайте список заново").arg(outcome));
}

// "rowid = ? and column IS ? and ..." over the fields read from a table, and their values.
QString matchRead(const QueryRows& rows, int row, int table, QList<QVariant>& values)
{
    // Appends to values instead of replacing them, so a caller may put its own values first as
    // long as their placeholders come first in the statement. Fields of other tables are skipped.
    const ResultShape& shape = rows.shape();
    QStringList conditions{QStringLiteral("rowid = ?")};
    values << rows.rowid(row, table);
    for (int f = 0; f < shape.names.size(); ++f) {
        if (shape.tableOf[f] != table) continue;
        // IS also matches null with null; with = a column read as null would never match and the
        // row would seem changed.
        conditions << shape.columnOf[f] + QStringLiteral(" IS ?");
        values << FieldValue::toStorage(rows.types()[f], rows.cell(row, f));
    }
    return conditions.join(QLatin1String(" and "));
}

// A value typed into a whole-number column that is no whole number. The file
// refuses it naming the column; the server names only the value, so on the
// server it is refused here, before the write, with the column named.
void refuseNoNumberOnServer(const Connection* conn, const QueryRows& rows, int f, const QVariant& v)
{
    if (!conn->onServer() || rows.types()[f] != ColumnType::Integer) return;
    // Null and values that are not strings pass; only typed text is parsed. " 12 " passes because
    // it is trimmed, "1.5" and 9223372036854775808 do not.
    if (v.isNull() || v.typeId() != QMetaType::QString) return;
    bool whole = false;
    v.toString().trimmed().toLongLong(&whole);
    if (whole) return;
    const ResultShape& shape = rows.shape();
    throw AppError(QStringLiteral("Значение «%1» не подходит столбцу %2.%3: это не целое число или оно слишком велико")
                       .arg(v.toString(), shape.tables[shape.tableOf[f]], shape.columnOf[f]));
}

} // namespace

namespace RowWriting {

void insert(const Connection* conn, QueryRows& rows, int row, const QList<QVariant>& values)
{
    const ResultShape& shape = rows.shape();
    const QString table = shape.tables.first();
    QStringList marks;
    for (int f = 0; f < shape.names.size(); ++f) marks << QStringLiteral("?");
    Statement st(conn, QStringLiteral("insert into %1 (%2) values (%3) returning rowid")
                           .arg(table, shape.columnOf.join(u','), marks.join(u',')));
    for (int f = 0; f < shape.names.size(); ++f) {
        // A refusal here throws before the first step, so nothing has been inserted.
        refuseNoNumberOnServer(conn, rows, f, values[f]);
        st.bind(f, FieldValue::toStorage(rows.types()[f], values[f]));
    }
    if (st.step()) rows.setRowid(row, 0, st.integer(0));
    while (st.step()) {
    }
}

void update(const Connection* conn, QueryRows& rows, int row, const QList<QVariant>& pending)
{
    const ResultShape& shape = rows.shape();
    std::vector<qint64> readIds;
    // Kept because the loop below replaces rowids table by table, before the commit.
    for (int t = 0; t < shape.tables.size(); ++t) readIds.push_back(rows.rowid(row, t));
    Transaction write(conn);
    try {
        for (int t = 0; t < shape.tables.size(); ++t) {
            QStringList sets;
            QList<QVariant> values;
            for (int f = 0; f < shape.names.size(); ++f) {
                if (shape.tableOf[f] != t) continue;
                const QVariant read = rows.cell(row, f);
                // An equal value of another type still counts as changed.
                if (FieldValue::same(pending[f], read) && pending[f].typeId() == read.typeId()) continue;
                refuseNoNumberOnServer(conn, rows, f, pending[f]);
                sets << shape.columnOf[f] + QStringLiteral(" = ?");
                values << FieldValue::toStorage(rows.types()[f], pending[f]);
            }
            if (sets.isEmpty()) continue;
            // Appended after the new values, matching the placeholders: with two changed fields,
            // binds 0 and 1 are the new values, 2 is the rowid, and the values read follow from 3.
            const QString where = matchRead(rows, row, t, values);
            // The row's rowid as it is after the write: on a server a row
            // written takes a new place.
            Statement st(conn, QStringLiteral("update %1 set %2 where %3 returning rowid")
                                   .arg(shape.tables[t], sets.join(u','), where));
            for (int i = 0; i < values.size(); ++i) st.bind(i, values[i]);
            int written = 0;
            qint64 now = 0;
            for (; st.step(); ++written) now = st.integer(0);
            // Zero rows means the condition no longer matched; throwing here abandons the tables
            // already written too.
            if (written != 1) throw changedSinceRead(QStringLiteral("изменение не записано"));
            rows.setRowid(row, t, now);
        }
        write.commit();
    } catch (...) {
        // Rowids taken from writes that were not committed would point at the wrong place, so all
        // go back to those read.
        for (int t = 0; t < shape.tables.size(); ++t) rows.setRowid(row, t, readIds[size_t(t)]);
        throw;
    }
}

void remove(const Connection* conn, const QueryRows& rows, int row)
{
    QList<QVariant> values;
    const QString where = matchRead(rows, row, 0, values);
    Statement st(conn, QStringLiteral("delete from %1 where %2").arg(rows.shape().tables.first(), where));
    for (int i = 0; i < values.size(); ++i) st.bind(i, values[i]);
    st.step();
    // No rowid is returned here, so the count of changed rows tells whether the condition matched.
    if (st.changes() != 1) throw changedSinceRead(QStringLiteral("запись не удалена"));
}

void reread(const Connection* conn, QueryRows& rows, int row)
{
    const ResultShape& shape = rows.shape();
    // Starts from the values held, so fields of a table whose row is gone keep them.
    QList<QVariant> values = rows.row(row);
    for (int t = 0; t < shape.tables.size(); ++t) {
        QList<int> fields;
        QStringList columns;
        for (int f = 0; f < shape.names.size(); ++f)
            if (shape.tableOf[f] == t) fields << f, columns << shape.columnOf[f];
        // Result column i belongs to fields[i]: if table 0 owns fields 0 and 2, its column 1 goes
        // to values[2].
        Statement st(conn, QStringLiteral("select %1 from %2 where rowid = ?").arg(columns.join(u','), shape.tables[t]));
        st.bind(0, rows.rowid(row, t));
        if (!st.step()) continue;
        for (int i = 0; i < fields.size(); ++i)
            values[fields[i]] = FieldValue::fromStorage(rows.types()[fields[i]], st.value(i));
    }
    rows.replaceRow(row, values);
}

} // namespace RowWriting
