#pragma once
// The Enter chain of an adding window: the librarian moves from box to box
// with Enter, and a number box is checked as it is left that way. Leaving a
// box with the mouse or Tab checks nothing. Only Enter is examined; every
// other key reaches the box unchanged.
#include <QList>
#include <QString>
#include <functional>

class QWidget;

struct EnterStep {
    enum Check { None, WholeNumber };

    QWidget* box;
    // WholeNumber: the box's whole text, untrimmed, is a 32-bit whole number.
    // On failure a plain box shows message followed at once by the box's
    // text; the box is emptied and keeps the focus.
    Check check;
    QString message;
    QWidget* next;
    // A further check after a passed one; false stops the chain there (the
    // check has said why and put the focus where it belongs).
    std::function<bool()> further = {};
};

// Installs the Enter handler of every step's box. Enter is taken by the chain.
void installEnterChain(const QList<EnterStep>& steps);
