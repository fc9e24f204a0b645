#include "Schema.h"

#include <QHash>

namespace Schema {

const std::vector<TableDef>& tables()
{
    using T = ColumnType;
    static const std::vector<TableDef> defs = {
        {"inventarnaia_kniga1",
         {{"num", T::Integer}, {"num_v_kinv", T::Integer}, {"dat_zap_k", T::Date},
          {"inv_nomer", T::Integer}, {"fam_avtor", T::Text}, {"imia_avtor", T::Text},
          {"otch_avtor", T::Text}, {"nazvanie", T::Text}, {"god_izdan", T::Integer},
          {"cena", T::Integer}, {"num_ac_vib", T::Integer}}},
        {"formuliar_chitatelia2",
         {{"num", T::Integer}, {"num_chit_b", T::Integer}, {"familia", T::Text},
          {"imia", T::Text}, {"otchectvo", T::Text}, {"cex", T::Text}, {"gorod", T::Text},
          {"ulica", T::Text}, {"num_doma", T::Integer}, {"num_kvart", T::Integer},
          {"ceria_pacp", T::Integer}, {"num_pacp", T::Integer}, {"kem_vidan", T::Text}}},
        {"vidacha_knig31",
         {{"num", T::Integer}, {"inv_num", T::Integer}, {"num_chit_b", T::Integer},
          {"data_vid", T::Text}, {"data_vozvr", T::Date}, {"coctoianie", T::Text}}},
        {"razd", {{"name", T::Text}}},
        {"Goroda4", {{"gorod", T::Text}}},
        {"kem_vidan", {{"vidan", T::Text}}},
    };
    return defs;
}

// The column list of a table in an engine's words: its integer type and the
// check that a date column holds a real calendar date (%1: the column).
static QString columnList(const TableDef& table, const QString& integerType, const QString& isDate)
{
    QStringList cols;
    for (const ColumnDef& c : table.columns) {
        switch (c.type) {
        case ColumnType::Integer: cols << c.name + u' ' + integerType; break;
        case ColumnType::Text: cols << c.name + " TEXT"; break;
        case ColumnType::Date:
            cols << QStringLiteral("%1 TEXT CONSTRAINT \"%1 is not a valid date\" CHECK (%1 IS NULL OR %2)")
                        .arg(c.name, isDate.arg(c.name));
            break;
        }
    }
    return cols.join(", ");
}

QString createStatement(const TableDef& table)
{
    return QStringLiteral("CREATE TABLE %1 (%2) STRICT")
        .arg(table.name, columnList(table, QStringLiteral("INTEGER"), QStringLiteral("date(%1, '+0 days') IS %1")));
}

QString serverCreateStatement(const TableDef& table)
{
    return QStringLiteral("CREATE TABLE %1 (%2)")
        .arg(table.name, columnList(table, QStringLiteral("bigint"), QStringLiteral("foliarii_is_date(%1)")));
}

const QStringList& searchedColumns()
{
    static const QStringList columns{"inventarnaia_kniga1.fam_avtor", "inventarnaia_kniga1.nazvanie",
                                     "formuliar_chitatelia2.familia", "formuliar_chitatelia2.cex",
                                     "vidacha_knig31.data_vid", "razd.name", "Goroda4.gorod", "kem_vidan.vidan"};
    return columns;
}

static const QHash<QString, ColumnType>& columnTypes()
{
    static const QHash<QString, ColumnType> types = [] {
        QHash<QString, ColumnType> h;
        for (const TableDef& t : tables())
            for (const ColumnDef& c : t.columns) h.insert(c.name.toLower(), c.type);
        return h;
    }();
    return types;
}

ColumnType typeOfColumn(const QString& name)
{
    return columnTypes().value(name.toLower(), ColumnType::Text);
}

} // namespace Schema
