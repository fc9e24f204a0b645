/*
 * Lays out and prints two kinds of paper, the readers' notices and the slip for a kept copy. The
 * draw functions put paragraphs down a page through Lines, which tracks the vertical position,
 * while the public functions set up the printer, begin and end the painting and turn pages. Page
 * setup comes before painting begins, and the width is taken from the printer after that setup.
 * The PDF variants hand the same printing functions to printToPdfFile, so paper and file share one
 * layout.
 */
#include "HoldPapers.h"

#include "data/Progress.h"
#include "data/Text.h"
#include "reports/Printing.h"
#include "reports/Reminders.h"

#include <QFont>
#include <QFontMetricsF>
#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace HoldPapers {
namespace {

// Writes lines down a page: each paragraph wraps within the page's width.
class Lines {
public:
    // Keeps a reference to the painter, which must outlive this object. A new Lines starts at the
    // top again, so each page gets its own.
    Lines(QPainter& painter, double width) : p_(painter), width_(width) {}

    // A paragraph in the font of pointSize (bold or not), then space below it
    // of `after` lines.
    void put(const QString& text, double pointSize, bool bold = false, double after = 0.4,
             Qt::Alignment align = Qt::AlignLeft)
    {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(pointSize);
        f.setBold(bold);
        p_.setFont(f);
        // Measured for the painter's own device, so that heights come out in the printer's units
        // and not the screen's.
        const QFontMetricsF m(f, p_.device());
        // The huge height leaves the text free to wrap into as many lines as it needs; only the
        // width limits it. Measuring and drawing must use the same flags, or the paragraph could
        // wrap differently from the height reserved for it.
        const QRectF box = m.boundingRect(QRectF(0, 0, width_, 1e6), int(align) | Qt::TextWordWrap, text);
        p_.drawText(QRectF(0, top_, width_, box.height()), int(align) | Qt::TextWordWrap, text);
        // The gap is counted in lines of this paragraph's font: with a line spacing of 50 units,
        // 0.4 leaves 20.
        top_ += box.height() + after * m.lineSpacing();
    }
    double top() const { return top_; }

private:
    QPainter& p_;
    double width_;
    double top_ = 0;
};

QString shortDate(const QDate& d) { return Text::shortDate(d); }

// Draws one reader's page. The list must not be empty and must hold copies for a single reader, as
// the heading takes the reader from its first entry.
void drawNotice(QPainter& painter, double width, const QList<Holds::Kept>& kept, const QDate& today)
{
    const Holds::Reader& r = kept.first().reader;
    Lines lines(painter, width);
    lines.put(Reminders::LibraryName, 11, true, 0);
    lines.put(shortDate(today), 11, false, 2, Qt::AlignRight);
    lines.put(QStringLiteral("Уведомление о забронированных книгах"), 16, true, 1.2, Qt::AlignHCenter);
    QStringList who{r.fullName()};
    // An empty department is left out altogether, so the joined line has no stray comma.
    if (!r.department.isEmpty()) who << QStringLiteral("отдел «%1»").arg(r.department);
    who << QStringLiteral("читательский билет № %1").arg(r.ticket);
    lines.put(QStringLiteral("Читатель: ") + who.join(QStringLiteral(", ")) + u'.', 12, false, 1);
    lines.put(kept.size() == 1 ? QStringLiteral("Книга, которую вы заказали, ждёт вас в библиотеке:")
                               : QStringLiteral("Книги, которые вы заказали, ждут вас в библиотеке:"),
              12, false, 0.6);
    for (const Holds::Kept& k : kept)
        lines.put(QStringLiteral("• %1, экземпляр № %2 — отложена до %3 включительно.")
                      .arg(k.title.text())
                      .arg(k.inv)
                      .arg(shortDate(k.until)),
                  12, true, 0.4);
    // Draws no text; it only widens the gap between the list of books and the request.
    lines.put(QString(), 12, false, 0.6);
    lines.put(kept.size() == 1 ? QStringLiteral("Просим забрать книгу до указанного дня. После него бронь снимается, и "
                                                "книга переходит следующему читателю в очереди.")
                               : QStringLiteral("Просим забрать книги до указанного дня. После него брони снимаются, и "
                                                "книги переходят следующим читателям в очереди."),
              12, false, 2);
    lines.put(QStringLiteral("Библиотекарь ____________________"), 12);
}

void drawSlip(QPainter& painter, double width, const Holds::Kept& k)
{
    Lines lines(painter, width);
    lines.put(QStringLiteral("БРОНЬ № %1").arg(k.hold), 16, true, 0.6, Qt::AlignHCenter);
    lines.put(QStringLiteral("Хранить до %1").arg(shortDate(k.until)), 14, true, 1, Qt::AlignHCenter);
    lines.put(QStringLiteral("Читатель: %1").arg(k.reader.fullName()), 11, true, 0.3);
    lines.put(QStringLiteral("Читательский билет № %1").arg(k.reader.ticket), 11, false, 0.3);
    // The slip keeps this line even without a department, showing a dash, unlike the notice, which
    // drops it.
    lines.put(QStringLiteral("Отдел: %1").arg(k.reader.department.isEmpty() ? QStringLiteral("—") : k.reader.department), 11,
              false, 0.8);
    lines.put(QStringLiteral("Книга: %1").arg(k.title.text()), 11, false, 0.3);
    lines.put(QStringLiteral("Экземпляр (инв. №) %1").arg(k.inv), 11, true, 0.3);
}

// An A6 sheet is 105 by 148 mm, so margins of 10 mm leave 85 by 128 mm for the text.
void setUpSlip(QPrinter& printer)
{
    printer.setPageSize(QPageSize(QPageSize::A6));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    printer.setDocName(QStringLiteral("Бронь"));
}

} // namespace

int printNotices(const QList<QList<Holds::Kept>>& readers, const QDate& today, QPrinter& printer,
                 Work::Progress* progress)
{
    // One step per reader, matching the single advance in each turn of the loop.
    Work::begin(progress, QStringLiteral("Уведомления о бронях"), readers.size(), QStringLiteral("читателей"));
    setUpA4(printer, QStringLiteral("Уведомления о бронях"), QMarginsF(20, 15, 15, 15));
    QPainter painter;
    beginPainting(painter, printer);
    const double width = printer.pageRect(QPrinter::DevicePixel).width();
    int pages = 0;
    try {
        for (const QList<Holds::Kept>& kept : readers) {
            Work::check(progress);
            // Painting already starts on a first page, so a new one is asked for only between
            // notices: three readers make two calls. Doing it after each notice would leave a
            // blank sheet at the end.
            if (pages > 0) printer.newPage();
            drawNotice(painter, width, kept, today);
            ++pages;
            Work::advance(progress);
        }
        // Lets a stop requested during the last page still cancel the run, before painter.end()
        // completes it.
        Work::check(progress);
    } catch (...) {
        // Aborted before the painter ends, because ending it normally would finish the job and
        // send the pages drawn so far. The exception goes on to the caller, which learns of the
        // stop or failure from it.
        printer.abort();
        painter.end();
        throw;
    }
    painter.end();
    return pages;
}

int saveNoticesAsPdf(const QList<QList<Holds::Kept>>& readers, const QDate& today, const QString& path,
                     Work::Progress* progress)
{
    // A stop leaves printNotices as an exception and so passes out through this callback instead
    // of returning a page count.
    return printToPdfFile(path, [&](QPrinter& printer) { return printNotices(readers, today, printer, progress); });
}

void printSlip(const Holds::Kept& kept, QPrinter& printer)
{
    // Has to precede beginPainting, so that the first and only page already has the A6 size.
    setUpSlip(printer);
    QPainter painter;
    beginPainting(painter, printer);
    drawSlip(painter, printer.pageRect(QPrinter::DevicePixel).width(), kept);
    painter.end();
}

void saveSlipAsPdf(const Holds::Kept& kept, const QString& path)
{
    printToPdfFile(path, [&](QPrinter& printer) {
        printSlip(kept, printer);
        // The callback reports a page count, and a slip is one page.
        return 1;
    });
}

void printSlipOnDefaultPrinter(const Holds::Kept& kept)
{
    QPrinter printer(defaultPrinter(), QPrinter::HighResolution);
    printSlip(kept, printer);
}

} // namespace HoldPapers
