/*
 * Paints the program's artwork with QPainter at run time and shows it in a small picture control.
 * Each function in Pictures builds a new pixmap per call and returns it by value, so a caller
 * keeps the result, as TImage does in its own member. The splash and the book stack are laid out
 * in fixed design units and stretched by the painter's scale; the button and the hand have fixed
 * pixel sizes, and the icon is cut out of the button. QPixmap needs the application object to
 * exist first.
 */
#include "Pictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

namespace {

// Spine colours of the books on the pictures.
const QColor Spines[] = {QColor(0x8e, 0x24, 0x2b), QColor(0x1f, 0x4e, 0x79), QColor(0x2e, 0x6b, 0x3a),
                         QColor(0x6d, 0x3f, 0x87), QColor(0xa8, 0x64, 0x1c), QColor(0x3b, 0x5b, 0x6b),
                         QColor(0x7a, 0x1f, 0x4f)};
const QColor Gold(0xf2, 0xc1, 0x4e);

// A book standing on a shelf: the spine with two gold bands.
void standingBook(QPainter& p, const QRectF& r, const QColor& colour)
{
    // The gradient runs across the spine, with its lightest point at 35% of the width, so the flat
    // rectangle looks rounded. Painter state is not restored: the caller gets back no pen and a
    // gold brush.
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, colour.darker(140));
    g.setColorAt(0.35, colour.lighter(120));
    g.setColorAt(1, colour.darker(160));
    p.setPen(QPen(colour.darker(200), 1));
    p.setBrush(g);
    p.drawRoundedRect(r, 1.5, 1.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Gold);
    p.drawRect(QRectF(r.left() + 2, r.top() + 6, r.width() - 4, 2));
    p.drawRect(QRectF(r.left() + 2, r.bottom() - 9, r.width() - 4, 2));
}

// A book lying flat: cover, page edges and a gold band on the spine side.
void lyingBook(QPainter& p, const QRectF& r, const QColor& colour)
{
    p.setPen(QPen(colour.darker(200), 1.2));
    p.setBrush(colour);
    p.drawRoundedRect(r, 3, 3);
    // The page block leaves 10 units of cover at the left, where the gold band goes, and 4 on the
    // other sides. A book 40 high at y 262 has pages from 266 to 298 and ten lines, at 269 to 296.
    const QRectF pages(r.left() + 10, r.top() + 4, r.width() - 14, r.height() - 8);
    p.setBrush(QColor(0xf7, 0xf1, 0xe1));
    p.setPen(QPen(QColor(0xc9, 0xbf, 0xa6), 1));
    p.drawRect(pages);
    for (qreal y = pages.top() + 3; y < pages.bottom() - 1; y += 3)
        p.drawLine(QPointF(pages.left() + 2, y), QPointF(pages.right(), y));
    p.setPen(Qt::NoPen);
    p.setBrush(Gold);
    p.drawRect(QRectF(r.left() + 3, r.top() + 3, 3, r.height() - 6));
}

} // namespace

namespace Pictures {

QPixmap splash(QSize size)
{
    QPixmap pm(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal w = size.width(), h = size.height();
    // Everything below uses 505 x 271 units, font pixel sizes included. Width and height scale
    // separately, so another aspect ratio distorts the picture.
    p.scale(w / 505.0, h / 271.0);  // drawn for the design size of the client area

    QLinearGradient sky(0, 0, 0, 271);
    sky.setColorAt(0, QColor(0x14, 0x20, 0x3d));
    sky.setColorAt(1, QColor(0x0f, 0x4c, 0x5c));
    // The opaque sky covers the whole pixmap, which starts with undefined contents; that is why no
    // fill is needed here.
    p.fillRect(QRectF(0, 0, 505, 271), sky);
    QRadialGradient glow(QPointF(250, 115), 220);
    glow.setColorAt(0, QColor(255, 230, 160, 70));
    glow.setColorAt(1, QColor(255, 230, 160, 0));
    p.fillRect(QRectF(0, 0, 505, 271), glow);

    // The title with its shadow, and what the program is for.
    QFont title(QStringLiteral("DejaVu Serif"));
    title.setPixelSize(56);
    title.setBold(true);
    p.setFont(title);
    const QRectF titleBox(0, 58, 505, 80);
    p.setPen(QColor(0, 0, 0, 140));
    // The shadow goes first, 3 units right and down, so that the gold text lies over it.
    p.drawText(titleBox.translated(3, 3), Qt::AlignCenter, QStringLiteral("Фолиарий"));
    p.setPen(Gold);
    p.drawText(titleBox, Qt::AlignCenter, QStringLiteral("Фолиарий"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(15);
    p.setFont(sub);
    p.setPen(QColor(0xe8, 0xee, 0xf2));
    p.drawText(QRectF(0, 136, 505, 24), Qt::AlignCenter,
               QStringLiteral("учёт книжного фонда и читателей библиотеки"));

    // A shelf of books along the bottom, leaving the button's corner free.
    qreal x = 22;
    int i = 0;
    // The limit tests a book's left edge, not its right. With these widths the last of 21 books
    // stands from 390 to 410 and the next would start at 411.5, so the row ends before the plank
    // does at 424.
    while (x < 410) {
        // Sizes come from the index, so the shelf looks the same on each run. Widths range from 12
        // to 22, while heights alternate between 44 and 57: book 0 is 12 x 44, book 1 is 19 x 57.
        const qreal bw = 12 + (i * 7) % 11;
        const qreal bh = 44 + (i * 13) % 26;
        standingBook(p, QRectF(x, 244 - bh, bw, bh), Spines[i % 7]);
        x += bw + 1.5;
        ++i;
    }
    QLinearGradient plank(0, 244, 0, 254);
    plank.setColorAt(0, QColor(0x8a, 0x5a, 0x2b));
    plank.setColorAt(1, QColor(0x4e, 0x30, 0x14));
    p.setPen(Qt::NoPen);
    p.setBrush(plank);
    p.drawRect(QRectF(14, 244, 410, 10));
    return pm;
}

QPixmap books(QSize size)
{
    QPixmap pm(size);
    // A new pixmap's contents are undefined; the clear fill also lets the window show around the
    // books.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size.width() / 361.0, size.height() / 320.0);  // drawn for 361 x 320

    // The stack, widest at the bottom.
    const QRectF stack[] = {{40, 262, 290, 40}, {58, 226, 262, 36}, {48, 194, 270, 32}, {72, 164, 236, 30}};
    for (int i = 0; i < 4; ++i) lyingBook(p, stack[i], Spines[i]);

    // The open book on top: two pages with curved upper edges and lines of text.
    QPainterPath left, right;
    left.moveTo(180, 150);
    left.cubicTo(150, 132, 100, 128, 56, 140);
    left.lineTo(56, 48);
    left.cubicTo(100, 36, 150, 40, 180, 58);
    left.closeSubpath();
    // The right page mirrors the left about x = 180: each x becomes 360 - x, as 56 becomes 304.
    right.moveTo(180, 150);
    right.cubicTo(210, 132, 260, 128, 304, 140);
    right.lineTo(304, 48);
    right.cubicTo(260, 36, 210, 40, 180, 58);
    right.closeSubpath();
    p.setPen(QPen(QColor(0x4e, 0x30, 0x14), 2));
    p.setBrush(QColor(0x7a, 0x1f, 0x2b));
    p.drawRoundedRect(QRectF(48, 56, 264, 100), 6, 6);  // the cover under the pages
    p.setPen(QPen(QColor(0xb8, 0xae, 0x95), 1.2));
    p.setBrush(QColor(0xfb, 0xf6, 0xe8));
    p.drawPath(left);
    p.drawPath(right);
    p.setPen(QPen(QColor(0x8c, 0x84, 0x70), 1.4));
    for (int row = 0; row < 7; ++row) {
        const qreal y = 66 + row * 10;
        p.drawLine(QPointF(70, y), QPointF(166, y + 4));
        // The last line on the right page stops 40 units short, like the end of a paragraph.
        p.drawLine(QPointF(194, y + 4), QPointF(290 - (row == 6 ? 40 : 0), y));
    }
    p.setPen(QPen(QColor(0x4e, 0x30, 0x14), 1.5));
    p.drawLine(QPointF(180, 58), QPointF(180, 150));
    return pm;
}

QPixmap bookButton()
{
    QPixmap pm(36, 44);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A closed book seen from the front, in the lower part of the picture.
    p.setPen(QPen(QColor(0x4e, 0x30, 0x14), 1.2));
    p.setBrush(QColor(0xfb, 0xf6, 0xe8));
    // The page block is drawn before the cover and sits 4 right and 2 down, so only its right and
    // bottom edges show.
    p.drawRoundedRect(QRectF(8, 16, 24, 27), 2, 2);
    p.setBrush(Spines[0]);
    p.drawRoundedRect(QRectF(4, 14, 24, 27), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(Gold);
    p.drawRect(QRectF(8, 20, 16, 3));
    p.drawRect(QRectF(8, 33, 16, 2));
    p.setBrush(Spines[0].darker(150));
    p.drawRect(QRectF(4, 14, 4, 27));
    return pm;
}

QPixmap hand()
{
    QPixmap pm(20, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // A pointing hand: the index finger up, the other fingers folded.
    QPainterPath h;
    h.moveTo(7, 1.5);
    h.cubicTo(8.5, 0.5, 10, 1.5, 10, 3);
    h.lineTo(10, 10);
    h.cubicTo(11, 9, 13, 9, 13.5, 10.5);
    h.cubicTo(14.5, 9.5, 16.5, 10, 16.5, 11.5);
    h.cubicTo(17.5, 11, 19, 11.5, 19, 13);
    h.lineTo(19, 18);
    h.cubicTo(19, 21, 17, 23, 14, 23);
    h.lineTo(9, 23);
    h.cubicTo(6, 23, 5, 21, 3, 18);
    h.lineTo(1, 14.5);
    h.cubicTo(0.5, 13, 2.5, 12, 4, 13.5);
    h.lineTo(5.5, 15);
    h.lineTo(5.5, 3);
    // The outline ends at its starting point, which closes it without closeSubpath().
    h.cubicTo(5.5, 2, 6.2, 1.5, 7, 1.5);
    p.setPen(QPen(Qt::black, 1.2));
    p.setBrush(Qt::white);
    p.drawPath(h);
    return pm;
}

QIcon appIcon()
{
    // The 32 x 32 cut from (2, 12) drops the empty top of the button picture and holds the whole
    // book, which spans about 4 to 32 across and 14 to 43 down. Moving the book means moving this
    // cut.
    return QIcon(bookButton().copy(2, 12, 32, 32));
}

} // namespace Pictures

void TImage::setPicture(const QPixmap& picture)
{
    picture_ = picture;
    update();
}

void TImage::setProportional(bool keep)
{
    proportional_ = keep;
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    // Until a picture is set, the control paints nothing.
    if (picture_.isNull()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (!proportional_) {
        p.drawPixmap(rect(), picture_);
        return;
    }
    // The picture grows or shrinks to the largest size that fits: 361 x 320 in a 200 x 200 control
    // becomes 200 x 177, leaving the strip below unpainted.
    const QSize fitted = picture_.size().scaled(size(), Qt::KeepAspectRatio);
    p.drawPixmap(QRect(QPoint(0, 0), fitted), picture_);
}
