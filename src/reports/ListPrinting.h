#pragma once
// Printing a window's list as a table: a title, the grid's visible columns
// under their titles and every row of its query, values as the grid shows
// them; a long list goes on over as many A4 pages as it needs, the titles
// again at the top of each, the pages numbered at their foot.
#include "controls/DBGrid.h"

#include <QList>
#include <QString>

class QPrinter;
class Query;

// Prints on the given printer (a PDF file in tests); the number of pages.
// Throws AppError when the printer cannot start.
int printList(const Query& query, const QList<GridColumn>& columns, const QString& title, QPrinter& printer);

// The same on the system's default printer; AppError when there is none.
int printListOnDefaultPrinter(const Query& query, const QList<GridColumn>& columns, const QString& title);
