#pragma once
// The base of every window but the main one: a dialog with a fixed client
// size, created once at start-up, shown modally and only hidden when closed.
// Activation runs once per showing, before the modal loop; it does not run
// again when a box or a window opened from it closes.
#include <QDialog>
#include <functional>

class TFormBase : public QDialog {
    Q_OBJECT
public:
    // Where the window stands each time it is shown: centred on the available
    // screen area, or in the top left corner of that area.
    enum class Placement { Centred, TopLeft };

    TFormBase(const QString& caption, int clientWidth, int clientHeight, QWidget* parent = nullptr);

    void setPlacement(Placement p) { placement_ = p; }
    Placement placement() const { return placement_; }

    // Called once at start-up, after the last window was created: a window
    // that shows or uses another window's data sources or queries binds to
    // them here, whatever the order in which the two were created.
    virtual void bindToOtherForms() {}

    // Places the window, shows it, runs FormActivate in the guard, then runs
    // the modal loop until the window is closed; returns the modal result.
    int ShowModal();

    // Shows and activates the window without a modal loop (what ShowModal
    // does before its loop). Tests drive windows this way.
    void Activate();

    // Closes the window: it is only hidden.
    void Close() { done(QDialog::Rejected); }

    // Tests: replaces the modal loop of every window. The function gets the
    // activated window; its result is ShowModal's result.
    static void setModalHook(std::function<int(TFormBase*)> hook);

protected:
    virtual void FormActivate() {}
    // Enter and Escape are the controls' own keys here: a box does not press
    // a button, Escape does not close the window.
    void keyPressEvent(QKeyEvent* e) override;

private:
    Placement placement_ = Placement::Centred;
};

// Gives every box, picker, drop-down and grid of a window that has no name of
// its own the caption beside it: the label on its left on the same line, or
// just above it, becomes its buddy (a grid takes the caption as its name).
// A grid without a caption is named after the window and its first column;
// any other box after the window. This is how the windows' boxes get their
// names: a window ties a caption by hand (QLabel::setBuddy) only where this
// pairing cannot, and says why there.
void nameBoxesForScreenReaders(QWidget* window);

// Centres a window on the available area of its screen.
void centreOnScreen(QWidget* w);
// Puts a window's frame in the top left corner of the available area of its screen.
void topLeftOnScreen(QWidget* w);

// Names a query object or data source as the system names it.
template <class O>
O* named(O* o, const char* name)
{
    o->setObjectName(QLatin1String(name));
    return o;
}

// Names a control as the system names it (tests find it by that name) and
// puts it at its place in the window.
template <class W>
W* named(W* w, const char* name, const QRect& geometry)
{
    w->setObjectName(QLatin1String(name));
    w->setGeometry(geometry);
    return w;
}
