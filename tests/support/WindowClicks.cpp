/*
 * Sends left clicks to the native window instead of the widget, mapping points through global
 * coordinates; a grid row is clicked in the column at its left edge.
 */
#include "WindowClicks.h"
#include "controls/DBGrid.h"

#include <QHeaderView>
#include <QTest>
#include <QWidget>
#include <QWindow>

void windowClick(QWidget* w, QPoint pos)
{
    // QPoint(0, 0) is null too, so that corner also means the centre.
    if (pos.isNull()) pos = w->rect().center();
    QWindow* window = w->window()->windowHandle();
    QVERIFY2(window, "the control's window is not shown");
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, window->mapFromGlobal(w->mapToGlobal(pos)));
}

void windowClickRow(DBGrid* g, int row)
{
    windowClick(g->viewport(), g->visualRect(g->model()->index(row, g->horizontalHeader()->logicalIndexAt(0))).center());
}
