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
    TFormBase(const QString& caption, int clientWidth, int clientHeight, QWidget* parent = nullptr);

    // Centres the window, shows it, runs FormActivate in the guard, then runs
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
};

// Centres a window on the available area of its screen.
void centreOnScreen(QWidget* w);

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
