/*
 * Keeps one statement with its translated text and its parameters, and works out from the engine
 * which table and column each result field was read from. Setting a statement replaces the
 * translation, the parameter lists and any search, so values are given after it, by position from
 * 0. The shape is taken from the prepared translation and then decides both the field types and
 * the text to run. That text and its values come as a pair, because a search may run on a server
 * as a range with two values instead of one pattern.
 */
#include "QueryStatement.h"
#include "AppError.h"
#include "Connection.h"
#include "Dialect.h"
#include "SqlText.h"
#include "Statement.h"
#include "Text.h"

#include <QDate>
#include <QDateTime>

namespace {

// A select whose every row is one row of each table it reads: no folding of
// rows by DISTINCT, GROUP BY or a compound of selects.
bool selectsRowByRow(const SqlText& statement)
{
    // A statement that opens with another word, such as WITH, is refused as well, and its result
    // then carries no rowids.
    const QStringList words = statement.topLevelWords();
    if (words.isEmpty() || words.first() != QLatin1String("SELECT")) return false;
    for (const char* w : {"DISTINCT", "GROUP", "UNION", "INTERSECT", "EXCEPT"})
        if (words.contains(QLatin1String(w))) return false;
    return true;
}

QVariant bindValue(ParamType type, const QVariant& v)
{
    // An invalid or null value becomes an empty QVariant whatever the type, so the conversions
    // below always have a value to work on.
    if (!v.isValid() || v.isNull()) return QVariant();
    switch (type) {
    case ParamType::Integer: {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::Bool: return QVariant(v.toLongLong());
        case QMetaType::Double: return QVariant(Text::wholeNumber(v.toDouble(), v.toString()));
        default: return QVariant(Text::readInteger(v.toString()));
        }
    }
    case ParamType::Text: return QVariant(v.toString().isNull() ? QStringLiteral("") : v.toString());
    case ParamType::DateTime: {
        // The time of day is dropped: a date with a time is bound as its yyyy-MM-dd text alone.
        const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
        if (!d.isValid()) throw AppError(QStringLiteral("«%1» не является датой").arg(v.toString()));
        return QVariant(d.toString(Qt::ISODate));
    }
    case ParamType::Unknown: break;
    }
    if (v.typeId() == QMetaType::QDate) return QVariant(v.toDate().toString(Qt::ISODate));
    return v;
}

} // namespace

void QueryStatement::set(const QStringList& lines)
{
    lines_ = lines;
    search_.reset();
    const TranslatedStatement t = translateStatement(lines.join(u'\n'));
    translated_ = t.sql;
    paramNames_ = t.parameters;
    // The type and value lists get the length of the name list, and setParam checks its index
    // against that length.
    paramTypes_ = QList<ParamType>(paramNames_.size(), ParamType::Unknown);
    paramValues_ = QList<QVariant>(paramNames_.size());
}

void QueryStatement::setSearch(const PrefixQuery& search)
{
    set(search.lines);
    // Stored only after set(), which clears search_.
    search_ = search;
    setParam(0, ParamType::Text, search.pattern);
}

void QueryStatement::declareParams(const QList<ParamType>& types)
{
    // Surplus types are ignored, and values already set are not converted again.
    for (int i = 0; i < types.size() && i < paramTypes_.size(); ++i) paramTypes_[i] = types[i];
}

// An index out of range gives Unknown here and is refused by the overload called.
void QueryStatement::setParam(int i, const QVariant& value) { setParam(i, paramTypes_.value(i), value); }

void QueryStatement::setParam(int i, ParamType type, const QVariant& value)
{
    if (i < 0 || i >= paramValues_.size())
        throw AppError(QStringLiteral("Parameter %1 not found").arg(i));
    paramTypes_[i] = type;
    paramValues_[i] = bindValue(type, value);
}

void QueryStatement::bind(Statement& st) const
{
    for (int i = 0; i < paramValues_.size(); ++i) st.bind(i, paramValues_[i]);
}

ResultShape QueryStatement::shape() const
{
    const QString& sql = translated_;
    // The shape depends on the text and not on the bound values, so a new pattern in the same
    // search reuses it.
    if (!sql.isEmpty() && sql == lastShapeText_) return lastShape_;
    ResultShape shape;
    shape.sql = sql;
    Statement st(conn_, sql);
    const bool rowByRow = st.columnCount() > 0 && selectsRowByRow(SqlText(sql)) && !st.aggregates();
    for (int c = 0; c < st.columnCount(); ++c) {
        int table = -1;
        QString column;
        const QString origin = st.originTable(c);
        if (rowByRow && !origin.isEmpty()) {
            for (const TableDef& t : Schema::tables()) {
                if (t.name.compare(origin, Qt::CaseInsensitive) != 0) continue;
                // Tables are numbered as they first appear: fields read from A, B, A give tables
                // A, B and tableOf 0, 1, 0. A computed field, or one from a table outside the
                // schema, keeps -1.
                table = int(shape.tables.indexOf(t.name));
                if (table < 0) {
                    table = int(shape.tables.size());
                    shape.tables << t.name;
                }
                column = st.originColumn(c);
            }
        }
        shape.tableOf << table;
        shape.columnOf << column;
        shape.names << st.columnName(c);
    }
    if (!shape.tables.isEmpty()) {
        // The rowid of each table goes first. Where the statement cannot name
        // a table so (an alias, a table read twice) the result is read-only.
        const QString withIds = withRowids(sql, shape.tables);
        try {
            // Preparing the statement is the test. If it throws, shape.sql is still the text
            // without rowids, and every field loses its table but keeps its column name, which
            // fieldTypes needs.
            Statement check(conn_, withIds);
            shape.sql = withIds;
        } catch (const AppError&) {
            shape.tables.clear();
            for (int& t : shape.tableOf) t = -1;
            return shape;
        }
    }
    lastShape_ = shape;
    lastShapeText_ = sql;
    return shape;
}

QList<ColumnType> QueryStatement::fieldTypes(const ResultShape& shape) const
{
    // A date the statement computes as yyyy-MM-dd text reads as a date where
    // it is declared one; any other value of it as it is.
    QList<ColumnType> types;
    for (int f = 0; f < shape.names.size(); ++f) {
        const QString& column = shape.columnOf[f];
        // A declared type counts only for a field with no table column; without one, the field's
        // own name is looked up in the schema.
        const auto declared = declaredTypes_.constFind(shape.names[f].toLower());
        types << (column.isEmpty() && declared != declaredTypes_.cend() ? *declared
                                                                         : Schema::typeOfColumn(column.isEmpty() ? shape.names[f] : column));
    }
    return types;
}

QString QueryStatement::engineStatement(const ResultShape& shape, QList<QVariant>& values) const
{
    // Set first, so that each early return pairs shape.sql with the values it was written for.
    values = paramValues_;
    if (!search_ || !conn_->onServer() || shape.tables.size() != 1 || shape.tableOf.contains(-1)
        || values.size() != 1 || values[0].typeId() != QMetaType::QString)
        return shape.sql;
    const auto range = prefixRange(search_->column, values[0].toString());
    if (!range) return shape.sql;
    values = {range->from, range->to};
    // Columns are listed in the order of the shape's fields and the rowid is added again, so the
    // shape still describes the rows.
    return withRowids(QStringLiteral("select %1 from %2 where 1=1 and %3")
                          .arg(shape.columnOf.join(u','), shape.tables.first(), range->condition),
                      shape.tables);
}
