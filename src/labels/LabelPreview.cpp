/*
 * Draws the label sheets at screen scale through the same paintSheet that printing uses, so the
 * screen and the paper agree. setLabels stores the three inputs and asks for a new layout and a
 * repaint; heightForWidth then tells the layout how tall the sheets will be, and paintEvent takes
 * its scale from the width really given. Both use the same margin and rounding, so the sheets fill
 * the height asked for.
 */
#include "LabelPreview.h"
#include "data/AppError.h"

#include <QPaintEvent>
#include <QPainter>

namespace Labels {
namespace {
constexpr int Margin = 8;  // round each sheet, pixels
}

Preview::Preview(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Mid);
    // The scroll area gives it the height of its sheets at the width it has.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void Preview::setLabels(const QList<Label>& labels, const SheetLayout& layout, int firstFree)
{
    labels_ = labels;
    layout_ = layout;
    firstFree_ = firstFree;
    // A different number of sheets changes the height, which a repaint alone would not pass on to
    // the layout.
    updateGeometry();
    update();
}

int Preview::sheets() const { return sheetCount(static_cast<int>(labels_.size()), layout_, firstFree_); }

double Preview::dotsPerMm() const { return std::max(1, width() - 2 * Margin) / PageWidth; }

int Preview::heightForWidth(int w) const
{
    const double k = std::max(1, w - 2 * Margin) / PageWidth;
    const int sheet = qRound(PageHeight * k);
    // A margin above each sheet and one below the last: at width 400 a sheet is 543 pixels high,
    // so one sheet needs 559. Without labels the room of one sheet is kept.
    return std::max(1, sheets()) * (sheet + Margin) + Margin;
}

QSize Preview::sizeHint() const { return {400, heightForWidth(400)}; }

void Preview::paintEvent(QPaintEvent* e)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const double k = dotsPerMm();
    const int sheetHeight = qRound(PageHeight * k);
    for (int s = 0; s < sheets(); ++s) {
        const QRectF page(Margin, Margin + s * (sheetHeight + Margin), PageWidth * k, sheetHeight);
        if (!e->rect().intersects(page.toAlignedRect())) continue;
        painter.save();
        painter.translate(page.topLeft());
        painter.fillRect(QRectF(0, 0, page.width(), page.height()), Qt::white);
        painter.setPen(QPen(Qt::lightGray, 0, Qt::DashLine));
        for (int p = 0; p < layout_.perSheet(); ++p) {
            const QRectF box = layout_.label(p);
            const QRectF shown(box.x() * k, box.y() * k, box.width() * k, box.height() * k);
            // Positions count from 0 and firstFree_ from 1, so firstFree_ 4 shades positions 0 to
            // 2, on the first sheet alone.
            if (s == 0 && p < firstFree_ - 1) painter.fillRect(shown, QColor(225, 225, 225));
            painter.drawRect(shown);
        }
        try {
            paintSheet(painter, k, labels_, layout_, firstFree_, s);
        } catch (const AppError&) {
            // The window shows only labels it has checked.
        }
        painter.setPen(Qt::darkGray);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(0, 0, page.width(), page.height()));
        painter.restore();
    }
}

} // namespace Labels
