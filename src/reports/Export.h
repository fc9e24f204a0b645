#pragma once
// The spreadsheet export shared by four windows: the rows of a window's query
// with the titles of its grid, laid out as a workbook and opened with the
// desktop's program for spreadsheets.
#include <QString>

class DBGrid;
class Query;

void ExportToSpreadsheet(Query& query, const DBGrid& grid, const QString& sheetName, const QString& title);
