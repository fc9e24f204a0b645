#pragma once
// The six tables of the database, their columns in table order and the types
// the program gives them. Dates are kept as ISO text (yyyy-MM-dd) and the
// engine refuses anything that is not a real calendar date; integer columns
// refuse text (STRICT tables).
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

} // namespace Schema
