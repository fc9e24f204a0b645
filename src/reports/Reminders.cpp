#include "Reminders.h"
#include "Printing.h"
#include "data/AppError.h"
#include "data/Text.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>


namespace Reminders {
namespace {

QString html(const QString& text) { return text.toHtmlEscaped(); }

// The type on paper: the program's family at a size read at arm's length.
QFont paperFont(double points)
{
    QFont f(QGuiApplication::font().family());
    f.setPointSizeF(points);
    return f;
}

// One sheet of a reader's reminder: the books from..to-1 of his list. The
// first sheet greets him, the last asks for the books (request); a sheet
// after the first carries on the list under his name.
QString sheet(const Loans::Overdue& reader, const QDate& today, qsizetype from, qsizetype to, bool request)
{
    const Loans::Reader& r = reader.reader;
    QString out = QStringLiteral("<table width=\"100%\" cellspacing=\"0\" cellpadding=\"0\"><tr>"
                                 "<td>%1</td><td align=\"right\">%2</td></tr></table>")
                      .arg(html(LibraryName), html(Text::shortDate(today)));
    if (from == 0) {
        out += QStringLiteral("<h2 align=\"center\">Напоминание о возврате книг</h2>"
                              "<p>Читатель: <b>%1</b><br>Цех (отдел): %2<br>Читательский билет № %3</p>"
                              "<p>Уважаемый читатель!</p>"
                              "<p>По записям библиотеки у Вас на руках находятся книги, срок возврата которых "
                              "истёк:</p>")
                   .arg(html(r.fullName()), r.department.isEmpty() ? QStringLiteral("—") : html(r.department))
                   .arg(r.ticket);
    } else {
        out += QStringLiteral("<p>Читатель: <b>%1</b>, читательский билет № %2 (продолжение списка)</p>")
                   .arg(html(r.fullName()))
                   .arg(r.ticket);
    }
    out += QStringLiteral("<table width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"3\" "
                          "style=\"border-collapse: collapse; font-size: 10pt\">"
                          "<thead><tr><th width=\"9%\">Инв. №</th><th width=\"17%\">Автор</th>"
                          "<th width=\"28%\">Название</th><th width=\"14%\">Дата выдачи</th>"
                          "<th width=\"14%\">Срок возврата</th><th width=\"18%\">Просрочено, дн.</th></tr></thead>");
    for (qsizetype i = from; i < to; ++i) {
        const Loans::Book& b = reader.books[i];
        out += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td><td>%4</td><td>%5</td><td align=\"right\">%6</td></tr>")
                   .arg(b.inv)
                   .arg(html(b.author), html(b.title), html(Text::trimBlanks(b.issued)), html(Text::shortDate(b.due)))
                   .arg(b.daysLate);
    }
    out += QStringLiteral("</table>");
    if (request)
        out += QStringLiteral("<p>Просим Вас вернуть эти книги в библиотеку в ближайшее время. Если какая-либо из них "
                              "Вам ещё нужна, обратитесь к библиотекарю: срок возврата можно продлить.</p>"
                              "<p>Спасибо!</p>"
                              "<p><br>Библиотекарь ______________________</p>");
    return out;
}

// Lays out rich text for the printer, a page wide.
class Layout {
public:
    Layout(QPrinter& printer, double width) : printer_(printer), width_(width) {}
    void set(QTextDocument& doc, const QString& text) const
    {
        doc.documentLayout()->setPaintDevice(&printer_);
        doc.setDefaultFont(paperFont(11));
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);  // a long word breaks, never runs off
        doc.setDefaultTextOption(wrap);
        doc.setDocumentMargin(0);
        doc.setHtml(text);
        doc.setTextWidth(width_);
    }
private:
    QPrinter& printer_;
    double width_;
};

// Where the rows of a sheet's table of books begin, top to bottom (the
// titles first), and where the table ends, as the document lays them out.
struct Rows {
    QList<double> top;
    double bottom = 0;
};

Rows rowsOf(const QTextDocument& doc)
{
    Rows out;
    QAbstractTextDocumentLayout* layout = doc.documentLayout();
    for (QTextFrame* frame : doc.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table || table->columns() != 6) continue;  // the heading's table has two
        const QRectF box = layout->frameBoundingRect(table);
        const auto textTop = [&](int row) {
            double top = box.bottom();
            for (int c = 0; c < table->columns(); ++c)
                top = qMin(top, layout->blockBoundingRect(table->cellAt(row, c).firstCursorPosition().block()).top());
            return top;
        };
        // A row's text stands as far below its top as the titles' below the table's.
        const double inset = textTop(0) - box.top();
        for (int r = 0; r < table->rows(); ++r) out.top << textTop(r) - inset;
        out.bottom = box.bottom();
    }
    return out;
}

// Where a reader's list is cut into sheets: the end of each sheet's rows.
// The whole list is laid out once and cut between rows: a sheet takes the
// rows that fit below its heading, the request goes with the last rows (the
// last sheet has at least one), a row taller than a page has a sheet of its
// own.
QList<qsizetype> cuts(const Loans::Overdue& reader, const QDate& today, const Layout& layout, double pageHeight)
{
    const qsizetype n = reader.books.size();
    if (n == 0) return {0};
    QTextDocument whole, carried;
    layout.set(whole, sheet(reader, today, 0, n, true));
    layout.set(carried, sheet(reader, today, n, n, false));  // a later sheet's heading and titles
    const Rows rows = rowsOf(whole), heading = rowsOf(carried);
    if (rows.top.size() != n + 1 || heading.top.isEmpty()) return {n};
    const double request = whole.size().height() - rows.bottom;
    const double room = pageHeight * 0.98;  // what the estimate of a sheet may not pass

    QList<qsizetype> ends;
    double y = rows.top[1];
    qsizetype onSheet = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const double h = (i + 2 < rows.top.size() ? rows.top[i + 2] : rows.bottom) - rows.top[i + 1];
        if (onSheet > 0 && y + h > room) {
            ends << i;
            y = heading.bottom;
            onSheet = 0;
        }
        y += h;
        ++onSheet;
    }
    if (onSheet > 1 && y + request > room) ends << n - 1;
    ends << n;
    return ends;
}

} // namespace

int print(const QList<Loans::Overdue>& readers, const QDate& today, QPrinter& printer)
{
    setUpA4(printer, QStringLiteral("Напоминания о возврате книг"), QMarginsF(20, 15, 15, 15));
    QPainter painter;
    beginPainting(painter, printer);

    // The area of a page the text fills, in the printer's dots; the foot of a
    // page is kept for the reader's name on reminders of several sheets.
    const QRectF area(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size());
    const QFont footFont = paperFont(9);
    const double foot = 2.0 * QFontMetricsF(footFont, &printer).lineSpacing();
    const QSizeF textPage(area.width(), area.height() - foot);
    const Layout layout(printer, textPage.width());

    int pagesPrinted = 0;
    const auto newPage = [&] {
        if (pagesPrinted++ > 0 && !printer.newPage()) throw AppError(QStringLiteral("Не удалось начать новую страницу"));
    };
    for (const Loans::Overdue& reader : readers) {
        const QList<qsizetype> ends = cuts(reader, today, layout, textPage.height());
        qsizetype from = 0;
        for (qsizetype k = 0; k < ends.size(); ++k) {
            QTextDocument doc;
            layout.set(doc, sheet(reader, today, from, ends[k], ends[k] == reader.books.size()));
            from = ends[k];
            // Only a row taller than a page needs more than one.
            doc.setPageSize(textPage);
            for (int part = 0; part < doc.pageCount(); ++part) {
                newPage();
                painter.save();
                painter.translate(0, -part * textPage.height());
                doc.drawContents(&painter, QRectF(QPointF(0, part * textPage.height()), textPage));
                painter.restore();
            }
            if (ends.size() > 1) {
                painter.save();
                painter.setFont(footFont);
                painter.drawText(QRectF(0, area.height() - foot / 2, area.width(), foot / 2),
                                 Qt::AlignLeft | Qt::AlignBottom,
                                 QStringLiteral("%1, читательский билет № %2 — лист %3 из %4")
                                     .arg(reader.reader.fullName())
                                     .arg(reader.reader.ticket)
                                     .arg(k + 1)
                                     .arg(ends.size()));
                painter.restore();
            }
        }
    }
    if (!painter.end()) throw AppError(QStringLiteral("Не удалось завершить печать"));
    return pagesPrinted;
}

int printOnDefaultPrinter(const QList<Loans::Overdue>& readers, const QDate& today)
{
    QPrinter printer(defaultPrinter(), QPrinter::HighResolution);
    return print(readers, today, printer);
}

int saveAsPdf(const QList<Loans::Overdue>& readers, const QDate& today, const QString& path)
{
    return printToPdfFile(path, [&](QPrinter& printer) { return print(readers, today, printer); });
}

} // namespace Reminders
