#include "ListPrinting.h"
#include "Printing.h"
#include "data/AppError.h"
#include "data/Query.h"
#include "data/Text.h"

#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTextDocument>

namespace {

QString cell(const QVariant& v)
{
    if (v.isNull()) return {};
    if (v.typeId() == QMetaType::QDate) return Text::shortDate(v.toDate());
    return v.toString().toHtmlEscaped();
}

QString html(const Query& query, const QList<GridColumn>& columns, const QString& title)
{
    QString out = QStringLiteral("<h3>%1</h3><table border='1' cellspacing='0' cellpadding='3' width='100%'><thead><tr>")
                      .arg(title.toHtmlEscaped());
    QList<int> fields;
    for (const GridColumn& c : columns) {
        if (!c.visible) continue;
        out += QStringLiteral("<th>%1</th>").arg(c.title.toHtmlEscaped());
        fields << query.FieldIndex(c.field);
    }
    out += QStringLiteral("</tr></thead>");
    for (int r = 0; r < query.RecordCount(); ++r) {
        out += QStringLiteral("<tr>");
        for (int f : fields) out += QStringLiteral("<td>%1</td>").arg(f < 0 ? QString() : cell(query.Value(r, f)));
        out += QStringLiteral("</tr>");
    }
    out += QStringLiteral("</table><p>Строк: %1</p>").arg(query.RecordCount());
    return out;
}

} // namespace

int printList(const Query& query, const QList<GridColumn>& columns, const QString& title, QPrinter& printer)
{
    setUpA4(printer, title, QMarginsF(15, 15, 15, 15));
    QPainter painter;
    beginPainting(painter, printer);
    const QRectF area = printer.pageLayout().paintRectPixels(printer.resolution());
    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(&printer);
    QFont font = doc.defaultFont();
    font.setPointSizeF(9);
    doc.setDefaultFont(font);
    const QFontMetricsF foot(font, &printer);
    const double footHeight = foot.height() * 2;
    doc.setPageSize(QSizeF(area.width(), area.height() - footHeight));
    doc.setHtml(html(query, columns, title));
    const int pages = doc.pageCount();
    const double pageHeight = doc.pageSize().height();
    painter.setFont(font);
    for (int p = 0; p < pages; ++p) {
        if (p > 0 && !printer.newPage()) throw AppError(QStringLiteral("Не удалось начать новую страницу"));
        painter.save();
        painter.translate(0, -p * pageHeight);
        doc.drawContents(&painter, QRectF(0, p * pageHeight, area.width(), pageHeight));
        painter.restore();
        painter.drawText(QRectF(0, area.height() - foot.height(), area.width(), foot.height()), Qt::AlignRight,
                         QStringLiteral("лист %1 из %2").arg(p + 1).arg(pages));
    }
    if (!painter.end()) throw AppError(QStringLiteral("Не удалось завершить печать"));
    return pages;
}

int printListOnDefaultPrinter(const Query& query, const QList<GridColumn>& columns, const QString& title)
{
    QPrinter printer(defaultPrinter(), QPrinter::HighResolution);
    return printList(query, columns, title, printer);
}
