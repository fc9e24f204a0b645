#pragma once
// The report grids' titles are long for their columns: they break at blanks
// over as many lines as the header is given, so that each reads whole.
#include "controls/DBGrid.h"

#include <QHeaderView>

inline void wrapTitles(DBGrid* grid, int lines)
{
    QHeaderView* header = grid->horizontalHeader();
    header->setDefaultAlignment(Qt::Alignment::fromInt(Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap));
    header->setFixedHeight(lines * header->fontMetrics().height() + 6);
}
