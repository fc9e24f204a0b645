#include "DropLists.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>
#include <functional>

// ------------------------------------------------------------------ suggestions

Suggestions::Suggestions(QAbstractItemModel* items, QObject* parent) : QCompleter(items, parent)
{
    setCaseSensitivity(Qt::CaseSensitive);
    setCompletionMode(QCompleter::PopupCompletion);
}

// The parts a typed text is matched by, QCompleter's hook into matching. A
// text that is an item whole is matched by a noncharacter, which begins no
// item: nothing is offered, and a list already open closes.
QStringList Suggestions::splitPath(const QString& path) const
{
    static const QString NoItem(QChar(0xFFFF));
    if (const QAbstractItemModel* items = model())
        for (int r = 0; r < items->rowCount(); ++r)
            if (items->index(r, completionColumn()).data(completionRole()).toString() == path) return {NoItem};
    return {path};
}

// ------------------------------------------------------------------ clicks

namespace {

// Watches a list that drops down. A press outside it closes the list and is
// given at once to the window under the pointer, which hands it to the
// control there as any press: the release that follows then finds that
// control pressed, and the click is whole. (Qt's own handing on is switched
// off, so that no press arrives twice.)
class ClickThrough : public QObject {
public:
    // box: the drop-down box whose list this is; a press on the box itself,
    // but for its text, only closes the list, as Qt does, so that the arrow
    // that opened the list closes it rather than opening it again.
    static void install(QWidget* list, QComboBox* box, std::function<void()> close)
    {
        for (QObject* child : list->children())
            if (dynamic_cast<ClickThrough*>(child)) return;
        list->setAttribute(Qt::WA_NoMouseReplay);
        list->installEventFilter(new ClickThrough(list, box, std::move(close)));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (e->type() != QEvent::MouseButtonPress) return false;
        auto* list = static_cast<QWidget*>(watched);
        const auto* press = static_cast<QMouseEvent*>(e);
        if (list->rect().contains(press->position().toPoint())) return false;
        const QPointF global = press->globalPosition();
        const QPointer<QWidget> target = QApplication::widgetAt(global.toPoint());
        if (target && box_ && (target == box_ || box_->isAncestorOf(target))
            && !(box_->lineEdit() && target == box_->lineEdit()))
            return false;
        list->setAttribute(Qt::WA_NoMouseReplay);
        close_();
        QWindow* window = target ? target->window()->windowHandle() : nullptr;
        if (!window) return true;
        const QPointF at = window->mapFromGlobal(global);
        QMouseEvent again(QEvent::MouseButtonPress, at, at, global, press->button(), press->buttons(),
                          press->modifiers(), press->pointingDevice());
        again.setTimestamp(press->timestamp());
        QCoreApplication::sendEvent(window, &again);
        return true;
    }

private:
    ClickThrough(QWidget* list, QComboBox* box, std::function<void()> close)
        : QObject(list), box_(box), close_(std::move(close))
    {
    }

    QPointer<QComboBox> box_;
    std::function<void()> close_;
};

// A completer's list of suggestions, where it has one.
void passClicks(QCompleter* c)
{
    if (!c || c->completionMode() == QCompleter::InlineCompletion) return;
    QAbstractItemView* list = c->popup();
    ClickThrough::install(list, nullptr, [list] { list->hide(); });
}

} // namespace

namespace DropLists {

void passClicks(QComboBox* box)
{
    ClickThrough::install(box->view()->window(), box, [box] { box->hidePopup(); });
    ::passClicks(box->completer());
}

void passClicksIn(QWidget* window)
{
    for (QComboBox* box : window->findChildren<QComboBox*>()) passClicks(box);
    for (QLineEdit* edit : window->findChildren<QLineEdit*>())
        if (!qobject_cast<QComboBox*>(edit->parentWidget())) ::passClicks(edit->completer());
}

} // namespace DropLists
