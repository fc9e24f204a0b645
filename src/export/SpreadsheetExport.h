#pragma once
// The spreadsheet export shared by four windows: the rows of a window's query
// with the titles of its grid, laid out as a workbook, saved as a new file in
// the librarian's documents folder and opened with the desktop's program for
// spreadsheets.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

class Connection;
class DBGrid;
class Query;
class QWidget;

// Sheet name on the first tab, the title in B1 (row 1 in size 14), the grid's
// titles in row 3 from column B over the query's fields the grid has a
// column for (in the query's order; fields of a search the grid leaves out
// are not written), the query's rows from row 4 with each value
// in its type (numbers, dates shown dd.mm.yyyy, texts; a missing value an
// empty cell), each row's fields followed by the grid's computed columns
// (GridColumn::value) in their order, every cell of the block bordered, column B 16 wide, the other
// columns before the last one sized to their longest text as the window shows
// it. Control characters of a text (but tab and line feed) are dropped from
// its cell. The workbook has the mode of the query's library (FileModes.h).
// The query is left on its last record. A workbook that cannot be written
// is removed, not opened, and the failure thrown as AppError (a full disk or a
// folder without the right to write said as such); a saved workbook that no
// program opens is named in a box. The workbook is written in a thread of
// its own under the bar of long work (LongWork.h), modal to the grid's
// window, the rows read a slice at a time on the window's thread; "Отмена"
// leaves no file and opens nothing (the query stays where it was).
void ExportToSpreadsheet(Query& query, const DBGrid& grid, const QString& sheetName, const QString& title);

// A table of figures for a sheet of its own, with a chart of it beside.
struct SheetTable {
    QString sheet;        // the tab's name (at most 31 characters)
    QString title;        // B1
    QStringList columns;  // the titles of row 3
    QList<QVariantList> rows;
    enum class Chart { None, Column, Bar, Pie } chart = Chart::None;
    int categoryColumn = 0;  // the column that names each bar or slice
    int valueColumn = 1;     // the column of its number
    int chartFrom = 0;       // the rows the chart shows: chartRows rows from chartFrom; -1: to the last
    int chartRows = -1;
    QStringList chartNames;  // shorter names for the bars of a chart on screen; empty: the category column's
};

// One workbook of the tables, a sheet each laid out as ExportToSpreadsheet
// lays out its sheet (title, titles in row 3, rows from row 4, borders,
// widths), and the spreadsheet's own chart of the table to the right of it.
// Saved and opened as ExportToSpreadsheet does, under the name bookName,
// with the mode of library, under the bar of long work modal to window; the
// same failures. Returns the saved file, or nothing when "Отмена" stopped it
// (no file is left).
std::optional<QString> ExportTablesToSpreadsheet(QWidget* window, const Connection& library, const QString& bookName,
                                                 const QList<SheetTable>& tables);

namespace SpreadsheetExport {

// Opens a saved workbook; false when no program on the desktop opens it.
using Opener = std::function<bool(const QString& path)>;
// Tests: replaces the desktop's opening; an empty function restores it.
void setOpener(Opener opener);

// The file a workbook of that sheet name would be saved to now, in folder:
// "<sheet> <yyyy-MM-dd HH-mm-ss>.xlsx", numbered " (2)", " (3)"... past
// names already taken.
QString freeName(const QString& folder, const QString& sheetName);

} // namespace SpreadsheetExport
