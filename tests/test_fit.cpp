// Every text of every window fits its control at the program's font: no
// caption, label or button text is cut off on screen. Runs over the windows
// the real start-up creates, so each new window is held to it.
#include "Fixture.h"
#include "app/Forms.h"
#include "controls/DBGrid.h"
#include "circulation/Istoriia24.h"
#include "data/Query.h"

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
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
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

// Where a grid does not fit, lines naming it: outside its window, columns
// that do not fit beside the vertical scroll bar, a wrapped title cut.
QStringList gridFaults(QTableView* g)
{
    QStringList out;
    QWidget* window = g->window();
    const QString name = window->objectName() + u'.' + g->objectName();
    const QRect place(g->mapTo(window, QPoint(0, 0)), g->size());
    if (!window->rect().contains(place))
        out << QStringLiteral("%1: at %2,%3 %4x%5, outside its window of %6x%7")
                   .arg(name).arg(place.x()).arg(place.y()).arg(place.width()).arg(place.height())
                   .arg(window->width()).arg(window->height());
    QHeaderView* titles = g->horizontalHeader();
    const int bar = g->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, g->verticalScrollBar());
    const int room = g->width() - 2 * g->frameWidth() - (g->verticalHeader()->isHidden() ? 0 : g->verticalHeader()->width());
    int columns = titles->length();
    // A last column that stretches takes what is left, down to its least width.
    if (titles->stretchLastSection() && titles->count() > 0) {
        int last = titles->count() - 1;
        while (last > 0 && titles->isSectionHidden(last)) --last;
        columns += titles->minimumSectionSize() - titles->sectionSize(last);
    }
    if (columns <= room && columns > room - bar)
        out << QStringLiteral("%1: columns %2 wide, beside the scroll bar there is room for %3")
                   .arg(name).arg(columns).arg(room - bar);
    if (titles->defaultAlignment() & Qt::TextWordWrap) {
        const int margin = g->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, titles);
        for (int c = 0; c < titles->count(); ++c) {
            if (titles->isSectionHidden(c)) continue;
            const QString title = g->model()->headerData(c, Qt::Horizontal).toString();
            const QRect box(0, 0, titles->sectionSize(c) - 2 * margin, titles->height() - 2 * margin);
            const QRect need = titles->fontMetrics().boundingRect(box, Qt::TextWordWrap, title);
            if (need.width() > box.width() || need.height() > box.height())
                out << QStringLiteral("%1: title \"%2\" needs %3x%4, has %5x%6")
                           .arg(name, title).arg(need.width()).arg(need.height()).arg(box.width()).arg(box.height());
        }
    }
    return out;
}

// What a screen reader says a box is: its name; for a drop-down box, whose
// name is the item it shows, the caption that labels it.
QString heard(QWidget* w)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    if (!a) return QStringLiteral("(not accessible)");
    if (!qobject_cast<QComboBox*>(w)) return a->text(QAccessible::Name);
    for (const auto& [label, relation] : a->relations(QAccessible::Label)) return label->text(QAccessible::Name);
    return QStringLiteral("(no caption)");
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

    // Every grid (and table) lies inside its window, and its columns fit beside the
    // vertical scroll bar a long list brings: no column title sits under the
    // scroll bar, and no sideways scroll bar comes with it. A grid whose
    // columns are wider than the grid itself is one to scroll sideways and is
    // held to the first rule only. Titles that wrap read whole. Grids on tabs
    // are looked at on their tab; the history's at each of its showings.
    void everyGridFitsItsWindow()
    {
        StartedForms forms;
        QStringList faults;
        for (QWidget* window : AllForms()) {
            const bool wasVisible = window->isVisible();
            window->show();
            QCoreApplication::processEvents();
            for (QTabWidget* tabs : window->findChildren<QTabWidget*>())
                for (int i = 0; i < tabs->count(); ++i) {
                    tabs->setCurrentIndex(i);
                    for (QTableView* g : tabs->widget(i)->findChildren<QTableView*>()) faults << gridFaults(g);
                    if (auto* g = qobject_cast<QTableView*>(tabs->widget(i))) faults << gridFaults(g);
                }
            for (QTableView* g : window->findChildren<QTableView*>())
                if (g->window() == window && g->isVisibleTo(window)) faults << gridFaults(g);
            if (!wasVisible) window->hide();
        }
        {
            ModalRecorder history([&](TFormBase* f) {
                faults << gridFaults(f->findChild<DBGrid*>(QStringLiteral("DBGrid1")));
                return 0;
            });
            forms.db.sql("insert into inventarnaia_kniga1 (num, inv_nomer) values (0, 1)");
            forms.db.sql("insert into formuliar_chitatelia2 (num, num_chit_b) values (0, 1)");
            Query books(DM->ADOConnection1), readers(DM->ADOConnection1);
            books.SetSQL({"select * from inventarnaia_kniga1"});
            books.Open();
            readers.SetSQL({"select * from formuliar_chitatelia2"});
            readers.Open();
            Form24->ShowBookHistory(books);
            Form24->ShowReaderHistory(readers);
            QCOMPARE(history.shown, (QList<TFormBase*>{Form24, Form24}));
        }
        faults.removeAll(QString());
        QVERIFY2(faults.isEmpty(), qPrintable(QStringLiteral("\n") + faults.join(u'\n')));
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

    // The boxes of the windows the desk added are read under the caption
    // beside each, not under their group's title (the labels' eight figures)
    // or the item a drop-down box shows; the result's three lists under their
    // pages' titles. A drop-down box is read as its item, labelled by its caption.
    void newWindowsBoxesAreReadUnderTheirCaptions()
    {
        StartedForms forms;
        const QList<std::tuple<const char*, const char*, QString>> names = {
            {"Form26", "Edit1", QStringLiteral("Инвентарный №")},
            {"Form27", "ComboBox1", QStringLiteral("Инвентаризация")},
            {"Form27", "DBGrid1", QStringLiteral("Не найдены")},
            {"Form27", "DBGrid2", QStringLiteral("Выданы, но на месте: проверить выдачу")},
            {"Form27", "DBGrid3", QStringLiteral("Нет в инвентарной книге")},
            {"Form28", "Edit1", QStringLiteral("с")},
            {"Form28", "Edit2", QStringLiteral("по")},
            {"Form28", "ComboBox1", QStringLiteral("Лист этикеток:")},
            {"Form28", "SpinEdit1", QStringLiteral("Рядов этикеток:")},
            {"Form28", "SpinEdit2", QStringLiteral("Столбцов этикеток:")},
            {"Form28", "SpinEdit3", QStringLiteral("Ширина этикетки, мм:")},
            {"Form28", "SpinEdit4", QStringLiteral("Высота этикетки, мм:")},
            {"Form28", "SpinEdit5", QStringLiteral("Поле сверху, мм:")},
            {"Form28", "SpinEdit6", QStringLiteral("Поле слева, мм:")},
            {"Form28", "SpinEdit7", QStringLiteral("Промежуток между столбцами, мм:")},
            {"Form28", "SpinEdit8", QStringLiteral("Промежуток между рядами, мм:")},
            {"Form28", "SpinEdit9", QStringLiteral("Первая свободная позиция на листе:")},
            {"Form29", "DateTimePicker1", QStringLiteral("Период с")},
            {"Form29", "DateTimePicker2", QStringLiteral("по")},
        };
        QStringList wrong;
        for (const auto& [window, box, name] : names) {
            QWidget* w = nullptr;
            for (QWidget* f : AllForms())
                if (f->objectName() == QLatin1String(window)) w = f->findChild<QWidget*>(QLatin1String(box));
            const QString said = w ? heard(w) : QStringLiteral("(no such box)");
            if (said != name)
                wrong << QStringLiteral("%1.%2: \"%3\", not \"%4\"").arg(QLatin1String(window), QLatin1String(box), said, name);
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("\n") + wrong.join(u'\n')));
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
