#include "Printing.h"
#include "data/AppError.h"
#include "data/FileModes.h"
#include "data/TemporaryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>

#include <unistd.h>

namespace {
constexpr double ScreenDpi = 96.0;
}

void setUpA4(QPrinter& printer, const QString& docName, const QMarginsF& marginsMm, bool fullPage)
{
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setFullPage(fullPage);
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
    const QSizeF inches(picture.width() / picture.devicePixelRatio() / ScreenDpi,
                        picture.height() / picture.devicePixelRatio() / ScreenDpi);

    // From the top left of the printable area; a picture wider than the
    // page stands upright goes on a page turned sideways, where it fits.
    printer.setFullPage(false);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);  // the printer's least
    printer.setPageOrientation(QPageLayout::Portrait);
    if (printer.pageLayout().paintRect(QPageLayout::Inch).width() < inches.width()) {
        QPageLayout turned = printer.pageLayout();
        turned.setOrientation(QPageLayout::Landscape);
        if (turned.paintRect(QPageLayout::Inch).width() >= inches.width())
            printer.setPageOrientation(QPageLayout::Landscape);
    }
    printer.setDocName(window.windowTitle());

    QPainter painter;
    beginPainting(painter, printer);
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
    printer.setOutputFileName(temporary.fileName());
    const int result = print(printer);
    if (QFileInfo(temporary.fileName()).size() == 0 || ::fsync(temporary.handle()) != 0 || !temporary.moveTo(path))
        throw AppError(QStringLiteral("Не удалось записать файл «%1»").arg(QDir::toNativeSeparators(path)));
    return result;
}
