#pragma once
// The statistics of the library as the librarian reads them: the tables of
// the figures (the window's, the workbook's sheets and the printed report's),
// the chart of each, and the report printed or saved as PDF on A4.
#include "data/Statistics.h"
#include "export/SpreadsheetExport.h"

#include <QList>
#include <QString>

class QChart;
class QFont;
class QPrinter;

namespace Work {
class Progress;
}

namespace StatisticsReport {

// The tables in the order of the workbook and of the report.
enum Table { Summary, Months, Departments, Books, Readers, WithoutLoans, Fund };

// A period longer than this many months is counted by year.
constexpr int MonthsShown = 24;

// The tables of the figures, indexed by Table.
QList<SheetTable> tables(const Statistics::Figures& f);

// "с 01.01.2024 по 31.12.2024"; "—" for a period without a day.
QString periodText(const Statistics::Figures& f);

// The chart of a table in font (bars with their numbers beside them, the
// names of the bars along the other axis; a pie with the numbers in its
// labels); the caller owns it. Null for a table without a chart.
QChart* chart(const SheetTable& t, const QFont& font);

// The report on printer, A4 upright: heading, period, then each table under
// its title with its chart above it; the list of readers without loans only
// when withReaderList. Returns the number of pages. Run on the window's
// thread, or by long work (LongWork.h) with its progress: the charts are
// drawn on the window's thread, the pages in the work's, and "Отмена" stops
// it between them (Work::Stopped; nothing goes to the printer). Throws
// AppError when the printer cannot start.
int print(const Statistics::Figures& f, bool withReaderList, QPrinter& printer, Work::Progress* progress = nullptr);
// The same into a PDF file, written whole or not at all; AppError when it cannot be.
int saveAsPdf(const Statistics::Figures& f, bool withReaderList, const QString& path, Work::Progress* progress = nullptr);

} // namespace StatisticsReport
