// Every text of every window fits its control at the program's font: no
// caption, label or button text is cut off on screen. Runs over the windows
// the real start-up creates, so each new window is held to it.
#include "Fixture.h"
#include "app/Forms.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTest>

namespace {

// Where a control's text does not fit, a line naming it; empty when it fits.
QString cutOff(QWidget* w)
{
    const auto report = [w](QSize need) {
        if (need.width() <= w->width() && need.height() <= w->height()) return QString();
        return QStringLiteral("%1/%2 \"%3\": needs %4x%5, has %6x%7")
            .arg(w->window()->objectName(), w->objectName(),
                 w->property("text").isValid() ? w->property("text").toString()
                                               : static_cast<QGroupBox*>(w)->title())
            .arg(need.width())
            .arg(need.height())
            .arg(w->width())
            .arg(w->height());
    };
    if (auto* l = qobject_cast<QLabel*>(w)) {
        if (l->text().isEmpty()) return {};
        if (l->wordWrap()) return report({w->width(), l->heightForWidth(w->width())});
        return report(l->sizeHint());
    }
    if (auto* b = qobject_cast<QPushButton*>(w)) {
        // The text (and picture) inside the button's frame; the style's size
        // hint would add its minimum width and padding.
        if (b->text().isEmpty()) return {};
        const int margin = 2 * b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
        const int icon = b->icon().isNull() ? 0 : b->iconSize().width() + 4;
        return report({b->fontMetrics().horizontalAdvance(b->text()) + icon + margin,
                       b->fontMetrics().height() + margin});
    }
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {  // radio, check and tool buttons
        if (b->text().isEmpty()) return {};
        return report(b->sizeHint());
    }
    if (auto* g = qobject_cast<QGroupBox*>(w)) {
        if (g->title().isEmpty()) return {};
        return report(g->minimumSizeHint());
    }
    return {};
}

} // namespace

class FitTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyTextFitsItsControl()
    {
        StartedForms forms;
        QStringList cut;
        const QString shots = qEnvironmentVariable("FOLIARII_WINDOW_PICTURES");
        for (QWidget* window : AllForms()) {
            // Shown, so that every layout has placed its items.
            const bool wasVisible = window->isVisible();
            window->show();
            QCoreApplication::processEvents();
            for (QWidget* w : window->findChildren<QWidget*>()) {
                if (w->window() != window) continue;  // dialogs of their own (font, colour)
                const QString line = cutOff(w);
                if (!line.isEmpty()) cut << line;
            }
            if (!shots.isEmpty())
                window->grab().save(QDir(shots).filePath(window->objectName() + QStringLiteral(".png")));
            if (!wasVisible) window->hide();
        }
        QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("\n") + cut.join(u'\n')));
    }

    // A screen reader finds every box, picker, drop-down and grid of every
    // window under a name: its caption's (a label that is its buddy) or its own.
    void everyBoxHasAName()
    {
        StartedForms forms;
        QStringList unnamed;
        for (QWidget* window : AllForms()) {
            for (QWidget* w : window->findChildren<QWidget*>()) {
                if (w->window() != window || w->isHidden()) continue;
                const bool box = (qobject_cast<QLineEdit*>(w) && !qobject_cast<QComboBox*>(w->parentWidget())
                                  && !qobject_cast<QAbstractSpinBox*>(w->parentWidget()))
                                 || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)
                                 || (qobject_cast<QAbstractItemView*>(w) && !qobject_cast<QHeaderView*>(w));
                if (!box) continue;
                QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
                if (!a || a->text(QAccessible::Name).trimmed().isEmpty())
                    unnamed << window->objectName() + u'.' + w->objectName();
            }
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("\n") + unnamed.join(u'\n')));
    }
};

QTEST_MAIN(FitTest)
#include "test_fit.moc"
