#pragma once
// The labels of books and reader cards on sheets of labels: each label a
// Code 128 barcode of its number with the number in digits under it and two
// lines of text above it, cut to fit; nothing of a label is drawn outside its
// box. Printed on the default printer, saved as a PDF file, or painted for
// the preview on screen.
#include "LabelSheet.h"

#include <QList>
#include <QString>

class QPainter;
class QPrinter;

namespace Work {
class Progress;
}

namespace Labels {

struct Label {
    QString number;  // what the barcode carries and the digits show
    QString first;   // the line in bold: the author's surname, the reader's full name
    QString second;  // the title, the department
};

// Paints one label into box (device units, dotsPerMm of them to a
// millimetre). Throws AppError when its barcode would be too narrow for a
// scanner on a label this wide.
void paintLabel(QPainter& painter, const QRectF& box, double dotsPerMm, const Label& label);

// Paints sheet (0-based) of the labels laid out from position firstFree
// with its top left corner at the painter's origin.
void paintSheet(QPainter& painter, double dotsPerMm, const QList<Label>& labels, const SheetLayout& layout,
                int firstFree, int sheet);

// Checks that the labels can be printed on the layout from firstFree
// (the grid fits A4, the position is on the sheet, each barcode fits its
// label); AppError saying why not.
void check(const QList<Label>& labels, const SheetLayout& layout, int firstFree);

// Prints the labels on printer, A4 upright, the whole sheet; returns the
// number of sheets. AppError when they cannot be printed or the printer
// cannot start. With progress, its steps are the sheets; when it is told to
// stop, the print run is given up (nothing goes to the printer) and
// Work::Stopped thrown.
int print(const QList<Label>& labels, const SheetLayout& layout, int firstFree, QPrinter& printer,
          Work::Progress* progress = nullptr);
// The same into a PDF file, written whole or not at all.
int saveAsPdf(const QList<Label>& labels, const SheetLayout& layout, int firstFree, const QString& path,
              Work::Progress* progress = nullptr);

} // namespace Labels
