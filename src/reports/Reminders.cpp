/*
 * Composes a letter for each reader with overdue books and prints the letters in one run. Layout
 * turns a reader into finished pages of positioned glyph runs and rule lines, and only then are
 * they drawn, because the foot of each sheet names the total. One Layout serves the whole run, so
 * shaped texts are reused from reader to reader. It measures in the printer's pixels, which is why
 * the A4 setup comes before it. Saving as PDF passes the same print function to printToPdfFile.
 */
#include "Reminders.h"
#include "Printing.h"
#include "data/AppError.h"
#include "data/Progress.h"
#include "data/Text.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QTextLayout>

#include <algorithm>

namespace Reminders {
namespace {

// The sizes of the page's parts, points.
constexpr double TextSize = 11, TitleSize = 16.5, CellSize = 10, FootSize = 9;
// This and the lengths below are in points and are multiplied by pt_ where they are used.
constexpr double Gap = 9;            // between paragraphs
constexpr double TitleGap = 12;      // between the page's head line and the title
constexpr double Padding = 2.25;     // inside a cell, round its text
constexpr double RuleWidth = 0.75;   // the table's lines
// The table's columns, shares of its width.
constexpr std::array<double, 6> Shares{0.09, 0.17, 0.28, 0.14, 0.14, 0.18};
// The order matches Shares and the texts pagesOf gives each book, since rowOf pairs them by index.
const QStringList Titles{QStringLiteral("Инв. №"),      QStringLiteral("Автор"),
                         QStringLiteral("Название"),    QStringLiteral("Дата выдачи"),
                         QStringLiteral("Срок возврата"), QStringLiteral("Просрочено, дн.")};

QFont paperFont(double points, bool bold = false)
{
    QFont f(QGuiApplication::font().family());
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
}

QTextOption wrapping()
{
    QTextOption o;
    // Applies to paragraphs and to cells whose text is wider than their column.
    o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);  // a long word breaks, never runs off
    return o;
}

// The glyphs of a line of a layout, placed from the line's top left corner.
QList<QGlyphRun> glyphsOf(const QTextLine& line)
{
    QList<QGlyphRun> runs = line.glyphRuns();
    for (QGlyphRun& run : runs) {
        QList<QPointF> at = run.positions();
        // Takes out the line's own height within its layout, so the caller alone decides where the
        // line stands.
        for (QPointF& p : at) p.ry() -= line.y();
        run.setPositions(at);
    }
    return runs;
}

} // namespace

// A cell of the table: its lines, each with its offset from the cell's text
// edge (the titles stand centred, the days to the right).
struct Layout::Box {
    // The offset is fixed when the cell is laid out, so lines keep their alignment when a tall row
    // is cut between pages.
    struct Line {
        double offset = 0;
        QList<QGlyphRun> runs;
    };
    std::vector<Line> lines;
};

struct Layout::Row {
    // The height always covers lines text lines, the padding above and below and one rule; whoever
    // changes lines must work out height again.
    std::array<Box, 6> cells;
    int lines = 1;
    Font font = Cell;
    double height = 0;
};

Layout::Layout(const QPaintDevice& device, const QSizeF& area) : device_(device), area_(area)
{
    // Device pixels per point: 1200 dots per inch give about 16.67.
    pt_ = device.logicalDpiY() / 72.0;
    fonts_[Text] = paperFont(TextSize);
    fonts_[TextBold] = paperFont(TextSize, true);
    fonts_[Title] = paperFont(TitleSize, true);
    fonts_[Cell] = paperFont(CellSize);
    fonts_[CellBold] = paperFont(CellSize, true);
    fonts_[Foot] = paperFont(FootSize);
    for (size_t f = 0; f < Fonts; ++f) {
        // The cast is there because Qt takes a non-const device; it is only measured against.
        const QFontMetricsF m(fonts_[f], const_cast<QPaintDevice*>(&device_));
        ascent_[f] = m.ascent();
        line_[f] = m.lineSpacing();
    }
    double x = 0;
    for (size_t c = 0; c < Shares.size(); ++c) {
        // Left edges only: over a width of 1000 they are 0, 90, 260, 540, 680 and 820, and the
        // last column ends at right_.
        columns_[c] = x;
        x += Shares[c] * area_.width();
    }
    right_ = area_.width();
}

// Shapes a text as one unbroken line and remembers it by font and text. The reference points into
// the cache, so it must be used before the next call for the same font, which may move or clear
// the entries.
const Layout::Shaped& Layout::shaped(const QString& text, Font font)
{
    QHash<QString, Shaped>& known = shaped_[font];
    auto it = known.constFind(text);
    if (it != known.constEnd()) return *it;
    // Bounds the memory of a long run; dropped texts are simply shaped again when needed.
    if (known.size() > 20000) known.clear();
    QTextLayout layout(text, fonts_[font], const_cast<QPaintDevice*>(&device_));
    QTextOption oneLine;
    // Without wrapping the natural width is that of the whole text, which rowOf compares with the
    // column.
    oneLine.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(oneLine);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    Shaped s;
    if (line.isValid()) {
        line.setLineWidth(area_.width());
        s.width = line.naturalTextWidth();
        s.runs = glyphsOf(line);
    }
    layout.endLayout();
    return *known.insert(text, s);
}

void Layout::put(Page& page, const QPointF& at, const QList<QGlyphRun>& runs) const
{
    for (const QGlyphRun& run : runs) page.runs.push_back({at, run});
}

// Lays six texts out as a table row, without placing it on a page. The tallest cell sets the
// height.
Layout::Row Layout::rowOf(const QStringList& texts, bool titles)
{
    Row row;
    row.font = titles ? CellBold : Cell;
    const double inset = RuleWidth * pt_ + Padding * pt_;
    for (size_t c = 0; c < row.cells.size(); ++c) {
        // The room for text between both insets: with one pixel per point, a column of 90 leaves
        // 90 - 2 * (0.75 + 2.25) = 84.
        const double box = (c + 1 < columns_.size() ? columns_[c + 1] : right_) - columns_[c] - 2 * inset;
        // The sixth column holds the days late, set to the right so that their digits line up.
        const bool centred = titles, right = !titles && c == 5;
        const QString& text = texts[int(c)];
        Box& cell = row.cells[c];
        const Shaped& whole = shaped(text, row.font);
        // A text that fits is taken from the cache; only a wider one is laid out again with
        // wrapping.
        if (whole.width <= box) {
            cell.lines.push_back({centred ? (box - whole.width) / 2 : right ? box - whole.width : 0, whole.runs});
        } else {
            // Broken between words, a word longer than the box anywhere.
            QTextLayout layout(text, fonts_[row.font], const_cast<QPaintDevice*>(&device_));
            layout.setTextOption(wrapping());
            layout.beginLayout();
            for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                line.setLineWidth(box);
                const double w = line.naturalTextWidth();
                cell.lines.push_back({centred ? (box - w) / 2 : right ? box - w : 0, glyphsOf(line)});
            }
            layout.endLayout();
        }
        row.lines = std::max(row.lines, int(cell.lines.size()));
    }
    // One rule is counted, the one below, as the rule above belongs to the previous row or the
    // page's head. Two lines of 12 at one pixel per point give 24 + 4.5 + 0.75 = 29.25.
    row.height = row.lines * line_[row.font] + 2 * Padding * pt_ + RuleWidth * pt_;
    return row;
}

// Lays a paragraph out from top over the area's width, the characters
// boldFrom..boldTo-1 in bold; returns where it ends.
double Layout::paragraph(Page& page, double top, const QString& text, int boldFrom, int boldTo) const
{
    QTextLayout layout(text, fonts_[Text], const_cast<QPaintDevice*>(&device_));
    layout.setTextOption(wrapping());
    // A negative boldFrom leaves the whole paragraph plain.
    if (boldFrom >= 0) {
        QTextLayout::FormatRange bold;
        bold.start = boldFrom;
        bold.length = boldTo - boldFrom;
        bold.format.setFontWeight(QFont::Bold);
        layout.setFormats({bold});
    }
    layout.beginLayout();
    double y = top;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(area_.width());
        put(page, QPointF(0, y), glyphsOf(line));
        // Lines step by the regular font's spacing, also where they hold bold text.
        y += line_[Text];
    }
    layout.endLayout();
    return y;
}

// Lays the rows out first, then fills pages from the top. The lambdas share pages, y, tableTop and
// rowEnds: headOfPage opens a page and resets them, putRow adds to them, and ruled must run before
// the next headOfPage, which clears the row ends.
std::vector<Page> Layout::pagesOf(const Loans::Overdue& reader, const QDate& today)
{
    const Loans::Reader& r = reader.reader;
    // Kept free on a single sheet too, since the number of sheets is known only at the end.
    const double foot = 2.0 * line_[Foot];
    const double room = area_.height() - foot;  // the foot of a page names the reader on reminders of several sheets
    const double gap = Gap * pt_;
    const double rule = RuleWidth * pt_;

    std::vector<Row> rows;
    rows.reserve(size_t(reader.books.size()));
    for (const Loans::Book& b : reader.books)
        rows.push_back(rowOf({QString::number(b.inv), b.author, b.title, Text::trimBlanks(b.issued), Text::shortDate(b.due),
                              QString::number(b.daysLate)},
                             false));
    const Row titles = rowOf(Titles, true);

    std::vector<Page> pages;
    double y = 0;
    double tableTop = 0;
    std::vector<double> rowEnds;  // of the rows on the page, and the titles'
    // The first page carries the letter's opening, later ones one line naming the reader. Both end
    // with y just under the table's top rule.
    const auto headOfPage = [&](bool first) {
        pages.emplace_back();
        Page& p = pages.back();
        put(p, QPointF(0, 0), shaped(LibraryName, Text).runs);
        const Shaped& day = shaped(Text::shortDate(today), Text);
        put(p, QPointF(area_.width() - day.width, 0), day.runs);
        y = line_[Text];
        if (first) {
            const Shaped& title = shaped(QStringLiteral("Напоминание о возврате книг"), Title);
            y += TitleGap * pt_;
            put(p, QPointF((area_.width() - title.width) / 2, y), title.runs);
            y += line_[Title] + gap;
            const QString name = r.fullName();
            const QString who = QStringLiteral("Читатель: ");
            // The bold part is given in characters: the label has 10, so a name of 12 is bold from
            // 10 up to, not including, 22.
            y = paragraph(p, y, who + name, int(who.size()), int(who.size() + name.size()));
            y = paragraph(p, y, QStringLiteral("Цех (отдел): %1").arg(r.department.isEmpty() ? QStringLiteral("—") : r.department));
            y = paragraph(p, y, QStringLiteral("Читательский билет № %1").arg(r.ticket)) + gap;
            put(p, QPointF(0, y), shaped(QStringLiteral("Уважаемый читатель!"), Text).runs);
            y += line_[Text] + gap;
            y = paragraph(p, y, QStringLiteral("По записям библиотеки у Вас на руках находятся книги, срок возврата "
                                               "которых истёк:"));
        } else {
            const QString who = QStringLiteral("Читатель: ");
            y = paragraph(p, y + gap, who + r.fullName() + QStringLiteral(", читательский билет № %1 (продолжение списка)").arg(r.ticket),
                          int(who.size()), int(who.size() + r.fullName().size()));
        }
        // The table's titles come next, under its top rule.
        tableTop = y;
        rowEnds.clear();
        y += rule;
        // The first entry is the lower edge of the top rule, so the last one is there even before
        // a row is put.
        rowEnds.push_back(y);
    };
    const auto putRow = [&](const Row& row) {
        Page& p = pages.back();
        const double inset = rule + Padding * pt_;
        for (size_t c = 0; c < row.cells.size(); ++c) {
            const std::vector<Box::Line>& lines = row.cells[c].lines;
            for (size_t l = 0; l < lines.size(); ++l)
                put(p, QPointF(columns_[c] + inset + lines[l].offset, y + Padding * pt_ + double(l) * line_[row.font]),
                    lines[l].runs);
        }
        // The height includes the rule below, so each entry of rowEnds is the lower edge of a
        // rule.
        y += row.height;
        rowEnds.push_back(y);
    };
    // The rules of the page's table: round it, between its columns and rows.
    const auto ruled = [&] {
        Page& p = pages.back();
        // A pen draws to both sides of its line, so each rule is set half its width inwards to
        // stay within the table.
        const double half = rule / 2, bottom = rowEnds.back() - half;
        for (double x : columns_) p.rules.emplace_back(x + half, tableTop + half, x + half, bottom);
        p.rules.emplace_back(right_ - half, tableTop + half, right_ - half, bottom);
        p.rules.emplace_back(0, tableTop + half, right_, tableTop + half);
        // Starts at 1, as the top rule is already drawn from tableTop.
        for (size_t i = 1; i < rowEnds.size(); ++i) p.rules.emplace_back(0, rowEnds[i] - half, right_, rowEnds[i] - half);
    };
    // Returns where the request ends, so the same code serves to measure it and to place it.
    const auto request = [&](Page& p, double top) {
        double at = paragraph(p, top, QStringLiteral("Просим Вас вернуть эти книги в библиотеку в ближайшее время. Если "
                                                     "какая-либо из них Вам ещё нужна, обратитесь к библиотекарю: срок "
                                                     "возврата можно продлить."))
                    + gap;
        put(p, QPointF(0, at), shaped(QStringLiteral("Спасибо!"), Text).runs);
        at += 2 * line_[Text] + gap;
        put(p, QPointF(0, at), shaped(QStringLiteral("Библиотекарь ______________________"), Text).runs);
        return at + line_[Text];
    };
    // How much the request takes, laid out aside.
    Page aside;
    // Laid out from 0, the end is the height; the gap is added because the real one starts that
    // far below the table.
    const double requestHeight = gap + request(aside, 0);

    headOfPage(true);
    putRow(titles);
    int onPage = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        Row row = rows[i];
        // The last row goes with the request: when both do not fit under the
        // rows before it, it starts the next page.
        const double needs = row.height + (i + 1 == rows.size() && onPage > 0 ? requestHeight : 0);
        // With room 1000, y 700, a last row of 60 and a request of 280, the row moves on, although
        // alone it would end at 760. A page holding only the titles is not left, as the next would
        // offer no more space.
        if (onPage > 0 && y + needs > room) {
            ruled();
            headOfPage(false);
            putRow(titles);
            onPage = 0;
        }
        // A row taller than a whole page goes on over the next ones, its
        // lines cut between them.
        while (y + row.height > room) {
            // With 100 pixels left, lines of 12 and one pixel per point, (100 - 5.25) / 12 gives 7
            // lines, so a row of 10 is cut into 7 and 3. At least one line is taken so that the
            // row gets shorter each time.
            const int fit = std::max(1, int((room - y - 2 * Padding * pt_ - rule) / line_[row.font]));
            Row part = row, rest = row;
            for (size_t c = 0; c < row.cells.size(); ++c) {
                const std::vector<Box::Line>& lines = row.cells[c].lines;
                // A cell with fewer lines gives them all to this part and stays empty in the rest.
                const auto n = long(std::min(lines.size(), size_t(fit)));
                part.cells[c].lines.assign(lines.begin(), lines.begin() + n);
                rest.cells[c].lines.assign(lines.begin() + n, lines.end());
            }
            part.lines = fit;
            // The same sum as in rowOf, for both parts, so that each gets its own padding and
            // rule.
            part.height = fit * line_[row.font] + 2 * Padding * pt_ + rule;
            rest.lines = row.lines - fit;
            rest.height = rest.lines * line_[row.font] + 2 * Padding * pt_ + rule;
            putRow(part);
            ruled();
            headOfPage(false);
            putRow(titles);
            // The loop tests the remainder again, so one row can run over several pages.
            row = rest;
        }
        putRow(row);
        ++onPage;
    }
    ruled();
    // Can happen when the last row stands first on its page, where the request was not counted
    // with it.
    if (y + requestHeight > room) {  // the request alone on a page, under the reader's name
        headOfPage(false);
        // No table follows here, so the space taken for its top rule is given back and ruled is
        // not called.
        y = tableTop;
    }
    request(pages.back(), y + gap);

    // The total is known only now, so the feet are added to finished pages; a single sheet gets
    // none.
    if (pages.size() > 1) {
        for (size_t k = 0; k < pages.size(); ++k) {
            const QString sheet = QStringLiteral("%1, читательский билет № %2 — лист %3 из %4")
                                     .arg(r.fullName())
                                     .arg(r.ticket)
                                     .arg(k + 1)
                                     .arg(pages.size());
            put(pages[k], QPointF(0, area_.height() - line_[Foot]), shaped(sheet, Foot).runs);
        }
    }
    return pages;
}

void Layout::draw(QPainter& painter, const Page& page) const
{
    // Rules are drawn before the texts, so glyphs lie on top of them.
    painter.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), RuleWidth * pt_));
    for (const QLineF& rule : page.rules) painter.drawLine(rule);
    painter.setPen(Qt::black);
    for (const Page::Run& run : page.runs) painter.drawGlyphRun(run.at, run.glyphs);
}

int print(const QList<Loans::Overdue>& readers, const QDate& today, QPrinter& printer, Work::Progress* progress)
{
    // Must come before painting begins and before Layout, which takes its resolution and area from
    // the printer.
    setUpA4(printer, QStringLiteral("Напоминания о возврате книг"), QMarginsF(20, 15, 15, 15));
    Work::begin(progress, QStringLiteral("Напоминания о возврате книг"), readers.size(), QStringLiteral("читателей"));
    QPainter painter;
    beginPainting(painter, printer);
    Layout layout(printer, printer.pageLayout().paintRectPixels(printer.resolution()).size());
    int pagesPrinted = 0;
    try {
        for (const Loans::Overdue& reader : readers) {
            Work::check(progress);
            for (const Page& page : layout.pagesOf(reader, today)) {
                // Painting opens the first page itself, so a new one is asked for only from the
                // second on, counted across all readers.
                if (pagesPrinted++ > 0 && !printer.newPage())
                    throw AppError(QStringLiteral("Не удалось начать новую страницу"));
                layout.draw(painter, page);
            }
            // Progress counts readers, while the result counts sheets.
            Work::advance(progress);
        }
    } catch (const Work::Stopped&) {
        printer.abort();  // nothing goes to the printer
        throw;
    }
    Work::noLongerStoppable(progress);  // the run goes to the printer, or its file is written whole
    if (!painter.end()) throw AppError(QStringLiteral("Не удалось завершить печать"));
    return pagesPrinted;
}

int saveAsPdf(const QList<Loans::Overdue>& readers, const QDate& today, const QString& path, Work::Progress* progress)
{
    // The pages returned come from print itself, and its exceptions pass through, leaving a file
    // already at path as it was.
    return printToPdfFile(path, [&](QPrinter& printer) { return print(readers, today, printer, progress); });
}

} // namespace Reminders
