// The services the windows are built on: where a window stands when shown,
// clicks on date pickers, hints and clicks on a bare surface, the prefix
// search binding and message boxes as they appear on screen.
#include "Fixture.h"

#include "controls/Choosers.h"
#include "controls/Events.h"
#include "controls/Form.h"
#include "controls/Messages.h"
#include "controls/PrefixSearch.h"
#include "data/Query.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace {

// A window with a label, a button with a hint of its own and a panel holding
// a label, the rest of it bare.
struct SurfaceWindow : TFormBase {
    SurfaceWindow() : TFormBase(QStringLiteral("Окно"), 300, 200)
    {
        label = named(new QLabel(QStringLiteral("Подпись"), this), "Label1", {10, 10, 100, 20});
        button = named(new QPushButton(QStringLiteral("Кнопка"), this), "Button1", {10, 40, 100, 25});
        panel = named(new QWidget(this), "Panel1", {0, 150, 300, 50});
        panelLabel = named(new QLabel(QStringLiteral("На панели"), panel), "Label2", {10, 10, 100, 20});
    }
    QLabel* label;
    QPushButton* button;
    QWidget* panel;
    QLabel* panelLabel;
};

} // namespace

class ServicesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each showing places the window again: centred by default, or in the
    // top left corner of the available area.
    void placementIsAppliedAtEachShowing()
    {
        TFormBase f(QStringLiteral("Окно"), 200, 100);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(activate(&f));
        QVERIFY((f.frameGeometry().center() - area.center()).manhattanLength() <= 8);

        f.setPlacement(TFormBase::Placement::TopLeft);
        f.hide();
        QVERIFY(activate(&f));
        QCOMPARE(f.frameGeometry().topLeft(), area.topLeft());
        f.move(area.topLeft() + QPoint(150, 120));
        f.hide();
        QVERIFY(activate(&f));
        QCOMPARE(f.frameGeometry().topLeft(), area.topLeft());
    }

    // A click anywhere on a date picker, on its text or on its arrow, runs
    // the handler once; another button does not.
    void dateClickRunsOncePerClick()
    {
        TFormBase f(QStringLiteral("Окно"), 200, 100);
        auto* picker = named(new DateTimePicker(&f), "DateTimePicker1", {10, 10, 121, 21});
        int clicks = 0;
        Events::onClick(picker, [&] { ++clicks; });
        QVERIFY(activate(&f));

        QTest::mouseClick(picker->findChild<QLineEdit*>(), Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicks, 1);
        QTest::mouseClick(picker, Qt::LeftButton, {}, QPoint(picker->width() - 6, picker->height() / 2));
        QCOMPARE(clicks, 2);
        if (QWidget* calendar = QApplication::activePopupWidget()) calendar->close();
        QTest::mouseClick(picker, Qt::RightButton, {}, QPoint(5, 5));
        QCOMPARE(clicks, 2);
    }

    // The surface's hint is written over the bare window only; its children
    // keep their own hints or none, whatever Qt passes up to the surface.
    void surfaceHintOnlyOverTheBareSurface()
    {
        SurfaceWindow f;
        surfaceHint(&f, QStringLiteral("Поверхность"));
        hint(f.button, QStringLiteral("Кнопка "));
        QVERIFY(activate(&f));

        StatusHint::show(QStringLiteral("-"));
        for (QWidget* child : {static_cast<QWidget*>(f.label), f.panel, static_cast<QWidget*>(f.panelLabel)}) {
            QTest::mouseMove(child, QPoint(5, 5));
            QCOMPARE(StatusHint::current(), QStringLiteral("-"));
        }
        QTest::mouseMove(f.button, QPoint(5, 5));
        QCOMPARE(StatusHint::current(), QStringLiteral("Кнопка "));
        QTest::mouseMove(&f, QPoint(200, 100));
        QCOMPARE(StatusHint::current(), QStringLiteral("Поверхность"));
    }

    void surfaceClickOnlyOnTheBareSurface()
    {
        SurfaceWindow f;
        int clicks = 0;
        Events::onSurfaceClick(&f, [&] { ++clicks; });
        QVERIFY(activate(&f));
        for (QWidget* child : {static_cast<QWidget*>(f.label), f.panel, static_cast<QWidget*>(f.panelLabel)})
            QTest::mouseClick(child, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(clicks, 0);
        QTest::mouseClick(&f, Qt::LeftButton, {}, QPoint(200, 100));
        QCOMPARE(clicks, 1);
    }

    // The binding searches the chosen item's column; with no item chosen, or
    // an item that is no prefix search, the query keeps its statement and rows.
    void prefixSearchFollowsTheCriterion_data()
    {
        QTest::addColumn<int>("item");  // -2: a binding without criteria, on fam_avtor
        QTest::addColumn<bool>("searched");
        QTest::addColumn<QVariantList>("rows");  // inv_nomer
        QTest::newRow("no item chosen") << -1 << false << QVariantList{1, 2, 3};
        QTest::newRow("surname") << 0 << true << QVariantList{1, 3};
        QTest::newRow("item with no column") << 1 << false << QVariantList{1, 2, 3};
        QTest::newRow("title") << 2 << true << QVariantList{2};
        QTest::newRow("item beyond the columns") << 3 << false << QVariantList{1, 2, 3};
        QTest::newRow("one column, no criteria") << -2 << true << QVariantList{1, 3};
    }
    void prefixSearchFollowsTheCriterion()
    {
        QFETCH(int, item);
        QFETCH(bool, searched);
        QFETCH(QVariantList, rows);
        TempDatabase db;
        for (const auto& [inv, surname, title] : {std::tuple{1, "Пушкин", "Стихи"}, std::tuple{2, "Лермонтов", "Пушкин"},
                                                 std::tuple{3, "пушкарёв", "Проза"}})
            db.sql(QStringLiteral("insert into inventarnaia_kniga1 values(0,0,'2008-03-05',?,?,'','',?,2000,1,0)"),
                   {inv, QString::fromUtf8(surname), QString::fromUtf8(title)});
        Query query(DM->ADOConnection1);
        const QStringList all = {QStringLiteral("select * from inventarnaia_kniga1"), QStringLiteral("where 1=1")};
        query.SetSQL(all);
        query.Open();
        QLineEdit box;
        RadioGroup criteria(QStringLiteral("Критерии"), {"1", "2", "3", "4"}, 4);
        criteria.setItemIndex(item);
        PrefixSearch search(&box, item == -2 ? nullptr : &criteria,
                            item == -2 ? QStringList{"fam_avtor"} : QStringList{"fam_avtor", "", "nazvanie"}, &query,
                            QStringLiteral("inventarnaia_kniga1"));
        box.setText(QStringLiteral(" пушк"));
        QCOMPARE(search.run(), searched);
        QCOMPARE(fieldValues(&query, "inv_nomer"), rows);
        if (!searched) QCOMPARE(query.SQL(), all);
    }

    // On screen a carriage return breaks the line, and a typed text is shown
    // as typed, never as markup; the text the program gave is unchanged.
    void messageBoxShowsLinesAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("lines");
        QTest::newRow("carriage return") << "Ошибка\rввода12" << "Ошибка\nввода12" << 2;
        QTest::newRow("carriage return, line feed") << "Ошибка\r\nввода" << "Ошибка\nввода" << 2;
        QTest::newRow("markup typed") << "Ошибка\rввода<b>1</b>" << "Ошибка\nввода<b>1</b>" << 2;
        QTest::newRow("one line") << "Номер уже существует!" << "Номер уже существует!" << 1;
    }
    void messageBoxShowsLinesAsWritten()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QFETCH(int, lines);
        QString seen;
        int seenLines = 0;
        Qt::TextFormat format = Qt::AutoText;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            poll.stop();
            seen = box->text();
            format = box->textFormat();
            auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
            seenLines = label->sizeHint().height() / label->fontMetrics().lineSpacing();
            box->accept();
        });
        poll.start(20);
        Msg::plain(text);
        QCOMPARE(seen, shown);
        QCOMPARE(format, Qt::PlainText);
        QCOMPARE(seenLines, lines);
    }
};

QTEST_MAIN(ServicesTest)
#include "test_services.moc"
