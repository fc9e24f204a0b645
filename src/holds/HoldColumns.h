#pragma once
// The columns a list of holds is shown in (Holds::listStatement's fields),
// the same wherever holds are listed: the holds' list, a reader's or a
// book's history.
#include "controls/DBGrid.h"

#include <QList>
#include <QStringList>

namespace HoldColumns {

// Every column, in the order of the holds' list.
const QList<GridColumn>& all();
// Those named (by field), in the order of all().
QList<GridColumn> only(const QStringList& fields);

} // namespace HoldColumns
