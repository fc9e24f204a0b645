/*
 * Puts windows and flowing documents on paper or into PDF files through QPainter on a QPrinter. A
 * window is grabbed as a pixmap, the page is turned if that helps, and the picture is drawn scaled
 * from screen to printer pixels. A document is a callback that feeds a PageFlow; PageFlow::print
 * runs it once without a painter to count the pages and once more to draw them. Both runs measure
 * with the printer's own metrics, so its page must be laid out beforehand. printToPdfFile wraps a
 * print callback so that its target appears only after success.
 */
#include "Printing.h"
#include "data/AppError.h"
#include "data/Progress.h"
#include "data/FileModes.h"
#include "data/TemporaryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>

#include <unistd.h>

#include <algorithm>

namespace {
// Turns logical window pixels into inches: a window 960 pixels wide prints 10 inches wide.
constexpr double ScreenDpi = 96.0;
}

void setUpA4(QPrinter& printer, const QString& docName, const QMarginsF& marginsMm, bool fullPage)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setFullPage(fullPage);
    // Set after the full-page mode, because Qt's standard mode refuses margins below the printer's
    // minimum.
    printer.setPageMargins(marginsMm, QPageLayout::Millimeter);
    printer.setDocName(docName);
}

void beginPainting(QPainter& painter, QPrinter& printer)
{
    if (painter.begin(&printer)) return;
    throw AppError(printer.outputFormat() == QPrinter::PdfFormat
                       ? QStringLiteral("Не удалось записать файл «%1»").arg(QDir::toNativeSeparators(printer.outputFileName()))
                       : QStringLiteral("Не удалось начать печать на принтере «%1»").arg(printer.printerName()));
}

void printWindowPicture(QWidget& window, QPrinter& printer)
{
    const QPixmap picture = window.grab();
    // A grab on a high-density screen holds more pixels than the window's logical size: 1600
    // pixels at ratio 2 count as 800, or 8.33 inches.
    const QSizeF inches(picture.width() / picture.devicePixelRatio() / ScreenDpi,
                        picture.height() / picture.devicePixelRatio() / ScreenDpi);

    // From the top left of the printable area; a picture wider than the
    // page stands upright goes on a page turned sideways, where it fits.
    printer.setFullPage(false);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);  // the printer's least
    printer.setPageOrientation(QPageLayout::Portrait);
    if (printer.pageLayout().paintRect(QPageLayout::Inch).width() < inches.width()) {
        // The turn is tried on a copy, so the printer stays upright when turning would not make
        // the picture fit. With 8.27 by 11.69 inches printable, a picture of 10 inches turns the
        // page and one of 12.5 does not.
        QPageLayout turned = printer.pageLayout();
        turned.setOrientation(QPageLayout::Landscape);
        if (turned.paintRect(QPageLayout::Inch).width() >= inches.width())
            printer.setPageOrientation(QPageLayout::Landscape);
    }
    printer.setDocName(window.windowTitle());

    QPainter painter;
    // The orientation has to be settled by now, since it applies to the page that painting opens.
    beginPainting(painter, printer);
    // From here one painter unit is one logical screen pixel; at 1200 dots per inch the scale is
    // 12.5.
    const double scale = printer.resolution() / ScreenDpi;
    painter.scale(scale, scale);
    painter.drawPixmap(0, 0, picture);
    painter.end();
}

QPrinterInfo defaultPrinter()
{
    QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (printer.isNull())
        throw AppError(QStringLiteral("Печать невозможна: в системе не установлен принтер по умолчанию"));
    return printer;
}

void printWindowPictureOnDefaultPrinter(QWidget& window)
{
    QPrinter target(defaultPrinter(), QPrinter::HighResolution);
    printWindowPicture(window, target);
}

int printToPdfFile(const QString& path, const std::function<int(QPrinter&)>& print)
{
    // Written under a temporary name beside its place, locked while it is
    // written (TemporaryFiles.h: a start of the program sweeps away only
    // such files nobody writes), and given its name only when whole; a
    // failure or a stop removes it.
    const QFileInfo target(path);
    TemporaryFiles::Writing temporary(target.absoluteDir().filePath(QStringLiteral(".foliarii-XXXXXX.pdf")),
                                      FileModes::OwnerOnly);
    if (!temporary.isOpen())
        throw AppError(QStringLiteral("Не удалось записать файл «%1»: %2")
                           .arg(QDir::toNativeSeparators(path), temporary.errorString()));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    // The printer opens the file by its name, while temporary keeps its own handle for the flush
    // below.
    printer.setOutputFileName(temporary.fileName());
    const int result = print(printer);
    // The order matters: an empty file means nothing was painted, the flush puts the data on disk
    // before the name changes, and the move is reached only when both went well. The callback must
    // have ended its painter, as the PDF is completed then.
    if (QFileInfo(temporary.fileName()).size() == 0 || ::fsync(temporary.handle()) != 0 || !temporary.moveTo(path))
        throw AppError(QStringLiteral("Не удалось записать файл «%1»").arg(QDir::toNativeSeparators(path)));
    return result;
}

// ------------------------------------------------------------------ pages

namespace {
// Indexed by PageFlow::Style, so the order must follow that enum.
constexpr double PointsOf[] = {13, 11, 9};  // Heading, Subheading, Plain
constexpr int RowsBetweenChecks = 256;
}

// Only the width and height of area_ are used, in printer pixels; y_ runs down from 0 at the top
// of each page.
PageFlow::PageFlow(QPrinter& printer, QPainter* painter, int pages, Work::Progress* progress)
    : printer_(printer), painter_(painter), pages_(pages), progress_(progress),
      area_(printer.pageLayout().paintRectPixels(printer.resolution()))
{
    const QFontMetricsF plain(font(Plain), &printer_);
    pad_ = plain.height() / 4;
    rule_ = printer_.resolution() / 150.0;
    // Two plain lines are kept free: the lower takes the page number, the upper sets it apart from
    // the content.
    bottom_ = area_.height() - 2 * plain.height();  // the page's number below
}

QFont PageFlow::font(Style style, bool bold) const
{
    QFont f(QGuiApplication::font().family());
    f.setPointSizeF(PointsOf[style]);
    f.setBold(bold || style != Plain);
    return f;
}

// Ends the current page and moves to the next. Measuring goes the same way without drawing, so
// page_ counts alike in both runs.
void PageFlow::newPage()
{
    Work::check(progress_);
    if (painter_) {
        painter_->setFont(font(Plain));
        painter_->setPen(Qt::black);
        const double line = QFontMetricsF(font(Plain), &printer_).height();
        painter_->drawText(QRectF(0, area_.height() - line, area_.width(), line), int(Qt::AlignRight),
                           QStringLiteral("лист %1 из %2").arg(page_ + 1).arg(pages_));
        Work::advance(progress_);
    }
    ++page_;
    y_ = 0;
    // After the last page page_ equals pages_ and no sheet is opened, which avoids a blank one at
    // the end: of 3 pages, only the first two calls ask the printer for another.
    if (painter_ && page_ < pages_ && !printer_.newPage()) throw AppError(QStringLiteral("Не удалось начать новую страницу"));
}

void PageFlow::room(double needed)
{
    // At the top of a page a break would gain nothing and leave an empty sheet, so content too
    // tall for a page starts there anyway.
    if (y_ > 0 && y_ + needed > bottom_) newPage();
}

void PageFlow::text(const QString& s, Style style, double keepWith)
{
    const QFont f = font(style);
    const QFontMetricsF m(f, &printer_);
    // The huge height leaves the width as the only limit, so the box tells how tall the wrapped
    // text is.
    const QRectF box = m.boundingRect(QRectF(0, 0, area_.width(), 1e9), Qt::TextWordWrap, s);
    const double before = y_ > 0 && style != Plain ? m.height() * 0.6 : 0;
    const double after = m.height() * 0.4;
    room(before + box.height() + after + keepWith);
    // Tested again because room may have started a new page, where the space above a heading is
    // dropped.
    if (y_ > 0) y_ += before;
    if (painter_) {
        painter_->setFont(f);
        painter_->setPen(Qt::black);
        painter_->drawText(QRectF(0, y_, area_.width(), box.height()), int(Qt::TextWordWrap), s);
    }
    y_ += box.height() + after;
}

QSizeF PageFlow::pictureSize(const QImage& image, double share) const
{
    if (image.isNull()) return {};
    const double w = area_.width() * share, h = w * image.height() / image.width();
    // Too tall a picture is shrunk in proportion: with 1400 usable, 500 by 2000 becomes 350 by
    // 1400.
    return h > bottom_ ? QSizeF(w * bottom_ / h, bottom_) : QSizeF(w, h);
}

void PageFlow::picture(const QImage& image, double share)
{
    if (image.isNull()) return;
    const QSizeF size = pictureSize(image, share);
    room(size.height());
    if (painter_) painter_->drawImage(QRectF(QPointF(0, y_), size), image);
    y_ += size.height() + pad_ * 2;
}

// A flat estimate of four plain lines; the table itself is not measured.
double PageFlow::tableStart() const { return 4 * QFontMetricsF(font(Plain), &printer_).height(); }

double PageFlow::height(const Row& row, const QFontMetricsF& m) const
{
    // An empty row still gets one line, and cells beyond the last column are ignored.
    double h = m.height();
    for (size_t c = 0; c < row.size() && c < size_t(width_.size()); ++c)
        if (!row[c].text.isEmpty())
            h = std::max(h, m.boundingRect(QRectF(0, 0, width_[qsizetype(c)] - 2 * pad_, 1e9), Qt::TextWordWrap, row[c].text)
                                .height());
    // Titles and one row together therefore never exceed a page, which table relies on after a
    // break.
    return std::min(h + 2 * pad_, bottom_ / 2);  // a row of half a page at most
}

void PageFlow::drawRow(const Row& row, double h, bool titles)
{
    if (painter_) {
        // Filled first, or it would cover the texts and rules.
        if (titles) painter_->fillRect(QRectF(0, y_, left_.back() + width_.back(), h), QColor(0xe8, 0xe8, 0xe8));
        painter_->setFont(font(Plain, titles));
        painter_->setPen(Qt::black);
        for (size_t c = 0; c < row.size() && c < size_t(width_.size()); ++c) {
            const auto k = qsizetype(c);
            const Qt::Alignment align = row[c].number ? Qt::AlignRight : Qt::AlignLeft;
            painter_->drawText(QRectF(left_[k] + pad_, y_ + pad_, width_[k] - 2 * pad_, h - 2 * pad_),
                               int(align | Qt::AlignTop | Qt::TextWordWrap), row[c].text);
        }
        painter_->setPen(QPen(QColor(0x80, 0x80, 0x80), rule_));
        // Goes by columns, not cells, so a row with too few cells still gets its full grid.
        for (qsizetype c = 0; c < left_.size(); ++c) painter_->drawRect(QRectF(left_[c], y_, width_[c], h));
    }
    // Advances without a painter too; the measured page breaks depend on it.
    y_ += h;
}

// Needs at least one column, as the title background reaches to the last one's edge. One row
// reference is used at a time, so rowAt may refill a single buffer, but it must give the same rows
// in both runs.
void PageFlow::table(const QList<Column>& columns, qsizetype rows, const std::function<const Row&(qsizetype)>& rowAt)
{
    double total = 0;
    for (const Column& c : columns) total += c.weight;
    left_.clear();
    width_.clear();
    double x = 0;
    Row titles;
    for (const Column& c : columns) {
        left_ << x;
        // Weights 1, 2, 1 over 1000 pixels give 250, 500 and 250; the tiny minimum prevents a
        // division by zero.
        width_ << area_.width() * c.weight / std::max(total, 1e-9);
        x += width_.back();
        titles.push_back(Cell{c.title, false});
    }
    const QFontMetricsF plain(font(Plain), &printer_), bold(font(Plain, true), &printer_);
    const double titlesHeight = height(titles, bold);
    // Keeps the titles from standing at the foot of a page without a first row.
    room(titlesHeight + (rows > 0 ? height(rowAt(0), plain) : 0));
    drawRow(titles, titlesHeight, true);
    for (qsizetype r = 0; r < rows; ++r) {
        if (r % RowsBetweenChecks == 0) {
            Work::check(progress_);
            // Rows count as progress only while measuring: 600 rows are told as 256, 256 and 88.
            if (!painter_) Work::advance(progress_, std::min<qsizetype>(RowsBetweenChecks, rows - r));
        }
        const Row& row = rowAt(r);
        const double h = height(row, plain);
        if (y_ + h > bottom_) {
            newPage();
            drawRow(titles, titlesHeight, true);
        }
        drawRow(row, h, false);
    }
    y_ += pad_ * 2;
}

int PageFlow::finish()
{
    // Numbers the last page and steps page_ past it, which makes page_ the count. The flow calls
    // this last and returns the result.
    newPage();
    return page_;
}

int PageFlow::print(QPrinter& printer, qsizetype rows, const QString& what, Work::Progress* progress,
                    const std::function<int(PageFlow&)>& flow)
{
    Work::begin(progress, QStringLiteral("Разметка листов"), rows, QStringLiteral("строк"));
    PageFlow measured(printer, nullptr, 0, progress);
    // This count is printed on each sheet and decides where new sheets stop, so flow must lay out
    // the same content both times.
    const int pages = flow(measured);

    Work::begin(progress, what, pages, QStringLiteral("листов"));
    QPainter painter;
    beginPainting(painter, printer);
    try {
        PageFlow drawn(printer, &painter, pages, progress);
        flow(drawn);
    } catch (...) {
        printer.abort();  // nothing goes to the printer
        throw;
    }
    Work::noLongerStoppable(progress);  // the run goes to the printer, or its file is written whole
    if (!painter.end() || printer.printerState() == QPrinter::Error)
        throw AppError(printer.outputFormat() == QPrinter::PdfFormat
                           ? QStringLiteral("Не удалось записать файл «%1»").arg(QDir::toNativeSeparators(printer.outputFileName()))
                           : QStringLiteral("Не удалось напечатать на принтере «%1»").arg(printer.printerName()));
    return pages;
}
