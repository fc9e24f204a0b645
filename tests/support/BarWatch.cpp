/*
 * Polls the top-level windows every 15 ms for a visible progress dialog and keeps what it sees in
 * public fields for a test to read afterwards. The polling needs a running event loop, so the
 * watched work has to let events through.
 */
#include "BarWatch.h"

#include <QApplication>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>

BarWatch::BarWatch(Cancel cancel, std::function<void(QProgressDialog*)> whileShown)
    : cancel_(cancel), whileShown_(std::move(whileShown))
{
    connect(&timer_, &QTimer::timeout, this, &BarWatch::look);
    timer_.start(15);
}

void BarWatch::look()
{
    QProgressDialog* bar = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QProgressDialog*>(w); d && d->isVisible()) bar = d;
    // Once cancelled, the fields stay as they were at the press.
    if (!bar || cancelled) return;
    const QProgressBar* progress = bar->findChild<QProgressBar*>();
    const int value = progress ? progress->value() : -1;
    ++looks;
    if (!shown) {
        shown = true;
        modal = QApplication::activeModalWidget() == bar;
        caption = bar->windowTitle();
        label = bar->labelText();
        if (whileShown_) whileShown_(bar);
    } else if (value != lastValue || bar->labelText() != lastLabel_) {
        moved = true;
    }
    lastValue = value;
    lastLabel_ = bar->labelText();
    maximum = progress ? progress->maximum() : 0;
    // At once, or moved since it showed and looked at a few times meanwhile.
    if (cancel_ == Cancel::AtOnce || (cancel_ == Cancel::OnceMoved && moved && looks >= 4)) {
        // Set before the click, so a look during the click's handlers cannot press again.
        cancelled = true;
        bar->findChild<QPushButton*>(QStringLiteral("Cancel"))->click();
    }
}
