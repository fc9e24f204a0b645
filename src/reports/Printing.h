#pragma once
// Printing a picture of a window: its client area as the screen shows it, on
// one page, at the top left, at the size it has on a screen of 96 pixels per inch.
#include <functional>

class QMarginsF;
class QPainter;
class QPrinter;
class QString;
class QPrinterInfo;
class QWidget;

// Lays the printer out for upright A4 pages named docName, with margins in
// millimetres; with fullPage the margins are from the paper's edge and may be
// below what the printer can print.
void setUpA4(QPrinter& printer, const QString& docName, const QMarginsF& marginsMm, bool fullPage = false);

// Begins painting on the printer; AppError naming the file or the printer
// when it cannot.
void beginPainting(QPainter& painter, QPrinter& printer);

// The system's default printer; AppError when there is none.
QPrinterInfo defaultPrinter();

// Prints on the given printer (a PDF file in tests). Throws AppError when
// the printer cannot start the page.
void printWindowPicture(QWidget& window, QPrinter& printer);

// Prints on the system's default printer; AppError when there is none.
void printWindowPictureOnDefaultPrinter(QWidget& window);

// Runs print on a PDF printer (high resolution) whose file becomes path only
// when whole: it is written under a temporary name beside it
// (".foliarii-XXXXXX.pdf", TemporaryFiles.h, the owner's only) and renamed, so
// a file it replaces is kept until then, and a print that throws (failed or
// stopped) leaves nothing. Returns what print returns; AppError when the
// file cannot be written.
int printToPdfFile(const QString& path, const std::function<int(QPrinter&)>& print);
