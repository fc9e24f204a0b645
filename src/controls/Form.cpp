#include "Form.h"
#include "Guard.h"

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
