/*
 * Decides whether a statement can be answered from a table's image, and then which image rows
 * answer it. The result's shape must map onto columns of one schema table; after that the
 * statement must be either an unconditional list, recognised from its tokens, or a prefix search
 * with one bound text. Whatever fails a test on the way gives no plan.
 */
#include "ImagePlan.h"
#include "SqlText.h"
#include "TableImage.h"

namespace {

// A select from the one table, with no condition but the always-true
// "where 1=1": it gives every row of the table in the engine's order. (What
// its fields are the engine says.)
bool listsWholeTable(const QString& sql, const QString& table)
{
    const SqlText s(sql);
    int i = s.significant(0);
    // Only a "from" at depth 0 counts, so one within a parenthesised subquery among the fields is
    // passed over.
    while (i < s.size() && !(s[i].depth == 0 && s[i].kind == SqlText::Word && s.is(i, QLatin1String("from"))))
        i = s.next(i);
    i = s.next(i);
    if (i >= s.size() || s[i].kind != SqlText::Word || s.text(i).compare(table, Qt::CaseInsensitive) != 0)
        return false;
    i = s.next(i);
    if (s.is(i, QLatin1String("where"))) {
        for (const char* t : {"1", "=", "1"}) {
            i = s.next(i);
            if (i >= s.size() || s.text(i) != QLatin1String(t)) return false;
        }
        i = s.next(i);
    }
    // Anything left over refuses the statement: "from t where 1=1 and b=2" stops at "and", and an
    // alias, join or "order by" stops it likewise.
    return i >= s.size();
}

} // namespace

std::optional<ImagePlan> ImagePlan::of(const QueryStatement& statement, const ResultShape& shape)
{
    if (shape.tables.size() != 1 || shape.tableOf.contains(-1)) return std::nullopt;
    const TableDef* table = nullptr;
    for (const TableDef& t : Schema::tables())
        if (t.name == shape.tables.first()) table = &t;
    if (!table) return std::nullopt;
    const auto columnOf = [&](const QString& name) {
        for (int c = 0; c < int(table->columns.size()); ++c)
            if (table->columns[size_t(c)].name.compare(name, Qt::CaseInsensitive) == 0) return c;
        return -1;
    };
    ImagePlan plan;
    plan.table = table;
    for (const QString& column : shape.columnOf) {
        plan.fields.push_back(columnOf(column));
        if (plan.fields.back() < 0) return std::nullopt;
    }
    const QList<QVariant>& values = statement.values();
    const std::optional<PrefixQuery>& search = statement.search();
    if (!search)
        return values.isEmpty() && listsWholeTable(statement.translated(), table->name) ? std::optional(plan)
                                                                                       : std::nullopt;

    plan.prefixColumn = columnOf(search->column);
    // The test for a negative prefixColumn must stay ahead of the lookup it guards in columns.
    if (search->table.compare(table->name, Qt::CaseInsensitive) != 0 || plan.prefixColumn < 0
        || table->columns[size_t(plan.prefixColumn)].type != ColumnType::Text || values.size() != 1
        || values[0].typeId() != QMetaType::QString)
        return std::nullopt;
    QString pattern = values[0].toString();
    // Like compares Latin letters without regard to case; the folded column
    // holds capitals only.
    for (QChar& ch : pattern)
        if (ch >= u'a' && ch <= u'z') ch = QChar(ch.unicode() - 32);
    plan.pattern = pattern;
    return plan;
}

std::vector<int> ImagePlan::rows(const TableImage& image) const
{
    // A negative column here means a whole-table list, since of() refuses a search whose column is
    // not found.
    return prefixColumn < 0 ? image.allRows() : image.rowsLike(prefixColumn, pattern);
}
