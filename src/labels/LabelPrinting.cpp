#include "LabelPrinting.h"
#include "Barcode.h"

#include "data/AppError.h"
#include "data/Progress.h"
#include "reports/Printing.h"

#include <QDir>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSet>

#include <algorithm>

namespace Labels {
namespace {

constexpr double BarsAtLeast = 6.0;   // the bars' height, mm, before a text line gives way
constexpr double BarsAtLeastAlone = 4.0;
constexpr double WidestModule = 6 * 25.4 / 300;  // a short number on a wide label stays a barcode's size

QString mm(double v) { return QString::number(v, 'g', 4).replace(u'.', u','); }

// The sizes of a label's parts, mm.
struct Parts {
    double padding;  // white round the edge: the sheet may sit a little askew in the printer
    double type;     // height of the type
};

Parts partsOf(const QSizeF& label)
{
    const double padding = std::clamp(std::min(label.width(), label.height()) * 0.06, 1.0, 2.5);
    const double type = std::clamp((label.height() - 2 * padding) * 0.13, 2.0, 3.6);
    return {padding, type};
}

QFont typeOf(double heightMm, double dotsPerMm, bool isBold)
{
    QFont f(QGuiApplication::font().family());
    f.setPixelSize(std::max(1, qRound(heightMm * dotsPerMm)));
    f.setBold(isBold);
    return f;
}

// The module of the label's barcode, after checking that it fits.
double moduleOf(const Barcode::Symbol& symbol, const Label& label, const QSizeF& size)
{
    const double inner = size.width() - 2 * partsOf(size).padding;
    const double module = Barcode::moduleFor(symbol, inner);
    if (module <= 0)
        throw AppError(QStringLiteral("Штрихкод номера %1 не помещается на этикетке шириной %2 мм: сканер не "
                                      "прочтёт такие узкие штрихи. Выберите этикетки шире")
                           .arg(label.number, mm(size.width())));
    return std::min(module, WidestModule);
}

} // namespace

void paintLabel(QPainter& painter, const QRectF& box, double k, const Label& label)
{
    const QSizeF size(box.width() / k, box.height() / k);
    const Parts parts = partsOf(size);
    const Barcode::Symbol symbol = Barcode::code128(label.number);
    const double module = moduleOf(symbol, label, size);

    const QRectF inner = box.adjusted(parts.padding * k, parts.padding * k, -parts.padding * k, -parts.padding * k);
    const QFont plain = typeOf(parts.type, k, false), heavy = typeOf(parts.type, k, true);
    const double line = QFontMetricsF(plain, painter.device()).lineSpacing();
    const double gap = 0.5 * k;

    // The digits under the bars; above them the two lines while the bars keep
    // their height, the second given up first.
    QStringList lines = {label.first, label.second};
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    const auto barsHeight = [&] { return inner.height() - line - gap - static_cast<double>(lines.size()) * line - (lines.isEmpty() ? 0 : gap); };
    while (!lines.isEmpty() && barsHeight() < BarsAtLeast * k) lines.removeLast();
    if (barsHeight() < BarsAtLeastAlone * k)
        throw AppError(QStringLiteral("Этикетка высотой %1 мм слишком низка для штрихкода").arg(mm(size.height())));

    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.setPen(Qt::black);
    double y = inner.top();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QFont& f = i == 0 ? heavy : plain;
        painter.setFont(f);
        const QString text = QFontMetricsF(f, painter.device()).elidedText(lines[i].simplified(), Qt::ElideRight, inner.width());
        painter.drawText(QRectF(inner.left(), y, inner.width(), line), Qt::AlignHCenter | Qt::AlignVCenter, text);
        y += line;
    }
    if (!lines.isEmpty()) y += gap;
    const QRectF bars(inner.left(), y, inner.width(), barsHeight());
    Barcode::draw(painter, symbol, bars, k, module);
    painter.setFont(plain);
    painter.drawText(QRectF(inner.left(), bars.bottom() + gap, inner.width(), line), Qt::AlignHCenter | Qt::AlignVCenter,
                     QFontMetricsF(plain, painter.device()).elidedText(label.number, Qt::ElideRight, inner.width()));
    painter.restore();
}

void paintSheet(QPainter& painter, double k, const QList<Label>& labels, const SheetLayout& layout, int firstFree,
                int sheet)
{
    // The labels of this sheet only: label i lies in slot firstFree - 1 + i.
    const qsizetype per = layout.perSheet(), skipped = firstFree - 1;
    const qsizetype from = std::max<qsizetype>(0, sheet * per - skipped);
    const qsizetype to = std::min<qsizetype>(labels.size(), (sheet + 1) * per - skipped);
    for (qsizetype i = from; i < to; ++i) {
        const QRectF mmBox = layout.label(int((skipped + i) % per));
        paintLabel(painter, QRectF(mmBox.x() * k, mmBox.y() * k, mmBox.width() * k, mmBox.height() * k), k, labels[i]);
    }
}

void check(const QList<Label>& labels, const SheetLayout& layout, int firstFree)
{
    const QString problem = layout.problem();
    if (!problem.isEmpty()) throw AppError(problem);
    if (firstFree < 1 || firstFree > layout.perSheet())
        throw AppError(QStringLiteral("На листе %1 этикеток: первая свободная позиция — число от 1 до %1")
                           .arg(layout.perSheet()));
    if (labels.isEmpty()) throw AppError(QStringLiteral("Нет ни одной этикетки для печати"));
    // The width of a Code 128 symbol depends only on which of its characters
    // are digits: one number of each such shape is encoded (a whole fund
    // of 100,000 books is checked in a moment).
    const QSizeF size(layout.width, layout.height);
    QSet<QString> shapes;
    for (const Label& l : labels) {
        QString shape = l.number;
        for (QChar& c : shape)
            if (c >= u'0' && c <= u'9') c = u'0';
        if (!shapes.contains(shape)) {
            moduleOf(Barcode::code128(l.number), l, size);
            shapes.insert(shape);
        }
    }
}

int print(const QList<Label>& labels, const SheetLayout& layout, int firstFree, QPrinter& printer,
          Work::Progress* progress)
{
    check(labels, layout, firstFree);
    // The whole sheet: its own figures are from its edges.
    setUpA4(printer, QStringLiteral("Этикетки"), QMarginsF(0, 0, 0, 0), true);
    const int sheets = sheetCount(static_cast<int>(labels.size()), layout, firstFree);
    Work::begin(progress, QStringLiteral("Этикетки"), sheets, QStringLiteral("листов"));
    QPainter painter;
    beginPainting(painter, printer);
    const double k = printer.resolution() / 25.4;
    try {
        for (int s = 0; s < sheets; ++s) {
            Work::check(progress);
            if (s > 0 && !printer.newPage()) throw AppError(QStringLiteral("Не удалось начать новую страницу"));
            paintSheet(painter, k, labels, layout, firstFree, s);
            Work::advance(progress);
        }
    } catch (const Work::Stopped&) {
        printer.abort();  // nothing goes to the printer
        throw;
    }
    Work::noLongerStoppable(progress);  // the run goes to the printer, or its file is written whole
    if (!painter.end()) throw AppError(QStringLiteral("Не удалось завершить печать"));
    return sheets;
}

int saveAsPdf(const QList<Label>& labels, const SheetLayout& layout, int firstFree, const QString& path,
              Work::Progress* progress)
{
    check(labels, layout, firstFree);
    return printToPdfFile(path, [&](QPrinter& printer) { return print(labels, layout, firstFree, printer, progress); });
}

} // namespace Labels
