#pragma once
// Code 128 barcodes, encoded by the barcode library and drawn as bars into a
// painter, for the labels of books and reader cards.
#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

namespace Barcode {

// The symbol of a text as the library encodes it: its bars, in modules from
// the left edge of the symbol, and its width in modules (no quiet zone).
struct Symbol {
    struct Bar {
        double left, width;
    };
    QList<Bar> bars;
    double modules = 0;
};

// A scanner needs this much white on each side of the bars, in modules.
constexpr int QuietZone = 10;
// The narrowest bar drawn, in millimetres: three dots of a 300-dpi printer,
// which a desk scanner reads from arm's length.
constexpr double MinModule = 3 * 25.4 / 300;

// Encodes text (printable ASCII) as Code 128; AppError when the library
// refuses it.
Symbol code128(const QString& text);

// The widest module, a whole number of 300-dpi dots, with which the symbol and
// its two quiet zones fit into width millimetres; 0 when even MinModule does not.
double moduleFor(const Symbol& symbol, double widthMm);

// Draws the symbol centred in box (device units, dotsPerMm of them to a
// millimetre) with module mm per module, bars the full height of the box.
// The quiet zones are left white (nothing is drawn there).
void draw(QPainter& painter, const Symbol& symbol, const QRectF& box, double dotsPerMm, double module);

} // namespace Barcode
