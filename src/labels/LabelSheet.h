#pragma once
// Sheets of self-adhesive labels on A4: a grid of rows and columns of labels
// of one size, with margins and gaps, the common sheets of the shops and a
// grid of the librarian's own; which one is in use is kept between runs.
#include <QList>
#include <QRectF>
#include <QString>

namespace Labels {

// A4 upright, mm.
constexpr double PageWidth = 210.0;
constexpr double PageHeight = 297.0;

struct SheetLayout {
    QString name;       // as the list of sheets shows it
    int rows = 1;
    int columns = 1;
    double width = 0;   // of a label, mm
    double height = 0;
    double top = 0;     // from the sheet's top edge to the first row, mm
    double left = 0;    // from the sheet's left edge to the first column
    double hGap = 0;    // between two columns
    double vGap = 0;    // between two rows

    int perSheet() const { return rows * columns; }
    // The box of the label at position (0-based, along the rows from the
    // top left), in mm from the sheet's top left corner.
    QRectF label(int position) const;
    // Why this grid cannot be printed on A4 (in the librarian's words);
    // empty when it can.
    QString problem() const;
};

// The common A4 sheets: 3 × 8 of 70 × 37 mm, 4 × 11 of 48.5 × 25.4 mm,
// 2 × 7 of 99.1 × 38.1 mm.
const QList<SheetLayout>& standardSheets();

// Where each label goes: labels count of them, the first on the first sheet
// at position firstFree (1-based; the positions before it are used already).
struct Place {
    int sheet;     // 0-based
    int position;  // 0-based on that sheet
};
QList<Place> places(int count, const SheetLayout& layout, int firstFree);
// How many sheets they take.
int sheetCount(int count, const SheetLayout& layout, int firstFree);

// The sheet chosen last and the figures of the librarian's own grid, kept in
// the program's settings file (group "labels").
struct Choice {
    int sheet = 0;          // index into standardSheets(); their count means the own grid
    SheetLayout custom;
    const SheetLayout& layout() const;
};
Choice loadChoice();
void saveChoice(const Choice& choice);
// The own grid as first offered: the first common sheet's figures.
SheetLayout defaultCustom();

} // namespace Labels
