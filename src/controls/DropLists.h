#pragma once
// The lists that drop down under a box: the items of a drop-down box and the
// suggestions offered under a box that takes typed text. Such a list closes
// at a click outside it, and the click then does what it was aimed at (a
// button is pressed, a row of a list becomes current), as if the list had not
// been open. Left to Qt, the click only closes the list on X11; elsewhere Qt
// hands the press on later, after the button may already have been released.
#include <QCompleter>

class QComboBox;
class QWidget;

// The suggestions under a box that takes typed text: the items that begin
// with what is typed, letter case included, in a list under the box. A text
// that is an item whole opens no list: there is nothing left to suggest.
class Suggestions : public QCompleter {
    Q_OBJECT
public:
    Suggestions(QAbstractItemModel* items, QObject* parent);

protected:
    QStringList splitPath(const QString& path) const override;
};

namespace DropLists {

// The box's drop-down list, and the suggestions of its completer, if it has one.
void passClicks(QComboBox* box);
// Every drop-down box, and every box with suggestions, of a window.
void passClicksIn(QWidget* window);

} // namespace DropLists
