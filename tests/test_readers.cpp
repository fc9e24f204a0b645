// The reader windows driven as the librarian drives them, on a real database:
// the Readers window, Edit / Delete / View readers and Reader search.
#include "Fixture.h"

#include "app/Menu1.h"
#include "controls/Choosers.h"
#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "controls/Events.h"
#include "data/Holds.h"
#include "data/Text.h"
#include "data/Query.h"
#include "holds/Bron32.h"
#include "readers/Chitatel20.h"
#include "readers/PoiskCh12.h"
#include "readers/ProsmCh6.h"
#include "readers/RedaktCh8.h"
#include "readers/UdalCh10.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolTip>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

namespace {

// The program's windows on a fresh database, as start-up creates them.
struct ReaderWindows : StartedForms {
    // A card as another program would write it.
    void add(int num, const QString& surname, const QString& dept = QStringLiteral("Цех 1"),
             const QString& name = QStringLiteral("Иван")) const
    {
        db.sql(QStringLiteral("insert into formuliar_chitatelia2 values(?,?,?,?,?,?,?,?,?,?,?,?,?)"),
               {num, 100 + num, surname, name, QStringLiteral("Иванович"), dept, QStringLiteral("Ижевск"),
                QStringLiteral("Ленина"), 5, 12, 9401, 123456, QStringLiteral("ОВД Ленинского района")});
    }
    int count() const { return db.sql(QStringLiteral("select count(*) from formuliar_chitatelia2")).value(0).toInt(); }
    QVariant column(const QString& col, int num) const
    {
        return db.sql(QStringLiteral("select %1 from formuliar_chitatelia2 where num = ?").arg(col), {num}).value(0);
    }
};

QVariantList nums(const Query* q) { return fieldValues(q, QStringLiteral("num")); }
// The same in number order: where the rows of a search stand is the engine's
// (on a server a row written moves to the end).
QVariantList sortedNums(const Query* q)
{
    QVariantList n = nums(q);
    std::sort(n.begin(), n.end(), [](const QVariant& a, const QVariant& b) { return a.toLongLong() < b.toLongLong(); });
    return n;
}

// With FOLIARII_WINDOW_PICTURES set, a picture of the window as it stands.
void picture(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("FOLIARII_WINDOW_PICTURES");
    if (folder.isEmpty()) return;
    QCoreApplication::processEvents();
    window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

QAbstractButton* item(RadioGroup* g, int i)
{
    return g->findChild<QAbstractButton*>(QStringLiteral("item%1").arg(i));
}

const QStringList AllTitles = {"№",         "№ чит-ого билета", "Фамилия",    "Имя",
                               "Отчество",  "Цех",              "Город",      "Улица",
                               "№ дома",    "№ квартиры",       "Серия паспорта", "№ паспорта",
                               "Кем выдан"};

} // namespace

// ======================================================================= Readers window

class TestReadersWindow : public QObject {
    Q_OBJECT
    std::unique_ptr<ReaderWindows> w;
    std::unique_ptr<BoxRecorder> boxes;

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<ReaderWindows>();
        boxes = std::make_unique<BoxRecorder>();
        w->add(0, "Иванов", "Литейный цех");
        w->add(1, "ИВАНОВА", "ОТК");
        w->add(2, "иванченко", "литейный участок");
        w->add(3, "Петров-Иванов", "Бухгалтерия");
        w->add(4, "О'Брайен", "Отдел кадров");
    }
    void cleanup()
    {
        Form20->hide();
        boxes.reset();
        w.reset();
    }

    // The opening list holds the twelve columns of the grid, in its order.
    void activationListsTwelveColumns()
    {
        QVERIFY(activate(Form20));
        QCOMPARE(Form20->windowTitle(), QStringLiteral("Читатели"));
        QCOMPARE(gridTitles(Form20->DBGrid2),
                 (QStringList{"№ чит-ого билета", "Фамилия", "Имя", "Отчество", "Сех", "Город", "Улица", "№ дома",
                              "№ квартиры", "Серия паспорта", "№ паспорта", "Кем выдан"}));
        QCOMPARE(Form20->ADOQuery3->FieldCount(), 12);
        QCOMPARE(Form20->ADOQuery3->FieldName(0), QStringLiteral("num_chit_b"));
        QCOMPARE(Form20->ADOQuery3->RecordCount(), 5);
        QCOMPARE(Form20->RadioGroup1->ItemIndex(), 0);
        QCOMPARE(QApplication::focusWidget(), Form20->Edit1);
    }

    // Lower-case Cyrillic prefixes find any case at the start of the column
    // only; an apostrophe is searched as data.
    void searchByCriterion_data()
    {
        QTest::addColumn<int>("criterion");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QVariantList>("found");
        QTest::newRow("surname ив") << 0 << "ив" << QVariantList{0, 1, 2};
        QTest::newRow("surname, blanks around") << 0 << "  петр " << QVariantList{3};
        QTest::newRow("surname with apostrophe") << 0 << "о'б" << QVariantList{4};
        QTest::newRow("apostrophe alone") << 0 << "'" << QVariantList{};
        QTest::newRow("department лит") << 1 << "лит" << QVariantList{0, 2};
        QTest::newRow("department от") << 1 << "от" << QVariantList{1, 4};
        QTest::newRow("empty: every card") << 1 << " " << QVariantList{0, 1, 2, 3, 4};
    }
    void searchByCriterion()
    {
        QFETCH(int, criterion);
        QFETCH(QString, typed);
        QFETCH(QVariantList, found);
        QVERIFY(activate(Form20));
        item(Form20->RadioGroup1, criterion)->click();
        QCOMPARE(QApplication::focusWidget(), Form20->Edit1);
        typeText(Form20->Edit1, typed);
        QCOMPARE(boxes->shown.size(), 0);
        QCOMPARE(nums(Form20->ADOQuery3), found);
        // The search reads every column; the grid keeps its twelve.
        QCOMPARE(Form20->ADOQuery3->FieldCount(), 13);
        QCOMPARE(Form20->DBGrid2->model()->columnCount(), 12);
        QCOMPARE(gridTitles(Form20->DBGrid2).first(), QStringLiteral("№ чит-ого билета"));
    }

    // Each showing sets the criterion back to the surname without searching:
    // a department filter stays until the next key.
    void showingAgainResetsTheCriterionOnly()
    {
        QVERIFY(activate(Form20));
        item(Form20->RadioGroup1, 1)->click();
        typeText(Form20->Edit1, "бух");
        QCOMPARE(nums(Form20->ADOQuery3), QVariantList{3});
        Form20->Button1->click();
        QVERIFY(!Form20->isVisible());

        QVERIFY(activate(Form20));
        QCOMPARE(Form20->RadioGroup1->ItemIndex(), 0);
        QCOMPARE(Form20->Edit1->text(), QStringLiteral("бух"));
        QCOMPARE(nums(Form20->ADOQuery3), QVariantList{3});
        pressKey(Form20->Edit1, Qt::Key_End);
        QCOMPARE(nums(Form20->ADOQuery3), QVariantList{});  // no surname begins with "бух"
    }

    void buttonsOpenTheReaderWindows_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("window");
        QTest::newRow("Добавление") << "Button4" << "Form3";
        QTest::newRow("Удаление") << "Button3" << "Form10";
        QTest::newRow("Редактирование") << "Button2" << "Form8";
        QTest::newRow("Подробный просмотр") << "Button5" << "Form6";
    }
    void buttonsOpenTheReaderWindows()
    {
        QFETCH(QString, button);
        QFETCH(QString, window);
        ModalRecorder modal;
        QVERIFY(activate(Form20));
        Form20->findChild<QAbstractButton*>(button)->click();
        QCOMPARE(modal.shown.size(), 1);
        QCOMPARE(modal.shown[0]->objectName(), window);
        QVERIFY(Form20->isVisible());
    }

    void statusHints()
    {
        QVERIFY(activate(Form20));
        StatusHint::show(QStringLiteral("-"));
        mouseOver(Form20->RadioGroup1);
        QCOMPARE(StatusHint::current(), QStringLiteral("-"));
        const QList<QPair<QWidget*, QString>> hints = {
            {Form20->DBGrid2, "Картатека читателей"},
            {Form20->Edit1, "Поле для поиска читателей"},
            {Form20->Button4, "Добавление в картатеку нововых читателей"},
            {Form20->Button3, "Удаление из картатеки информации о читателе"},
            {Form20->Button2, "Редактирование читательских карточек"},
            {Form20->Button5, "Подробный просмотр информации о читателе"},
            {Form20->Button6, "Для перевода информации из таблицы в Excel "},
            {Form20->Button1, "Закрытие картатеки читателей"},
        };
        for (const auto& [widget, text] : hints) {
            mouseOver(widget);
            QCOMPARE(StatusHint::current(), text);
        }
    }
};

// ======================================================================= Edit, delete, view

class TestReaderEditing : public QObject {
    Q_OBJECT
    std::unique_ptr<ReaderWindows> w;
    std::unique_ptr<BoxRecorder> boxes;

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<ReaderWindows>();
        boxes = std::make_unique<BoxRecorder>();
        w->add(0, "Иванов", "Литейный цех");
        w->add(1, "Петров", "ОТК");
        w->add(2, "Сидоров", "Отдел кадров");
    }
    void cleanup()
    {
        for (QWidget* f : QList<QWidget*>{Form6, Form8, Form10, Form12, Form20}) f->hide();
        boxes.reset();
        w.reset();
    }

    void editWindowIsAReadOnlyList()
    {
        QVERIFY(activate(Form8));
        QCOMPARE(gridTitles(Form8->DBGrid1), AllTitles);
        QVERIFY(Form8->DBGrid1->isReadOnly());
        QVERIFY(!Form8->Button3->isVisible());
        QCOMPARE(nums(Form8->ADOQuery1), (QVariantList{0, 1, 2}));
        const QModelIndex ix = Form8->DBGrid1->model()->index(0, gridColumn(Form8->DBGrid1, "familia"));
        QVERIFY(!(Form8->DBGrid1->model()->flags(ix) & Qt::ItemIsEditable));
    }

    // A key that types a character searches at its press with the text as it
    // was, and at its release with the new text; an arrow only at release.
    void editWindowSearchesOnPressAndRelease()
    {
        QVariantList atPress;
        bool pressSeen = false;
        Events::onKeyPress(Form8->Edit1, [&](int) {  // runs after the window's own handler
            atPress = nums(Form8->ADOQuery1);
            pressSeen = true;
            return false;
        });
        QVERIFY(activate(Form8));
        typeText(Form8->Edit1, "п");
        QVERIFY(pressSeen);
        QCOMPARE(atPress, (QVariantList{0, 1, 2}));
        QCOMPARE(nums(Form8->ADOQuery1), QVariantList{1});

        // Backspace: the press reads the cards again with "п", the release with "".
        w->add(3, "Пушкин");
        pressKey(Form8->Edit1, Qt::Key_Backspace);
        QCOMPARE(atPress, (QVariantList{1, 3}));
        QCOMPARE(nums(Form8->ADOQuery1), (QVariantList{0, 1, 2, 3}));

        // An arrow types nothing: its press leaves the list as it was.
        typeText(Form8->Edit1, "с");
        w->add(4, "Савельев");
        pressKey(Form8->Edit1, Qt::Key_Left);
        QCOMPARE(atPress, QVariantList{2});
        QCOMPARE(nums(Form8->ADOQuery1), (QVariantList{2, 4}));
        QCOMPARE(boxes->shown.size(), 0);
    }

    // A card deleted in Delete readers stays listed in the other windows
    // until their next search; Cancel at the question keeps it.
    void deletedCardStaysListedElsewhereUntilTheirSearch()
    {
        const QList<QPair<TFormBase*, const Query*>> others = {
            {Form20, Form20->ADOQuery3}, {Form8, Form8->ADOQuery1}, {Form6, Form6->ADOQuery1},
            {Form12, Form12->ADOQuery1}};
        for (const auto& [form, query] : others) {
            QVERIFY(activate(form));
            QCOMPARE(query->RecordCount(), 3);
            form->hide();
        }

        QVERIFY(activate(Form10));
        QCOMPARE(QApplication::focusWidget(), Form10->Edit1);
        moveTo(Form10->DBGrid1, 1);
        QToolButton* del = Form10->DBNavigator1->button(DBNavigator::Delete);
        boxes->answers << Msg::Button::Cancel;
        del->click();
        QCOMPARE(boxes->texts(), QStringList{"Delete record?"});
        QCOMPARE(w->count(), 3);
        del->click();
        QCOMPARE(w->count(), 2);
        QCOMPARE(w->db.sql("select num from formuliar_chitatelia2 order by num"), (QVariantList{0, 2}));
        QCOMPARE(nums(Form10->ADOQuery1), (QVariantList{0, 2}));
        Form10->Button1->click();

        for (const auto& [form, query] : others) {
            QVERIFY(activate(form));
            QCOMPARE(fieldValues(query, "familia"), (QVariantList{"Иванов", "Петров", "Сидоров"}));
            pressKey(form->findChild<QLineEdit*>("Edit1"), Qt::Key_End);
            QCOMPARE(fieldValues(query, "familia"), (QVariantList{"Иванов", "Сидоров"}));
            form->hide();
        }
    }

    // Deleting the last card a filter shows leaves an empty grid and a
    // navigator with nothing to press.
    void deletingTheLastFilteredCardDisablesTheNavigator()
    {
        QVERIFY(activate(Form10));
        typeText(Form10->Edit1, "сид");
        QCOMPARE(nums(Form10->ADOQuery1), QVariantList{2});
        Form10->DBNavigator1->button(DBNavigator::Delete)->click();
        QCOMPARE(Form10->ADOQuery1->RecordCount(), 0);
        QCOMPARE(w->count(), 2);
        QVERIFY(!Form10->DBNavigator1->button(DBNavigator::Delete)->isEnabled());
        QVERIFY(!Form10->DBNavigator1->button(DBNavigator::Post)->isEnabled());
    }

    // A change typed into a cell is written when the row moves, without the
    // post button; a department longer than its declared size is kept whole.
    void changeIsWrittenWhenTheRowMoves()
    {
        QVERIFY(activate(Form10));
        QCOMPARE(gridTitles(Form10->DBGrid1), AllTitles);
        QVERIFY(Form10->DBGrid1->isColumnHidden(gridColumn(Form10->DBGrid1, "num")));
        QToolButton* post = Form10->DBNavigator1->button(DBNavigator::Post);
        QVERIFY(!post->isEnabled());

        typeIntoCell(Form10->DBGrid1, 0, "familia", "Иванова");
        QVERIFY(post->isEnabled());
        QCOMPARE(w->column("familia", 0), QVariant("Иванов"));
        moveTo(Form10->DBGrid1, 1);
        QCOMPARE(w->column("familia", 0), QVariant("Иванова"));
        QVERIFY(!post->isEnabled());

        const QString longDept = QStringLiteral("Механосборочный цех № 3");
        typeIntoCell(Form10->DBGrid1, 1, "cex", longDept);
        post->click();
        QCOMPARE(w->column("cex", 1), QVariant(longDept));
        QCOMPARE(boxes->shown.size(), 0);
    }

    // A value its column cannot hold is refused when the row moves: the box
    // names the column, the grid stays on the row, the change stays pending
    // and the table is unchanged.
    void valueTheColumnCannotHoldIsRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("typed");
        QTest::newRow("letters in the house number") << "num_doma" << "пять";
        QTest::newRow("fraction in the flat number") << "num_kvart" << "12,5";
        QTest::newRow("letters in the ticket number") << "num_chit_b" << "12а";
    }
    void valueTheColumnCannotHoldIsRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        const QVariantList before = w->db.sql("select " + field + " from formuliar_chitatelia2 order by num");
        QVERIFY(activate(Form10));
        typeIntoCell(Form10->DBGrid1, 0, field, typed);
        moveTo(Form10->DBGrid1, 1);
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown[0].icon, Msg::Icon::Error);
        QVERIFY2(boxes->shown[0].text.contains(field), qPrintable(boxes->shown[0].text));
        QCOMPARE(Form10->DBGrid1->currentIndex().row(), 0);
        QVERIFY(Form10->ADOQuery1->Modified());
        QVERIFY(Form10->DBNavigator1->button(DBNavigator::Post)->isEnabled());
        QCOMPARE(w->db.sql("select " + field + " from formuliar_chitatelia2 order by num"), before);
    }

    // A click on the bare panel closes the window; one on its navigator does
    // not. Closing posts nothing; a key in the search box drops the change.
    void panelClickClosesAndKeepsTheChangePending()
    {
        QVERIFY(activate(Form10));
        typeIntoCell(Form10->DBGrid1, 0, "familia", "Иванова");
        QTest::mouseClick(Form10->DBNavigator1, Qt::LeftButton, {}, QPoint(Form10->DBNavigator1->width() - 2, 2));
        QVERIFY(Form10->isVisible());
        QTest::mouseClick(Form10->Panel1, Qt::LeftButton, {}, QPoint(500, 20));
        QVERIFY(!Form10->isVisible());
        QCOMPARE(w->column("familia", 0), QVariant("Иванов"));
        QVERIFY(Form10->ADOQuery1->Modified());

        QVERIFY(activate(Form10));
        pressKey(Form10->Edit1, Qt::Key_End);
        QVERIFY(!Form10->ADOQuery1->Modified());
        QCOMPARE(w->column("familia", 0), QVariant("Иванов"));
        QCOMPARE(boxes->shown.size(), 0);
    }

    // The nine details follow the current row, also after a department
    // search, and are blank with no row.
    void viewWindowDetailsFollowTheRow()
    {
        w->db.sql("update formuliar_chitatelia2 set imia = 'Пётр', otchectvo = 'Ильич', ceria_pacp = 9402, "
                  "num_pacp = 654321, kem_vidan = 'УВД', gorod = 'Воткинск', ulica = 'Мира', num_doma = 7, "
                  "num_kvart = 3 where num = 1");
        QVERIFY(activate(Form6));
        QCOMPARE(gridTitles(Form6->DBGrid1), AllTitles);
        for (const char* f : {"num", "imia", "otchectvo", "gorod", "ulica", "num_doma", "num_kvart",
                                 "ceria_pacp", "num_pacp", "kem_vidan"})
            QVERIFY2(Form6->DBGrid1->isColumnHidden(gridColumn(Form6->DBGrid1, f)), f);
        QCOMPARE(Form6->RadioGroup1->ItemIndex(), 0);

        const auto details = [] {
            return QStringList{Form6->DBText1->text(), Form6->DBText2->text(), Form6->DBText7->text(),
                               Form6->DBText8->text(), Form6->DBText9->text(), Form6->DBText3->text(),
                               Form6->DBText4->text(), Form6->DBText5->text(), Form6->DBText6->text()};
        };
        const QStringList first = {"Иван", "Иванович", "9401", "123456", "ОВД Ленинского района",
                                   "Ижевск", "Ленина", "5", "12"};
        const QStringList second = {"Пётр", "Ильич", "9402", "654321", "УВД", "Воткинск", "Мира", "7", "3"};
        // The rows stand in the order the engine keeps them: on a server a
        // row written moves to the end.
        const auto rowOfNum = [](int num) {
            return Form6->ADOQuery1->Locate(QStringLiteral("num"), num) ? Form6->ADOQuery1->RecNo() : -1;
        };
        const int firstRow = rowOfNum(0), secondRow = rowOfNum(1);
        QVERIFY(firstRow >= 0 && secondRow >= 0);
        moveTo(Form6->DBGrid1, firstRow);
        QCOMPARE(details(), first);
        moveTo(Form6->DBGrid1, secondRow);
        QCOMPARE(details(), second);

        item(Form6->RadioGroup1, 1)->click();
        QCOMPARE(QApplication::focusWidget(), Form6->Edit1);
        QCOMPARE(Form6->ADOQuery1->RecordCount(), 3);  // choosing does not search
        typeText(Form6->Edit1, "от");
        QCOMPARE(sortedNums(Form6->ADOQuery1), (QVariantList{1, 2}));
        Form6->ADOQuery1->Locate(QStringLiteral("num"), 1);
        QCOMPARE(details(), second);

        typeText(Form6->Edit1, "я");
        QCOMPARE(Form6->ADOQuery1->RecordCount(), 0);
        QCOMPARE(details(), QStringList(9, QString()));
    }

    // Long texts are read whole: each value wraps onto as many lines as it
    // needs (at blanks; a word longer than the line anywhere) and grows with
    // them, the rows below move down and no two rows overlap; where the rows
    // need more room than there is beside the grid, the details scroll and
    // each row can be brought into view whole. Short values stand where they
    // did: captions at 384, values at 480, the first row at 16 and the next
    // ones 40 apart. A department longer than its grid column is read whole
    // in the cell's tooltip.
    void viewWindowShowsLongTextsWhole_data()
    {
        const QString long60 =
            QStringLiteral("Отделением УФМС России по Удмуртской Республике в г. Ижевске");
        QCOMPARE(long60.size(), 60);
        QTest::addColumn<QStringList>("fields");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("allShort");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("short values") << QStringList{"kem_vidan"} << "УВД" << true << false;
        QTest::newRow("office and department of 60 characters")
            << QStringList{"kem_vidan", "cex"} << long60 << false << true;
        QTest::newRow("street and office of 60 characters")
            << QStringList{"kem_vidan", "ulica"} << long60 << false << true;
        QTest::newRow("every text of 60 characters")
            << QStringList{"imia", "otchectvo", "cex", "kem_vidan", "gorod", "ulica"} << long60 << false << true;
        QTest::newRow("a word of 60 letters")
            << QStringList{"kem_vidan", "ulica"} << QString(60, u'Ж') << false << true;
    }
    void viewWindowShowsLongTextsWhole()
    {
        QFETCH(QStringList, fields);
        QFETCH(QString, text);
        QFETCH(bool, allShort);
        QFETCH(bool, scrolls);
        for (const QString& f : fields)
            w->db.sql(QStringLiteral("update formuliar_chitatelia2 set %1 = ? where num = 0").arg(f), {text});
        QVERIFY(activate(Form6));
        // The reader written is the current one (on a server it has moved to the end).
        QVERIFY(Form6->ADOQuery1->Locate(QStringLiteral("num"), 0));
        QCoreApplication::processEvents();
        picture(Form6, QStringLiteral("Form6-") + QTest::currentDataTag());

        const QList<QList<QWidget*>> rows = {
            {Form6->Label1, Form6->DBText1},  {Form6->Label2, Form6->DBText2},
            {Form6->Label3, Form6->DBText7, Form6->DBText8},
            {Form6->Label4, Form6->DBText9},  {Form6->Label5, Form6->DBText3},
            {Form6->Label6, Form6->DBText4},  {Form6->Label7, Form6->DBText5},
            {Form6->Label8, Form6->DBText6}};
        // Where each control stands in the window, the details scrolled to their top.
        const auto place = [](QWidget* c) { return QRect(c->mapTo(Form6, QPoint(0, 0)), c->size()); };
        QRect above;
        for (const QList<QWidget*>& row : rows) {
            QRect r;
            for (QWidget* c : row) {
                r |= place(c);
                QVERIFY2(place(c).right() < Form6->width(), qPrintable(c->objectName()));
            }
            QVERIFY2(above.isNull() || r.top() > above.bottom(), qPrintable(row.first()->objectName()));
            above = r;
        }

        QScrollArea* details = Form6->ScrollBox1;
        for (const QList<QWidget*>& row : rows) {
            for (QWidget* c : row.mid(1)) {
                auto* value = static_cast<DBText*>(c);
                const QRect room(0, 0, value->width(), 1 << 20);
                QRect need = value->fontMetrics().boundingRect(room, Qt::TextWordWrap, value->text());
                if (need.width() > room.width())  // a word longer than the line
                    need = value->fontMetrics().boundingRect(room, Qt::TextWrapAnywhere, value->text());
                QVERIFY2(need.width() <= value->width() && need.height() <= value->height(),
                         qPrintable(QStringLiteral("%1 needs %2x%3, has %4x%5")
                                        .arg(value->objectName())
                                        .arg(need.width())
                                        .arg(need.height())
                                        .arg(value->width())
                                        .arg(value->height())));
                // Scrolled to, the whole value is in view.
                details->ensureWidgetVisible(value, 0, 0);
                const QRect inView(value->mapTo(details->viewport(), QPoint(0, 0)), value->size());
                QVERIFY2(details->viewport()->rect().contains(inView), qPrintable(value->objectName()));
            }
        }
        QCOMPARE(details->verticalScrollBar()->isVisible(), scrolls);
        QCOMPARE(Form6->DBText9->text(), text);

        // The department's cell: its tooltip holds the text where the column cuts it.
        DBGrid* grid = Form6->DBGrid1;
        const QModelIndex written = grid->model()->index(Form6->ADOQuery1->RecNo(), gridColumn(grid, "cex"));
        const QRect cell = grid->visualRect(written);
        QHelpEvent hover(QEvent::ToolTip, cell.center(), grid->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(grid->viewport(), &hover);
        const QString department = written.data().toString();
        QCOMPARE(QToolTip::isVisible() ? QToolTip::text() : QString(),
                 fields.contains("cex") ? department : QString());
        QToolTip::hideText();

        if (!allShort) return;
        int top = 16 - 40;
        for (const QList<QWidget*>& row : rows) {
            QCOMPARE(place(row[0]).left(), 384);
            QCOMPARE(place(row[1]).left(), 480);
            QCOMPARE(place(row[1]).top(), place(row[0]).top());
            QCOMPARE(place(row[0]).top(), top + 40);
            top = place(row[0]).top();
        }
        QCOMPARE(place(Form6->Label1).top(), 16);
        QCOMPARE(place(Form6->DBText8).left(), 544);
    }

    // The main menu's report item and the Readers window's button show the
    // same window, with its state.
    void viewWindowIsTheSameFromBothMenus()
    {
        QStringList criterionAndText;
        ModalRecorder modal([&](TFormBase* f) {
            if (f == Form6) {
                criterionAndText << QString::number(Form6->RadioGroup1->ItemIndex()) + "|" + Form6->Edit1->text() +
                                        "|" + QString::number(Form6->ADOQuery1->RecordCount());
                if (Form6->Edit1->text().isEmpty()) {
                    item(Form6->RadioGroup1, 1)->click();
                    typeText(Form6->Edit1, "лит");
                }
            }
            return 0;
        });
        Form1->findChild<QAction*>("N4")->trigger();
        QVERIFY(activate(Form20));
        Form20->Button5->click();
        QCOMPARE(modal.shown, (QList<TFormBase*>{Form6, Form6}));
        QCOMPARE(criterionAndText, (QStringList{"0||3", "0|лит|1"}));
    }

    // Reader search: thirteen columns; choosing a criterion neither searches
    // nor moves the focus; the next key does; each showing goes back to the
    // surname without searching.
    void readerSearch()
    {
        QVERIFY(activate(Form12));
        QCOMPARE(gridTitles(Form12->DBGrid1), AllTitles);
        for (int c = 0; c < 13; ++c) QVERIFY(!Form12->DBGrid1->isColumnHidden(c));
        QCOMPARE(Form12->RadioGroup1->ItemIndex(), 0);
        QCOMPARE(Form12->Edit1->text(), QString());
        QCOMPARE(Form12->ADOQuery1->RecordCount(), 3);

        Form12->Edit1->setFocus();
        typeText(Form12->Edit1, "о");
        QCOMPARE(nums(Form12->ADOQuery1), QVariantList{});
        Form12->DBGrid1->setFocus();
        item(Form12->RadioGroup1, 1)->click();
        QCOMPARE(QApplication::focusWidget(), Form12->DBGrid1);
        QCOMPARE(nums(Form12->ADOQuery1), QVariantList{});
        pressKey(Form12->Edit1, Qt::Key_Shift);
        QCOMPARE(nums(Form12->ADOQuery1), (QVariantList{1, 2}));

        Form12->Button1->click();
        QVERIFY(!Form12->isVisible());
        QVERIFY(activate(Form12));
        QCOMPARE(Form12->RadioGroup1->ItemIndex(), 0);
        QCOMPARE(nums(Form12->ADOQuery1), (QVariantList{1, 2}));
    }
};

// ======================================================================= Holds from the readers windows

// "Бронь" in Readers and View readers: the current reader, the book chosen
// from the fund by the author's surname, "Забронировать".
class TestHoldFromReaders : public QObject {
    Q_OBJECT
    std::unique_ptr<ReaderWindows> w;
    std::unique_ptr<BoxRecorder> boxes;

    QVariantList holds() const { return holdRows(w->db); }

private Q_SLOTS:
    void init()
    {
        w = std::make_unique<ReaderWindows>();
        boxes = std::make_unique<BoxRecorder>();
        w->add(0, "Иванов", "Литейный цех");
        w->add(1, "Петров", "ОТК");
        for (const auto& [num, inv, surname, title] :
             {std::tuple{0, 11, "Толстой", "Война и мир"}, {1, 21, "Чехов", "Рассказы"}, {2, 22, "Чехов", "Рассказы"}})
            w->db.sql(QStringLiteral("insert into inventarnaia_kniga1 values(?,1,'2008-03-05',?,?,'Антон','Павлович',?,"
                                     "2000,100,0)"),
                      {num, inv, QString::fromUtf8(surname), QString::fromUtf8(title)});
        // Both copies of the stories are out; Иванов (card 100) has one.
        w->db.sql(QStringLiteral("insert into vidacha_knig31 values(0,21,100,'01.02.2008','2008-02-11','Долг')"));
        w->db.sql(QStringLiteral("insert into vidacha_knig31 values(1,22,300,'01.02.2008','2008-02-11','Долг')"));
    }
    void cleanup()
    {
        for (QWidget* f : QList<QWidget*>{Form6, Form10, Form20, Form32}) f->hide();
        boxes.reset();
        w.reset();
    }

    // Петров (the second card) holds the stories: all out, he waits first.
    // Иванов, who has a copy on loan, is refused.
    void holdForTheCurrentReader_data()
    {
        QTest::addColumn<QString>("window");
        QTest::newRow("Читатели") << "Form20";
        QTest::newRow("Просмотр читательских карточек") << "Form6";
    }
    void holdForTheCurrentReader()
    {
        QFETCH(QString, window);
        const bool readers = window == "Form20";
        TFormBase* form = readers ? static_cast<TFormBase*>(Form20) : static_cast<TFormBase*>(Form6);
        Query* list = readers ? Form20->ADOQuery3 : Form6->ADOQuery1;
        QPushButton* hold = readers ? Form20->Button9 : Form6->Button3;
        QStringList answers;
        ModalRecorder modal([&](TFormBase* f) {
            if (f != Form32) return 0;
            answers << QStringLiteral("%1 %2 %3")
                           .arg(Form32->DBGrid1->isVisible())
                           .arg(Form32->Edit1->isVisible())
                           .arg(Form32->focusWidget() == Form32->Edit2);
            typeText(Form32->Edit2, QStringLiteral("чех"));
            answers << QString::number(Form32->ADOQuery1->RecordCount());
            Form32->Button1->click();
            answers << Form32->Label4->text();
            picture(Form32, QStringLiteral("Form32-") + window);
            return 0;
        });
        QVERIFY(activate(form));
        for (const int row : {1, 0}) {
            list->MoveTo(row);
            hold->click();
        }
        QCOMPARE(modal.shown, (QList<TFormBase*>{Form32, Form32}));
        QCOMPARE(Form32->Label1->text(),
                 QStringLiteral("Читатель: Иванов Иван Иванович, билет № 100, отдел «Литейный цех»"));
        // The fund listed, no card box, the search ready; "чех" finds the two copies.
        QCOMPARE(answers.size(), 6);
        QCOMPARE(answers[0], QStringLiteral("1 0 1"));
        QCOMPARE(answers[1], QStringLiteral("2"));
        QCOMPARE(answers[2], QStringLiteral("Бронь № 1: Чехов А. П. «Рассказы» для читателя Петров Иван Иванович, "
                                            "билет № 101, отдел «ОТК». Место в очереди: 1. Экземпляров: 2, выдано: 2."));
        QCOMPARE(answers[5], QString());
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(holds(), QVariantList{"ждёт|101|"});
    }

    // A card deleted asks first when its reader waits for books, and takes
    // his holds with it ("снята", the reader left); the copy kept for him
    // goes to the next in the queue. "Нет" keeps card and holds.
    void deletionCancelsTheHolds_data()
    {
        QTest::addColumn<Msg::Button>("answer");
        QTest::addColumn<bool>("refused");  // the holds cannot be changed
        QTest::newRow("Да") << Msg::Button::Yes << false;
        QTest::newRow("Нет") << Msg::Button::No << false;
        QTest::newRow("Да, а брони не снять") << Msg::Button::Yes << true;
    }
    void deletionCancelsTheHolds()
    {
        QFETCH(Msg::Button, answer);
        QFETCH(bool, refused);
        w->db.sql(QStringLiteral("update vidacha_knig31 set coctoianie = 'Сдана' where num = 0"));
        Holds::place(DM->ADOConnection1, 101, 21, Text::today());  // 21 on the shelf: kept for Петров
        Holds::place(DM->ADOConnection1, 100, 11, Text::today());  // 11 on the shelf: kept for Иванов
        Holds::place(DM->ADOConnection1, 100, 21, Text::today());  // Иванов waits for the stories
        w->db.sql(QStringLiteral("update vidacha_knig31 set coctoianie = 'Сдана' where num = 1"));
        if (refused && onServer()) {
            w->db.sql(QStringLiteral("create function holds_unchanged() returns trigger language plpgsql as "
                                     "$$begin raise exception 'брони не меняются'; end$$"));
            w->db.sql(QStringLiteral("create trigger holds_unchanged before update on broni "
                                     "for each row execute function holds_unchanged()"));
        } else if (refused) {
            w->db.sql(QStringLiteral("create trigger holds_unchanged before update on broni "
                                     "begin select raise(abort, 'брони не меняются'); end"));
        }
        QVERIFY(activate(Form10));
        moveTo(Form10->DBGrid1, 1);
        QCOMPARE(Form10->ADOQuery1->FieldByName("num_chit_b").toInt(), 101);
        boxes->answers = {answer, Msg::Button::Ok, Msg::Button::Ok};
        Form10->DBNavigator1->button(DBNavigator::Delete)->click();
        QCOMPARE(boxes->texts().first(),
                 QStringLiteral("У читателя Петров Иван Иванович (читательский билет № 101) есть бронь: при удалении "
                                "карточки она будет снята.\n\nУдалить карточку читателя?"));
        QCOMPARE(boxes->shown.first().defaultButton, std::optional(Msg::Button::No));
        if (refused) {
            // The card is deleted with its holds or not at all.
            QCOMPARE(boxes->texts().size(), 3);
            QVERIFY2(boxes->texts().last().contains(QStringLiteral("брони не меняются")), qPrintable(boxes->texts().last()));
        }
        if (answer == Msg::Button::No || refused) {
            QCOMPARE(w->count(), 2);
            QCOMPARE(holds(), (QVariantList{"отложена|101|21", "отложена|100|11", "ждёт|100|"}));
            return;
        }
        QCOMPARE(w->count(), 1);
        QCOMPARE(holds(), (QVariantList{"снята|101|21", "отложена|100|11", "отложена|100|21"}));
        QCOMPARE(w->db.sql(QStringLiteral("select prichina from broni where num_chit_b = 101")),
                 QVariantList{"читатель выбыл"});
        // Both kinds named: Иванов's card now, with two holds.
        boxes->clear();
        boxes->answers = {Msg::Button::No};
        w->db.sql(QStringLiteral("insert into vidacha_knig31 values(2,22,100,'01.02.2008','2008-02-11','Долг')"));
        moveTo(Form10->DBGrid1, 0);
        Form10->DBNavigator1->button(DBNavigator::Delete)->click();
        QVERIFY2(boxes->texts().first().endsWith(
                     QStringLiteral("\n\nУ него также есть брони (2): при удалении карточки они будут сняты.\n\n"
                                    "Удалить карточку читателя, у которого книги на руках?")),
                 qPrintable(boxes->texts().first()));
    }

    // The hold window needs a reader and a book chosen.
    void nothingChosenNothingHeld()
    {
        ModalRecorder modal([&](TFormBase* f) {
            if (f != Form32) return 0;
            typeText(Form32->Edit2, QStringLiteral("щ"));
            Form32->Button1->click();
            return 0;
        });
        QVERIFY(activate(Form20));
        Form20->Button9->click();
        QCOMPARE(boxes->texts(), QStringList{QStringLiteral("Выберите в списке книгу, которую ждёт читатель.")});
        Form20->Edit1->setFocus();
        typeText(Form20->Edit1, QStringLiteral("щ"));  // no reader's surname
        QCOMPARE(Form20->ADOQuery3->RecordCount(), 0);
        Form20->Button9->click();
        QCOMPARE(modal.shown.size(), 1);
        QCOMPARE(boxes->texts().value(1), QStringLiteral("Выберите в списке читателя, которому нужна бронь."));
        QCOMPARE(holds(), QVariantList{});
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    int failed = 0;
    {
        TestReadersWindow t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        TestReaderEditing t;
        failed += QTest::qExec(&t, argc, argv);
    }
    {
        TestHoldFromReaders t;
        failed += QTest::qExec(&t, argc, argv);
    }
    return failed;
}

#include "test_readers.moc"
