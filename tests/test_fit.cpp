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

    // The caption a screen reader says for a box is the one beside it (or
    // above it) on screen, also where two captions stand near one box: the
    // issue window's captions are left of their boxes and above its lists,
    // the reference lists' captions above their lists and left of their
    // search boxes, the adding windows' captions in a column beside their
    // boxes. The record number of an adding window is a label read under its
    // caption.
    void boxesAreReadUnderTheCaptionBesideThem()
    {
        StartedForms forms;
        const QList<std::tuple<const char*, const char*, QString>> names = {
            {"Form2", "Label13", QStringLiteral("Номер записи")},
            {"Form2", "Edit1", QStringLiteral("№ в инвентарной книге")},
            {"Form2", "DateTimePicker1", QStringLiteral("Дата записи в инвентарную книгу")},
            {"Form2", "Edit2", QStringLiteral("Инвентарный №")},
            {"Form2", "Edit3", QStringLiteral("Фамилия  автора")},
            {"Form2", "Edit4", QStringLiteral("Имя авртора")},
            {"Form2", "Edit5", QStringLiteral("Отчество автора")},
            {"Form2", "Edit6", QStringLiteral("Название книги")},
            {"Form2", "Edit7", QStringLiteral("Год издания")},
            {"Form2", "Edit8", QStringLiteral("Цена")},
            {"Form3", "Label15", QStringLiteral("Номер записи")},
            {"Form3", "Edit1", QStringLiteral("№  читательского  билета")},
            {"Form3", "Edit2", QStringLiteral("Фамилия")},
            {"Form3", "Edit3", QStringLiteral("Имя")},
            {"Form3", "Edit4", QStringLiteral("Отчество")},
            {"Form3", "DBEdit1", QStringLiteral("Цех")},
            {"Form3", "DBEdit2", QStringLiteral("Город")},
            {"Form3", "Edit5", QStringLiteral("Улица")},
            {"Form3", "Edit6", QStringLiteral("Дом")},
            {"Form3", "Edit7", QStringLiteral("Квартира")},
            {"Form3", "Edit8", QStringLiteral("Серия    паспорта")},
            {"Form3", "Edit9", QStringLiteral("Номер   паспорт")},
            {"Form3", "DBEdit3", QStringLiteral("Кем   выдан")},
            {"Form4", "Edit1", QStringLiteral("Цех")},
            {"Form4", "Edit2", QStringLiteral("Город")},
            {"Form4", "Edit3", QStringLiteral("Кем выдан")},
            {"Form15", "DBEdit1", QStringLiteral("№ читательского билета")},
            {"Form15", "DateTimePicker1", QStringLiteral("Дата выдачи")},
            {"Form15", "DBEdit2", QStringLiteral("Идентификационный № книги")},
            {"Form15", "DateTimePicker2", QStringLiteral("Дата возврата")},
            {"Form15", "Edit2", QStringLiteral("Поиск по автору")},
            {"Form15", "Edit4", QStringLiteral("Поиск по читателю")},
            {"Form15", "DBGrid1", QStringLiteral("Выдача книг: Фамилия автора")},
            {"Form15", "DBGrid3", QStringLiteral("Выдача книг: Фамилия читателя")},
            {"Form15", "DBGrid2", QStringLiteral("Выдача книг: Инвентарный №")},
            {"Form19", "Edit3", QStringLiteral("ПОИСК:")},
            {"Form19", "DBGrid1", QStringLiteral("Книги: Инвентарный №")},
            {"Form20", "Edit1", QStringLiteral("Поиск:")},
            {"Form20", "DBGrid2", QStringLiteral("Читатели: № чит-ого билета")},
            {"Form21", "DBGrid1", QStringLiteral("Отделы Механического завода")},
            {"Form21", "Edit1", QStringLiteral("Поиск:")},
            {"Form21", "DBGrid3", QStringLiteral("Отделение выдавшее паспорт")},
            {"Form21", "Edit2", QStringLiteral("Поиск:")},
            {"Form21", "DBGrid2", QStringLiteral("Города проживания")},
            {"Form21", "Edit3", QStringLiteral("Поиск:")},
        };
        QStringList wrong;
        for (const auto& [window, box, name] : names) {
            QWidget* w = nullptr;
            for (QWidget* f : AllForms())
                if (f->objectName() == QLatin1String(window)) w = f->findChild<QWidget*>(QLatin1String(box));
            QAccessibleInterface* a = w ? QAccessible::queryAccessibleInterface(w) : nullptr;
            const QString heard = a ? a->text(QAccessible::Name) : QStringLiteral("(no such box)");
            if (heard != name)
                wrong << QStringLiteral("%1.%2: \"%3\", not \"%4\"").arg(QLatin1String(window), QLatin1String(box), heard, name);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("\n") + wrong.join(u'\n')));
    }
};

QTEST_MAIN(FitTest)
#include "test_fit.moc"
