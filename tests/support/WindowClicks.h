#pragma once
// Clicks as the window system gives them: to the window under the pointer,
// which hands them to the control there, or to a list dropped down in the
// window, which sees every press while it is open. (QTest's clicks on a
// widget go straight to the widget, past any open list.)
#include <QPoint>

class DBGrid;
class QWidget;

// A click with the left button at pos in w (its centre by default).
void windowClick(QWidget* w, QPoint pos = {});
// A click on a row of a grid.
void windowClickRow(DBGrid* g, int row);
