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

QString createStatement(const TableDef& table)
{
    QStringList cols;
    for (const ColumnDef& c : table.columns) {
        switch (c.type) {
        case ColumnType::Integer: cols << c.name + " INTEGER"; break;
        case ColumnType::Text: cols << c.name + " TEXT"; break;
        case ColumnType::Date:
            cols << QStringLiteral("%1 TEXT CONSTRAINT \"%1 is not a valid date\" "
                                   "CHECK (%1 IS NULL OR date(%1, '+0 days') IS %1)")
                        .arg(c.name);
            break;
        }
    }
    return QStringLiteral("CREATE TABLE %1 (%2) STRICT").arg(table.name, cols.join(", "));
}

QString serverCreateStatement(const TableDef& table)
{
    QStringList cols;
    for (const ColumnDef& c : table.columns) {
        switch (c.type) {
        case ColumnType::Integer: cols << c.name + " bigint"; break;
        case ColumnType::Text: cols << c.name + " text"; break;
        case ColumnType::Date:
            cols << QStringLiteral("%1 text CONSTRAINT \"%1 is not a valid date\" "
                                   "CHECK (%1 IS NULL OR foliarii_is_date(%1))")
                        .arg(c.name);
            break;
        }
    }
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(table.name, cols.join(", "));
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
