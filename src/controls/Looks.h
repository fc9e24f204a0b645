#pragma once
// Small looks the windows give their controls. Each keeps the rest of the
// control's font and returns the control, so that it can wrap its creation:
// named(bold(new QLabel(caption, this)), "Label1", geometry).
#include <QFont>
#include <QLabel>
#include <QWidget>

// The control's font, bold.
template <class W>
W* bold(W* w)
{
    QFont f = w->font();
    f.setBold(true);
    w->setFont(f);
    return w;
}

// The control's font, underlined.
template <class W>
W* underlined(W* w)
{
    QFont f = w->font();
    f.setUnderline(true);
    w->setFont(f);
    return w;
}

// A caption that wraps onto as many lines as its box holds, from the top left.
inline QLabel* wrapped(QLabel* l)
{
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}
