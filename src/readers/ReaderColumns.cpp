/*
 * Derives a window's grid columns from one usual list, so that a window states only its
 * differences. The function copies the list, hides the whole copy if asked, then applies the
 * changes one by one in the order given. The usual list is const and built once, so one window's
 * changes cannot reach another's.
 */
#include "ReaderColumns.h"

#include <algorithm>

QList<GridColumn> readerColumns(const QList<ReaderColumn>& changes, OtherReaderColumns others)
{
    static const QList<GridColumn> usual = {
        {QStringLiteral("num"), QStringLiteral("№"), 47, true},
        {QStringLiteral("num_chit_b"), QStringLiteral("№ чит-ого билета"), 118, true},
        {QStringLiteral("familia"), QStringLiteral("Фамилия"), 120, true},
        {QStringLiteral("imia"), QStringLiteral("Имя"), 90, true},
        {QStringLiteral("otchectvo"), QStringLiteral("Отчество"), 100, true},
        {QStringLiteral("cex"), QStringLiteral("Цех"), 140, true},
        {QStringLiteral("gorod"), QStringLiteral("Город"), 90, true},
        {QStringLiteral("ulica"), QStringLiteral("Улица"), 120, true},
        {QStringLiteral("num_doma"), QStringLiteral("№ дома"), 55, true},
        {QStringLiteral("num_kvart"), QStringLiteral("№ квартиры"), 84, true},
        {QStringLiteral("ceria_pacp"), QStringLiteral("Серия паспорта"), 104, true},
        {QStringLiteral("num_pacp"), QStringLiteral("№ паспорта"), 85, true},
        {QStringLiteral("kem_vidan"), QStringLiteral("Кем выдан"), 180, true},
    };
    const auto hide = [](GridColumn& c) {
        c.width = 0;
        c.visible = false;
    };
    QList<GridColumn> columns = usual;
    // Hiding comes before the changes, so a change with a width brings its column back: with
    // others Hidden, {"familia", 150} gives a grid that shows only that column.
    if (others == OtherReaderColumns::Hidden)
        for (GridColumn& c : columns) hide(c);
    for (const ReaderColumn& change : changes) {
        const auto column = std::find_if(columns.begin(), columns.end(),
                                         [&](const GridColumn& c) { return c.field == change.field; });
        // A misspelt field would leave a grid as it is without a word: stop at once.
        if (column == columns.end()) qFatal("No reader column %s", qPrintable(change.field));
        // The column is really removed here, so a later change naming the same field would end in
        // the qFatal above.
        if (change.width == ReaderColumn::LeftOut) {
            columns.erase(column);
            continue;
        }
        if (change.width == ReaderColumn::Hidden) {
            hide(*column);
        } else {
            column->width = change.width;
            column->visible = true;
        }
        if (!change.title.isEmpty()) column->title = change.title;
    }
    return columns;
}
