/*
 * Maps the chosen criterion by position to a column and searches it for the box's text.
 */
#include "PrefixSearch.h"
#include "Choosers.h"
#include "data/UDM.h"

#include <QLineEdit>

PrefixSearch::PrefixSearch(QLineEdit* box, RadioGroup* criteria, const QStringList& columns, Query* query,
                           const QString& table)
    : QObject(box), box_(box), criteria_(criteria), columns_(columns), query_(query), table_(table)
{
}

bool PrefixSearch::run()
{
    // value() turns an index outside the list, -1 included, into an empty name, refused below.
    const QString column = columns_.value(criteria_ ? criteria_->ItemIndex() : 0);
    if (column.isEmpty()) return false;
    Data::prefixSearch(*query_, table_, column, box_->text());
    return true;
}
