/*
 * Turns a text into Code 128 bars measured in modules, finds a module width that fits whole
 * printer dots, and paints the bars. A caller takes the symbol from code128, gets the width from
 * moduleFor and hands both to draw; a width of 0 means the symbol does not fit and there is
 * nothing to draw.
 */
#include "Barcode.h"
#include "data/AppError.h"

#include <QPainter>

#include <cmath>
#include <memory>
#include <zint.h>

namespace Barcode {
namespace {

constexpr double Dot300 = 25.4 / 300;  // one dot of a 300-dpi printer, mm

// Lets the unique_ptr free the symbol on every way out, the throws included.
struct SymbolDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

} // namespace

Symbol code128(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            throw AppError(QStringLiteral("Штрихкод не может содержать знак «%1»: «%2»").arg(c, text));
    if (text.isEmpty()) throw AppError(QStringLiteral("Пустой номер нельзя напечатать штрихкодом"));

    std::unique_ptr<zint_symbol, SymbolDeleter> zs(ZBarcode_Create());
    if (!zs) throw AppError(QStringLiteral("Не хватает памяти для штрихкода"));
    zs->symbology = BARCODE_CODE128;
    zs->show_hrt = 0;  // the digits are drawn by the label, in its own type
    const QByteArray data = text.toLatin1();
    // Codes below ZINT_ERROR are warnings and are let through.
    if (ZBarcode_Encode(zs.get(), reinterpret_cast<const unsigned char*>(data.constData()),
                        static_cast<int>(data.size())) >= ZINT_ERROR
        || ZBarcode_Buffer_Vector(zs.get(), 0) >= ZINT_ERROR || !zs->vector || zs->width <= 0)
        throw AppError(QStringLiteral("Не удалось построить штрихкод «%1»: %2")
                           .arg(text, QString::fromLatin1(zs->errtxt)));

    // The library's vector units: the symbol's width over its modules.
    const double unit = static_cast<double>(zs->vector->width) / zs->width;
    Symbol out;
    out.modules = zs->width;
    // With a vector width of 180 for 90 modules the unit is 2, so a bar at 6, 4 wide, becomes left
    // 3, width 2.
    for (const zint_vector_rect* r = zs->vector->rectangles; r; r = r->next)
        out.bars.append({r->x / unit, r->width / unit});
    return out;
}

double moduleFor(const Symbol& symbol, double widthMm)
{
    const double total = symbol.modules + 2 * QuietZone;
    // 90 modules and 20 of quiet zone in 50 mm allow 5.37 dots each, cut to 5, about 0.42 mm.
    const double module = std::floor(widthMm / total / Dot300) * Dot300;
    // The small allowance keeps exactly three dots from failing by rounding.
    return module + 1e-9 >= MinModule ? module : 0;
}

void draw(QPainter& painter, const Symbol& symbol, const QRectF& box, double dotsPerMm, double module)
{
    const double step = module * dotsPerMm;
    const double left = box.center().x() - symbol.modules * step / 2;
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (const Symbol::Bar& bar : symbol.bars)
        painter.drawRect(QRectF(left + bar.left * step, box.top(), bar.width * step, box.height()));
    painter.restore();
}

} // namespace Barcode
