/*
 * Works out in millimetres where labels lie on A4 sheets, and keeps the chosen sheet and the
 * custom grid in the settings between runs. A layout turns a 0-based position into a box, row by
 * row from the left; places and sheetCount spread a run of labels over sheets, counting from a
 * 1-based first free position. A layout should pass problem first, because the other calculations
 * divide by its counts.
 */
#include "LabelSheet.h"

#include <QSettings>

namespace Labels {
namespace {

QString mm(double v) { return QString::number(v, 'g', 4).replace(u'.', u','); }

// The settings file of the program, per user.
QSettings settingsFile()
{
    // QSettings cannot be copied: the object is built straight in the caller, so this must stay a
    // single return expression.
    return QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("foliarii"), QStringLiteral("foliarii"));
}

QString customName() { return QStringLiteral("Своя разметка"); }

} // namespace

QRectF SheetLayout::label(int position) const
{
    // With 3 columns position 4 is row 1, column 1; on the 70 × 37 sheet its corner is at 70,
    // 37.5.
    const int row = position / columns, column = position % columns;
    return {left + column * (width + hGap), top + row * (height + vGap), width, height};
}

QString SheetLayout::problem() const
{
    if (rows < 1 || columns < 1) return QStringLiteral("Число рядов и столбцов этикеток должно быть не меньше 1");
    if (width <= 0 || height <= 0) return QStringLiteral("Ширина и высота этикетки должны быть больше нуля");
    if (top < 0 || left < 0 || hGap < 0 || vGap < 0)
        return QStringLiteral("Поля и промежутки между этикетками не могут быть отрицательными");
    const double across = left + columns * width + (columns - 1) * hGap;
    const double down = top + rows * height + (rows - 1) * vGap;
    // The small allowance keeps rounding in the sums from refusing a grid that fills the page
    // exactly.
    if (across > PageWidth + 1e-6)
        return QStringLiteral("Этикетки не помещаются на лист A4 по ширине: левое поле, %1 × %2 мм и промежутки "
                              "занимают %3 мм, а ширина листа %4 мм")
            .arg(columns).arg(mm(width), mm(across), mm(PageWidth));
    if (down > PageHeight + 1e-6)
        return QStringLiteral("Этикетки не помещаются на лист A4 по высоте: верхнее поле, %1 × %2 мм и промежутки "
                              "занимают %3 мм, а высота листа %4 мм")
            .arg(rows).arg(mm(height), mm(down), mm(PageHeight));
    return {};
}

const QList<SheetLayout>& standardSheets()
{
    // Grids centred on the sheet: 3 × 70 mm fill its width, 8 × 37 mm leave
    // 0.5 mm above and below; 4 × 48.5 by 11 × 25.4 mm leave 8 mm at the
    // sides and 8.8 mm above and below; the 2 × 7 sheet has 2.5 mm between
    // its columns and 15.15 mm above and below.
    static const QList<SheetLayout> sheets = {
        {QStringLiteral("A4, 24 этикетки 70 × 37 мм (3 × 8)"), 8, 3, 70, 37, 0.5, 0, 0, 0},
        {QStringLiteral("A4, 44 этикетки 48,5 × 25,4 мм (4 × 11)"), 11, 4, 48.5, 25.4, 8.8, 8, 0, 0},
        {QStringLiteral("A4, 14 этикеток 99,1 × 38,1 мм (2 × 7)"), 7, 2, 99.1, 38.1, 15.15, 4.65, 2.5, 0},
    };
    // Built once and kept until exit, so references into the list stay valid. A saved choice is an
    // index here and the list's size stands for the custom grid, so adding or reordering sheets
    // changes what stored choices select.
    return sheets;
}

QList<Place> places(int count, const SheetLayout& layout, int firstFree)
{
    QList<Place> out;
    const int per = layout.perSheet();
    // With 24 to a sheet and firstFree 23, three labels take slots 22, 23 and 24: the last two
    // positions of sheet 0, then position 0 of sheet 1.
    for (int i = 0, slot = firstFree - 1; i < count; ++i, ++slot) out.append({slot / per, slot % per});
    return out;
}

int sheetCount(int count, const SheetLayout& layout, int firstFree)
{
    // The sheet of the last label's slot, plus one: in that example 24 / 24 + 1 = 2. Zero labels
    // need their own case, as -1 / 24 rounds to 0 and would give one sheet.
    return count <= 0 ? 0 : (firstFree - 1 + count - 1) / layout.perSheet() + 1;
}

SheetLayout defaultCustom()
{
    SheetLayout s = standardSheets().first();
    s.name = customName();
    return s;
}

const SheetLayout& Choice::layout() const
{
    // The reference may point into this Choice, so it must not outlive it.
    return sheet >= 0 && sheet < standardSheets().size() ? standardSheets()[sheet] : custom;
}

Choice loadChoice()
{
    QSettings s = settingsFile();
    s.beginGroup(QStringLiteral("labels"));
    Choice c;
    c.custom = defaultCustom();
    // The upper bound is the size itself, not the last index, because that value selects the
    // custom grid.
    c.sheet = qBound(0, s.value(QStringLiteral("sheet"), 0).toInt(), static_cast<int>(standardSheets().size()));
    // A missing key keeps the default figure, while text that is not a number reads as 0; problem
    // reports a zero count or size.
    c.custom.rows = s.value(QStringLiteral("rows"), c.custom.rows).toInt();
    c.custom.columns = s.value(QStringLiteral("columns"), c.custom.columns).toInt();
    c.custom.width = s.value(QStringLiteral("width"), c.custom.width).toDouble();
    c.custom.height = s.value(QStringLiteral("height"), c.custom.height).toDouble();
    c.custom.top = s.value(QStringLiteral("top"), c.custom.top).toDouble();
    c.custom.left = s.value(QStringLiteral("left"), c.custom.left).toDouble();
    c.custom.hGap = s.value(QStringLiteral("hgap"), c.custom.hGap).toDouble();
    c.custom.vGap = s.value(QStringLiteral("vgap"), c.custom.vGap).toDouble();
    return c;
}

void saveChoice(const Choice& c)
{
    QSettings s = settingsFile();
    s.beginGroup(QStringLiteral("labels"));
    // The custom figures are stored even when a standard sheet is selected, so they are there when
    // the librarian returns to them.
    s.setValue(QStringLiteral("sheet"), c.sheet);
    s.setValue(QStringLiteral("rows"), c.custom.rows);
    s.setValue(QStringLiteral("columns"), c.custom.columns);
    s.setValue(QStringLiteral("width"), c.custom.width);
    s.setValue(QStringLiteral("height"), c.custom.height);
    s.setValue(QStringLiteral("top"), c.custom.top);
    s.setValue(QStringLiteral("left"), c.custom.left);
    s.setValue(QStringLiteral("hgap"), c.custom.hGap);
    s.setValue(QStringLiteral("vgap"), c.custom.vGap);
}

} // namespace Labels
