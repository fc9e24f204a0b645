/*
 * Runs handlers for key and mouse events through one event filter per widget, made at the first
 * registration and owned by that widget. Registering appends to the filter's lists; the filter
 * runs a list in order of registration, each handler in the guard, and the widget then gets the
 * event unless a key-press handler swallowed it. Status hints build on this: a mouse move hands
 * its text to a shared state, which keeps the latest and passes it to the target, if one is set.
 */
#include "Events.h"
#include "Guard.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

namespace {

// One filter per control, holding that control's handlers.
class Hook : public QObject {
public:
    explicit Hook(QWidget* w) : QObject(w) { w->installEventFilter(this); }

    static Hook* of(QWidget* w)
    {
        // Only direct children are looked at, so the hook of an inner part is not taken for w's
        // own. Hook has no Q_OBJECT, hence dynamic_cast.
        for (QObject* child : w->children())
            if (auto* h = dynamic_cast<Hook*>(child)) return h;
        return new Hook(w);
    }

    std::vector<std::function<void(int)>> keyUp;
    std::vector<std::function<bool(int)>> keyPress;
    std::vector<std::function<void()>> mouseMove;
    std::vector<std::function<void()>> surfaceMove;
    // Clicks on the widget where no child lies under the pointer: on a
    // hooked control every inner part is hooked too, so the innermost part
    // answers and the copy Qt passes up to its parent does not.
    std::vector<std::function<void()>> click;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        auto* w = static_cast<QWidget*>(watched);
        // Casts e unchecked, so it may be called for mouse events only.
        const auto bare = [w, e] {
            return !w->childAt(static_cast<QMouseEvent*>(e)->position().toPoint());
        };
        switch (e->type()) {
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(e)->key();
            bool swallow = false;
            // h(key) stands before ||, so each handler runs even once the key is swallowed:
            // results true, then false leave swallow true.
            for (const auto& h : keyPress) guarded([&] { swallow = h(key) || swallow; });
            return swallow;
        }
        case QEvent::KeyRelease: {
            const auto* k = static_cast<QKeyEvent*>(e);
            // A held key repeats its releases; only the final one counts.
            if (k->isAutoRepeat()) return false;
            for (const auto& h : keyUp) guarded([&] { h(k->key()); });
            return false;
        }
        case QEvent::MouseMove:
            for (const auto& h : mouseMove) guarded(h);
            // An untracked child passes its moves up to the surface.
            if (!surfaceMove.empty() && bare())
                for (const auto& h : surfaceMove) guarded(h);
            return false;
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton && !click.empty() && bare())
                for (const auto& h : click) guarded(h);
            return false;
        default: return false;
        }
    }
};

} // namespace

namespace Events {

void onKeyUp(QWidget* w, std::function<void(int)> handler) { Hook::of(w)->keyUp.push_back(std::move(handler)); }

void onKeyPress(QWidget* w, std::function<bool(int)> handler)
{
    Hook::of(w)->keyPress.push_back(std::move(handler));
}

void onMouseMove(QWidget* w, std::function<void()> handler)
{
    // A grid or other scroll area gets its mouse moves on its viewport.
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) w = area->viewport();
    w->setMouseTracking(true);
    Hook::of(w)->mouseMove.push_back(std::move(handler));
}

void onClick(QWidget* w, std::function<void()> handler)
{
    Hook::of(w)->click.push_back(handler);
    // Covers the parts that exist now. On a child added later the handler stays silent, since w is
    // not bare there.
    for (QWidget* part : w->findChildren<QWidget*>()) Hook::of(part)->click.push_back(handler);
}

void onSurfaceMouseMove(QWidget* surface, std::function<void()> handler)
{
    surface->setMouseTracking(true);
    Hook::of(surface)->surfaceMove.push_back(std::move(handler));
}

void onSurfaceClick(QWidget* surface, std::function<void()> handler)
{
    Hook::of(surface)->click.push_back(std::move(handler));
}

} // namespace Events

namespace StatusHint {
namespace {
struct State {
    std::function<void(const QString&)> target;
    QString text;
};
State& state()
{
    static State s;
    return s;
}
} // namespace

void setTarget(std::function<void(const QString&)> target)
{
    state().target = std::move(target);
    // A new target gets the kept text at once, empty if nothing was shown yet.
    if (state().target) state().target(state().text);
}

void show(const QString& text)
{
    state().text = text;
    if (state().target) state().target(text);
}

QString current() { return state().text; }

} // namespace StatusHint

void hint(QWidget* w, const QString& text)
{
    // A second hint on the same w does not replace the first: both run, and the later text stays.
    Events::onMouseMove(w, [text] { StatusHint::show(text); });
}

void surfaceHint(QWidget* surface, const QString& text)
{
    Events::onSurfaceMouseMove(surface, [text] { StatusHint::show(text); });
}

bool isEnterKey(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }
