#include "ScanEdit.h"

#include <QFocusEvent>

ScanEdit::ScanEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textEdited, this, [this] { left_ = false; });
}

void ScanEdit::answered()
{
    left_ = true;
    selectAll();
}

void ScanEdit::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    byClick_ = e->reason() == Qt::MouseFocusReason;
    if (left_) selectAll();
}

// The click that brought the focus selects the text again, unless it chose a
// part of it.
void ScanEdit::mouseReleaseEvent(QMouseEvent* e)
{
    QLineEdit::mouseReleaseEvent(e);
    if (byClick_ && left_ && !hasSelectedText()) selectAll();
    byClick_ = false;
}
