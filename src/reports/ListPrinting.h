#pragma once
// Printing a window's list as a table: a title, the grid's visible columns
// under their titles and every row of its query, values as the grid shows
// them; a long list goes on over as many A4 pages as it needs, the titles
// again at the top of each, the pages numbered at their foot. The pages are
// drawn one by one (a text wraps within its column), the rows read a slice
// at a time on the window's thread, where the query lives.
#include "controls/DBGrid.h"

#include <QList>
#include <optional>
#include <QString>

class QPrinter;
class QWidget;
class Query;

namespace Work {
class Progress;
}

// Prints on the given printer (a PDF file in tests); the number of pages.
// Run on the window's thread, or by long work (LongWork.h) with its
// progress: then stopped by "Отмена" (Work::Stopped, nothing goes to the
// printer). Throws AppError when the printer cannot start.
int printList(const Query& query, const QList<GridColumn>& columns, const QString& title, QPrinter& printer,
              Work::Progress* progress = nullptr);

// The same on the system's default printer, under the bar of long work modal
// to window; AppError when there is no printer. The number of pages, or
// nothing when "Отмена" stopped it.
std::optional<int> printListOnDefaultPrinter(QWidget* window, const Query& query, const QList<GridColumn>& columns,
                                             const QString& title);
