#pragma once
// The six tables of the database, their columns in table order and the types
// the program gives them. Dates are kept as ISO text (yyyy-MM-dd) and the
// engine refuses anything that is not a real calendar date; integer columns
// refuse text (STRICT tables).
//
// Schema version 2 adds, beside the six tables, the circulation events: a
// table the engine itself writes, from triggers on vidacha_knig31, in the
// transaction of the change each event records.
#include <QString>
#include <QStringList>
#include <vector>

enum class ColumnType { Integer, Text, Date };

struct ColumnDef {
    QString name;
    ColumnType type;
};

struct TableDef {
    QString name;
    std::vector<ColumnDef> columns;
};

namespace Schema {

const std::vector<TableDef>& tables();

// The statement that creates a table.
QString createStatement(const TableDef& table);

// The same table on the database server: 64-bit integers, dates checked by
// the program's function foliarii_is_date.
QString serverCreateStatement(const TableDef& table);
// The columns whose searches the server answers from an index of their folded
// text, as "table.column".
const QStringList& searchedColumns();

// The type of a column known to the schema by its name (names mean the same
// in every table); Text for a name the schema does not know.
ColumnType typeOfColumn(const QString& name);

// ------------------------------------------------------------ version 2

// The events of circulation: one row per event of a loan. num, inv_num and
// num_chit_b are the loan's; sobytie one of the words below; vremia the
// local time of the change, "yyyy-MM-dd HH:mm:ss"; data_vozvr the loan's due
// date after it.
const TableDef& eventsTable();
inline const QString EventIssued = QStringLiteral("выдача");            // a loan inserted
inline const QString EventRenewed = QStringLiteral("продление");        // its due date changed while "Долг"
inline const QString EventReturned = QStringLiteral("возврат");         // "Долг" -> "Сдана"
inline const QString EventReturnUndone = QStringLiteral("отмена возврата");  // "Сдана" -> "Долг"

// What version 2 adds to a database of version 1, in order: the events
// table, the indexes the histories are read by (the loans' reader and book,
// the books' inventory number, the readers' card number, the events' loan
// number), and the triggers that write the events. On the file:
QStringList version2Statements();
// On the server (a trigger function of PL/pgSQL, foliarii_sobytie_vidachi):
QStringList serverVersion2Statements();
// The names of the file's triggers, which its check requires.
const QStringList& eventTriggers();
// The name of the server's trigger and of its function.
inline const QString ServerEventTrigger = QStringLiteral("sobytiia_vidachi");
inline const QString ServerEventFunction = QStringLiteral("foliarii_sobytie_vidachi");

} // namespace Schema
