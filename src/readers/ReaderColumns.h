#pragma once
// The readers' cards (formuliar_chitatelia2) as the reader windows list them:
// every field of the card in the table's order under its title, each column
// as wide as its title and a usual value need at the program's font. A
// window's grid states only where it differs.
#include "controls/DBGrid.h"

#include <QList>
#include <QString>

// How one window's grid shows one field otherwise than usual.
struct ReaderColumn {
    static constexpr int Hidden = -1;   // a column of the grid, not shown
    static constexpr int LeftOut = -2;  // not a column of the grid
    QString field;
    int width;             // in pixels, or Hidden, or LeftOut
    QString title = {};    // empty: the usual title
};

// What becomes of the fields a window's changes do not name.
enum class OtherReaderColumns { AsUsual, Hidden };

// The thirteen columns, changed where the window says.
QList<GridColumn> readerColumns(const QList<ReaderColumn>& changes = {},
                                OtherReaderColumns others = OtherReaderColumns::AsUsual);
