#pragma once
// Printing a picture of a window: its client area as the screen shows it, on
// one page, at the top left, at the size it has on a screen of 96 pixels per inch.
#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>
#include <vector>

class QImage;
class QMarginsF;
class QPainter;
class QPrinter;
class QString;
class QPrinterInfo;
class QWidget;

namespace Work {
class Progress;
}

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

// What is printed flows down A4 pages, drawn with QPainter one page at a
// time: headings, paragraphs, pictures and ruled tables whose texts wrap
// within their columns and go on over as many pages as they need, the
// column titles again atop each page, each page numbered at its foot ("лист
// 2 из 5"). The same flow is run twice: first only measured (no painter),
// which tells how many pages there are, then drawn. The progress is checked
// every few rows (Work::Stopped) and told the rows of the tables measured,
// then the pages drawn.
class PageFlow {
public:
    enum Style { Heading, Subheading, Plain };
    struct Column {
        QString title;
        double weight;  // its share of the page's width, beside the others'
    };
    struct Cell {
        QString text;
        bool number = false;  // set to the right
    };
    using Row = std::vector<Cell>;

    // On printer's page as it is laid out; painter null: measured only.
    PageFlow(QPrinter& printer, QPainter* painter, int pages, Work::Progress* progress);
    // A paragraph; with keepWith, on the next page unless that much more
    // fits under it (a heading is not left alone at the foot of a page).
    void text(const QString& s, Style style = Plain, double keepWith = 0);
    // A picture as wide as that share of the page (as high as a page at
    // most), on the next page when the rest of this one is too short for it.
    void picture(const QImage& image, double share);
    QSizeF pictureSize(const QImage& image, double share) const;
    // The height of a table's titles and a row or two, for keepWith.
    double tableStart() const;
    void table(const QList<Column>& columns, qsizetype rows, const std::function<const Row&(qsizetype)>& rowAt);
    // The last page ended; how many pages there are.
    int finish();

    // Runs flow on the printer twice: measured first (told as "Разметка
    // листов" over rows, the rows of its tables), then drawn, told as what
    // over the pages. A failure or a stop before the last page aborts the
    // printer, so nothing goes out; AppError when the run cannot be ended.
    // Returns the pages.
    static int print(QPrinter& printer, qsizetype rows, const QString& what, Work::Progress* progress,
                     const std::function<int(PageFlow&)>& flow);

private:
    QFont font(Style style, bool bold = false) const;
    double height(const Row& row, const QFontMetricsF& m) const;
    void room(double needed);  // a new page unless the rest of this one holds that much
    void newPage();
    void drawRow(const Row& row, double h, bool titles);

    QPrinter& printer_;
    QPainter* painter_;
    int pages_;
    Work::Progress* progress_;
    QRectF area_;
    double bottom_ = 0, y_ = 0, pad_ = 0, rule_ = 0;
    int page_ = 0;
    QList<double> left_, width_;
};
