#pragma once
// Reminders to readers whose books are past their due date: for each reader a
// page of A4 upright to hand over or send to his workshop, with the library's
// name, the day, the reader's name, department and card number, his late books
// in a table and a polite request to bring them back.
//
// The pages are laid out by the program itself and drawn with QPainter
// directly, a reader at a time: laying out a rich-text table per reader costs
// a third of a second, drawing his page a few milliseconds.
#include "data/Loans.h"

#include <QDate>
#include <QFont>
#include <QGlyphRun>
#include <QHash>
#include <QLineF>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <array>
#include <vector>

class QPaintDevice;
class QPainter;
class QPrinter;

namespace Work {
class Progress;
}

namespace Reminders {

// The library's name as its printed papers carry it.
inline const QString LibraryName = QStringLiteral("Библиотека механического завода");

// Prints the reminders on printer, each reader's from a new page on A4
// upright. Long titles wrap in their cells; a list too long for one page goes
// on over the next (whole rows, under the table's titles again, the request
// after the last row), and every page of such a reminder names the reader at
// its foot with the sheet's number ("лист 2 из 2"). Returns the number of
// pages. Throws AppError when the printer cannot start. With progress, its
// steps are the readers; when it is told to stop, the print run is given up
// (nothing goes to the printer) and Work::Stopped thrown.
int print(const QList<Loans::Overdue>& readers, const QDate& today, QPrinter& printer,
          Work::Progress* progress = nullptr);

// The same into a PDF file, written under a temporary name and renamed when
// whole (a stopped or failed run leaves no file); AppError when it cannot
// be written.
int saveAsPdf(const QList<Loans::Overdue>& readers, const QDate& today, const QString& path,
              Work::Progress* progress = nullptr);

// A page as it is drawn: runs of glyphs, each shaped once from its text and
// placed by the top left corner of its line, and the table's rules; device
// units.
struct Page {
    struct Run {
        QPointF at;
        QGlyphRun glyphs;
    };
    std::vector<Run> runs;
    std::vector<QLineF> rules;
};

// The layout of the reminders for a paint device (the printer): a reader's
// reminder as its pages, and a page drawn.
class Layout {
public:
    // area: the size of a page's printable area, in the device's units.
    Layout(const QPaintDevice& device, const QSizeF& area);

    std::vector<Page> pagesOf(const Loans::Overdue& reader, const QDate& today);
    void draw(QPainter& painter, const Page& page) const;

    enum Font : unsigned char { Text, TextBold, Title, Cell, CellBold, Foot, Fonts };

private:
    // A text on one line, shaped: its glyphs and width.
    struct Shaped {
        QList<QGlyphRun> runs;
        double width = 0;
    };
    struct Box;
    struct Row;
    const Shaped& shaped(const QString& text, Font font);
    void put(Page& page, const QPointF& at, const QList<QGlyphRun>& runs) const;
    Row rowOf(const QStringList& texts, bool titles);
    double paragraph(Page& page, double top, const QString& text, int boldFrom = -1, int boldTo = -1) const;

    const QPaintDevice& device_;
    QSizeF area_;
    double pt_;  // device units to a point
    std::array<QFont, Fonts> fonts_;
    std::array<double, Fonts> ascent_{}, line_{};
    std::array<double, 6> columns_{};  // the left edges of the table's columns
    double right_ = 0;                 // and its right edge
    // The texts shaped so far, by font: dates, authors and the page's fixed
    // words come again and again.
    std::array<QHash<QString, Shaped>, Fonts> shaped_;
};

} // namespace Reminders
