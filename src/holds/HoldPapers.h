#pragma once
// The papers of the holds: a notice for each reader whose books are kept on
// the hold shelf, one A4 page upright, and the slip laid in a kept copy
// (reader, card, department, title, copy, kept until), an A6 page. Both are
// drawn with QPainter directly, a line at a time; to the printer or to a PDF
// file written under a temporary name and renamed when whole.
#include "data/Holds.h"

#include <QDate>
#include <QList>
#include <QString>

class QPrinter;

namespace Work {
class Progress;
}

namespace HoldPapers {

// The notices, a reader a page (his kept copies listed on it), on printer;
// returns the pages. With progress its steps are the readers; stopped, the
// print run is given up and Work::Stopped thrown. AppError when the printer
// cannot start.
int printNotices(const QList<QList<Holds::Kept>>& readers, const QDate& today, QPrinter& printer,
                 Work::Progress* progress = nullptr);
int saveNoticesAsPdf(const QList<QList<Holds::Kept>>& readers, const QDate& today, const QString& path,
                     Work::Progress* progress = nullptr);

// The slip of a kept copy.
void printSlip(const Holds::Kept& kept, QPrinter& printer);
void saveSlipAsPdf(const Holds::Kept& kept, const QString& path);
// On the default printer; AppError when there is none.
void printSlipOnDefaultPrinter(const Holds::Kept& kept);

} // namespace HoldPapers
