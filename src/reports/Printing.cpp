#include "Printing.h"
#include "data/AppError.h"

#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QPrinterInfo>
#include <QWidget>

namespace {
constexpr double ScreenDpi = 96.0;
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
    if (!painter.begin(&printer))
        throw AppError(QStringLiteral("Не удалось начать печать на принтере «%1»").arg(printer.printerName()));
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
