#include "HoldColumns.h"

#include "data/Query.h"
#include "data/Text.h"

namespace HoldColumns {

namespace {

// The day a copy is kept until, kept as yyyy-MM-dd.
QVariant keptUntil(const Query& q, int row)
{
    const QDate d = Text::isoDate(q.Value(row, q.FieldIndex(QStringLiteral("data_do"))).toString());
    return d.isValid() ? QVariant(Text::shortDate(d)) : QVariant();
}

// A time kept as yyyy-MM-dd HH:mm:ss, as its day.
RowValue dayOf(const char* field)
{
    return [field](const Query& q, int row) -> QVariant {
        const QDate d = Text::isoDate(q.Value(row, q.FieldIndex(QLatin1String(field))).toString().left(10));
        return d.isValid() ? QVariant(Text::shortDate(d)) : QVariant();
    };
}

} // namespace

// The columns fit beside the scroll bar of a long list; a reader's full name
// or a title longer than its column shows whole as the cell's tooltip.
const QList<GridColumn>& all()
{
    static const QList<GridColumn> columns = {
        {"num", "№", 36, true},
        {"sostoianie", "Состояние", 72, true},
        {"num_chit_b", "№ билета", 66, true},
        {"chitatel", "Читатель", 170, true},
        {"cex", "Отдел", 62, true},
        {"avtor", "Автор", 110, true},
        {"nazvanie", "Название", 124, true},
        {"inv_num", "Экз. №", 54, true},
        {"vremia_d", "Заказана", 80, true, dayOf("vremia")},
        {"data_do_d", "Отложена до", 92, true, keptUntil},
        {"izmeneno_d", "Изменена", 80, true, dayOf("izmeneno")},
        {"prichina", "Снята", 100, true},
    };
    return columns;
}

QList<GridColumn> only(const QStringList& fields)
{
    QList<GridColumn> chosen;
    for (const GridColumn& c : all())
        if (fields.contains(c.field)) chosen << c;
    return chosen;
}

} // namespace HoldColumns
