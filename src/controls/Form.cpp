#include "Form.h"
#include "DropLists.h"
#include "Guard.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

namespace {
std::function<int(TFormBase*)>& modalHook()
{
    static std::function<int(TFormBase*)> hook;
    return hook;
}
} // namespace

TFormBase::TFormBase(const QString& caption, int w, int h, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(caption);
    setFixedSize(w, h);
    // A fixed frame: title and close button only.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::MSWindowsFixedSizeDialogHint
                   | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowModality(Qt::ApplicationModal);
}

void TFormBase::setModalHook(std::function<int(TFormBase*)> hook) { modalHook() = std::move(hook); }

void TFormBase::Activate()
{
    if (placement_ == Placement::TopLeft)
        topLeftOnScreen(this);
    else
        centreOnScreen(this);
    setResult(0);
    // A click that closes a list dropped down in the window also does what
    // it was aimed at (a window may have made its boxes since the last showing).
    DropLists::passClicksIn(this);
    show();
    raise();
    activateWindow();
    guarded([this] { FormActivate(); });
}

int TFormBase::ShowModal()
{
    Activate();
    if (modalHook()) {
        const int r = modalHook()(this);
        hide();
        return r;
    }
    return exec();
}

void TFormBase::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape: e->ignore(); return;
    default: QDialog::keyPressEvent(e);
    }
}

namespace {
QScreen* screenOf(QWidget* w) { return w->screen() ? w->screen() : QGuiApplication::primaryScreen(); }
} // namespace

void topLeftOnScreen(QWidget* w)
{
    if (QScreen* screen = screenOf(w)) w->move(screen->availableGeometry().topLeft());
}

void centreOnScreen(QWidget* w)
{
    QScreen* screen = screenOf(w);
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const QSize frame = w->frameGeometry().size().isValid() && w->isVisible() ? w->frameGeometry().size()
                                                                             : w->size();
    w->move(area.center() - QPoint(frame.width() / 2, frame.height() / 2));
}

namespace {

bool isBox(QWidget* w)
{
    if (qobject_cast<QHeaderView*>(w)) return false;
    if (qobject_cast<QLineEdit*>(w))
        return !qobject_cast<QComboBox*>(w->parentWidget()) && !qobject_cast<QAbstractSpinBox*>(w->parentWidget());
    return qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QAbstractItemView*>(w);
}

// A name of its own, or one Qt gives it, but for two that are no caption: a
// box in a group without a caption of its own Qt names after the group (every
// box of the group would be read under one name), and a drop-down box after
// the item it shows.
bool hasName(QWidget* w)
{
    if (!w->accessibleName().trimmed().isEmpty()) return true;
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    const QString name = a ? a->text(QAccessible::Name).trimmed() : QString();
    const auto* group = qobject_cast<QGroupBox*>(w->parentWidget());
    if (group && name == QString(group->title()).remove(u'&').trimmed()) return false;
    const auto* dropDown = qobject_cast<QComboBox*>(w);
    if (dropDown && name == dropDown->currentText().trimmed()) return false;
    return !name.isEmpty();
}

// The caption that labels a box: on its left on the same line, else just above.
QLabel* captionOf(QWidget* window, QWidget* box, const QList<QLabel*>& free)
{
    const QRect b(box->mapTo(window, QPoint(0, 0)), box->size());
    QLabel* best = nullptr;
    int bestDistance = 0;
    for (QLabel* l : free) {
        const QRect r(l->mapTo(window, QPoint(0, 0)), l->size());
        int distance = -1;
        if (r.right() <= b.left() + 2 && qAbs(r.center().y() - b.center().y()) <= b.height() / 2 + 4)
            distance = b.left() - r.right();
        else if (r.bottom() <= b.top() + 2 && b.top() - r.bottom() <= 30 && r.left() < b.right() && r.right() > b.left())
            distance = b.top() - r.bottom() + 40;  // a caption on the left is nearer than one above
        if (distance >= 0 && distance <= 260 && (!best || distance < bestDistance)) {
            best = l;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

void nameBoxesForScreenReaders(QWidget* window)
{
    QList<QLabel*> free;
    for (QLabel* l : window->findChildren<QLabel*>())
        if (!l->buddy() && !l->text().trimmed().isEmpty() && !l->isHidden()) free << l;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (w->window() != window || !isBox(w) || hasName(w)) continue;
        auto* grid = qobject_cast<QAbstractItemView*>(w);
        if (QLabel* caption = captionOf(window, w, free)) {
            caption->setBuddy(w);
            if (grid) w->setAccessibleName(caption->text().trimmed());
            free.removeOne(caption);
            continue;
        }
        QString name = window->windowTitle();
        if (grid && grid->model()) {
            for (int c = 0; c < grid->model()->columnCount(); ++c) {
                const QString title = grid->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
                if (!title.isEmpty()) {
                    name += QStringLiteral(": ") + title;
                    break;
                }
            }
        }
        w->setAccessibleName(name);
    }
}
