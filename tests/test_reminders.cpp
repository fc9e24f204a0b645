// Reminders to late readers, asked for from the Debtors window as the
// librarian asks: the PDF file is read back with pdftotext as a person reads
// the pages (which reader, which books on which page, what fits the sheet).
#include "BarWatch.h"
#include "Fixture.h"
#include "WindowClicks.h"

#include "controls/Choosers.h"
#include "controls/DBGrid.h"
#include "controls/Events.h"
#include "data/Text.h"
#include "reports/Napominaniia25.h"
#include "reports/Otchot223.h"
#include "reports/Reminders.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTest>
#include <QXmlStreamReader>

namespace {

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << program << args << p.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The text of each page, in the order it was drawn.
QStringList pages(const QString& pdf)
{
    QStringList out = run(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), pdf, QStringLiteral("-")}).split(u'\f');
    if (!out.isEmpty() && out.last().trimmed().isEmpty()) out.removeLast();
    return out;
}

// A text with its blanks and line breaks taken out: a title wrapped over
// lines of its cell reads as one.
QString joined(QString s)
{
    s.remove(QRegularExpression(QStringLiteral("\\s")));
    return s;
}

// Every word of the file that does not lie wholly on its page, as
// "page: word".
QStringList wordsOffThePage(const QString& pdf)
{
    QXmlStreamReader xml(run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}));
    QStringList off;
    double width = 0, height = 0;
    int page = 0;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const auto a = xml.attributes();
        if (xml.name() == QLatin1String("page")) {
            ++page;
            width = a.value(QLatin1String("width")).toDouble();
            height = a.value(QLatin1String("height")).toDouble();
        } else if (xml.name() == QLatin1String("word")) {
            const double x0 = a.value(QLatin1String("xMin")).toDouble(), x1 = a.value(QLatin1String("xMax")).toDouble();
            const double y0 = a.value(QLatin1String("yMin")).toDouble(), y1 = a.value(QLatin1String("yMax")).toDouble();
            const QString word = xml.readElementText();
            if (x0 < 0 || y0 < 0 || x1 > width || y1 > height) off << QStringLiteral("%1: %2").arg(page).arg(word);
        }
    }
    return off;
}

struct Library : StartedForms {
    void book(int inv, const QString& author, const QString& title) const
    {
        db.sql(QStringLiteral("insert into inventarnaia_kniga1 values(?,1,'2005-01-01',?,?,'Иван','Ильич',?,1999,250,0)"),
               {inv, inv, author, title});
    }
    void reader(int ticket, const QString& surname, const QString& name, const QString& patronymic,
                const QString& department) const
    {
        db.sql(QStringLiteral("insert into formuliar_chitatelia2 values(?,?,?,?,?,?,'Орёл','Ленина',1,2,"
                              "4501,123456,'ОВД')"),
               {ticket, ticket, surname, name, patronymic, department});
    }
    void loan(int num, int inv, int ticket, const QString& issued, const QString& due,
              const QString& state = QStringLiteral("Долг")) const
    {
        db.sql(QStringLiteral("insert into vidacha_knig31 values(?,?,?,?,?,?)"), {num, inv, ticket, issued, due, state});
    }
};

const QDate Today(2008, 1, 10);

} // namespace

class TestReminders : public QObject {
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<Library> lib;
    std::unique_ptr<BoxRecorder> boxes;
    QString chosenPath;            // what the file chooser answers
    QStringList suggested;         // what it was offered

    QString documents() const { return home->filePath(QStringLiteral("Documents")); }

    // Presses "Напоминания" in the Debtors window with the given row chosen,
    // and runs whileShown in the reminders window.
    void remind(int row, const std::function<void()>& whileShown)
    {
        QVERIFY(activate(Form23));
        if (row >= 0) moveTo(Form23->DBGrid1, row);
        ModalRecorder modal([&](TFormBase* f) {
            if (f == Form25) whileShown();
            return 0;
        });
        Form23->Button2->click();
        QCOMPARE(modal.shown, QList<TFormBase*>{Form25});
    }

    // Saves the reminders for everyone (item 0) or the chosen row's reader
    // (item 1) and returns the file's pages.
    QStringList saved(int row, int item)
    {
        chosenPath = home->filePath(QStringLiteral("напоминания.pdf"));
        remind(row, [&] {
            Form25->RadioGroup1->setItemIndex(item);
            Form25->Button2->click();
        });
        return pages(chosenPath);
    }

private Q_SLOTS:
    void init()
    {
        home = std::make_unique<QTemporaryDir>();
        qputenv("HOME", home->path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home->filePath(QStringLiteral("config")).toLocal8Bit());
        QDir().mkpath(documents());
        lib = std::make_unique<Library>();
        boxes = std::make_unique<BoxRecorder>();
        Text::setToday(Today);
        suggested.clear();
        chosenPath.clear();
        FileChooser::setResponder([this](const QString&, const QString& offered) {
            suggested << offered;
            return chosenPath;
        });

        lib->reader(7, QStringLiteral("Сидорова"), QStringLiteral("Анна"), QStringLiteral("Петровна"), QStringLiteral("Цех 3"));
        lib->reader(8, QStringLiteral("Козлов"), QStringLiteral("Пётр"), QStringLiteral("Петрович"), QStringLiteral("Цех 1"));
        lib->reader(9, QStringLiteral("Орлова"), QStringLiteral("Вера"), QStringLiteral("Ивановна"), QStringLiteral("Цех 2"));
        lib->book(501, QStringLiteral("Беляев"), QStringLiteral("Сопротивление материалов"));
        lib->book(502, QStringLiteral("Тимошенко"), QStringLiteral("Детали машин"));
        lib->book(503, QStringLiteral("Артоболевский"), QStringLiteral("Теория механизмов"));
        lib->book(504, QStringLiteral("Дальский"), QStringLiteral("Технология конструкционных материалов"));
        lib->book(505, QStringLiteral("Башта"), QStringLiteral("Гидравлика"));
        lib->loan(0, 501, 7, QStringLiteral("20.12.2007"), QStringLiteral("2007-12-30"));  // 11 days late
        lib->loan(1, 502, 7, QStringLiteral("30.12.2007"), QStringLiteral("2008-01-09"));  // 1 day late
        lib->loan(2, 503, 7, QStringLiteral("31.12.2007"), QStringLiteral("2008-01-10"));  // due today
        lib->loan(3, 504, 8, QStringLiteral("15.12.2007"), QStringLiteral("2007-12-25"));  // 16 days late
        lib->loan(4, 505, 9, QStringLiteral("05.01.2008"), QStringLiteral("2008-01-15"));  // not yet due
        lib->loan(5, 505, 99, QStringLiteral("21.11.2007"), QStringLiteral("2007-12-01"));  // no such card
        lib->loan(6, 503, 8, QStringLiteral("21.11.2007"), QStringLiteral("2007-12-01"), QStringLiteral("Сдана"));
    }
    void cleanup()
    {
        FileChooser::setResponder({});
        Text::setToday(QDate());
        boxes.reset();
        lib.reset();
        home.reset();
    }

    // Every late reader with a card gets a page of his own, in the order of
    // departments: his name, department and card number, the library and
    // the day, each of his late books with its days and none of another
    // reader's, and the request to bring them back. The window says how many
    // books are late and that a card number without a card gets nothing.
    void everyLateReaderOnAPageOfHisOwn()
    {
        QString summary;
        chosenPath = home->filePath(QStringLiteral("напоминания.pdf"));
        remind(0, [&] {
            summary = Form25->Label1->text();
            QCOMPARE(Form25->RadioGroup1->ItemIndex(), 0);
            Form25->Button2->click();
            QVERIFY(Form25->Label3->text().contains(QDir::toNativeSeparators(chosenPath)));
        });
        QCOMPARE(boxes->texts(), QStringList());
        QCOMPARE(summary, QStringLiteral("На 10.01.2008 просрочены 3 книги у 2 читателей. Без карточки читателя: "
                                         "1 книга (им напоминания не печатаются)."));
        QCOMPARE(suggested, QStringList{QDir(documents()).filePath(QStringLiteral("Напоминания 2008-01-10.pdf"))});

        const QStringList text = pages(chosenPath);
        QCOMPARE(text.size(), 2);
        const QString kozlov = joined(text[0]), sidorova = joined(text[1]);
        for (const QString& page : {kozlov, sidorova}) {
            for (const QString& common : {QStringLiteral("Библиотека механического завода"), QStringLiteral("10.01.2008"),
                                          QStringLiteral("Напоминание о возврате книг"),
                                          QStringLiteral("Просим Вас вернуть эти книги в библиотеку"),
                                          QStringLiteral("Просрочено, дн.")})
                QVERIFY2(page.contains(joined(common)), qPrintable(common));
        }
        QVERIFY(kozlov.contains(joined(QStringLiteral("Читатель: Козлов Пётр Петрович"))));
        QVERIFY(kozlov.contains(joined(QStringLiteral("Цех (отдел): Цех 1"))));
        QVERIFY(kozlov.contains(joined(QStringLiteral("Читательский билет № 8"))));
        QVERIFY(kozlov.contains(joined(QStringLiteral("504 Дальский И. И. Технология конструкционных материалов "
                                                      "15.12.2007 25.12.2007 16"))));
        QVERIFY(sidorova.contains(joined(QStringLiteral("Читатель: Сидорова Анна Петровна"))));
        QVERIFY(sidorova.contains(joined(QStringLiteral("Цех (отдел): Цех 3"))));
        QVERIFY(sidorova.contains(joined(QStringLiteral("Читательский билет № 7"))));
        QVERIFY(sidorova.contains(joined(QStringLiteral("501 Беляев И. И. Сопротивление материалов 20.12.2007 30.12.2007 11"))));
        QVERIFY(sidorova.contains(joined(QStringLiteral("502 Тимошенко И. И. Детали машин 30.12.2007 09.01.2008 1"))));
        // Due today, not yet due, returned, and another reader's: not on the page.
        for (const QString& title : {QStringLiteral("Теория механизмов"), QStringLiteral("Гидравлика")})
            for (const QString& page : {kozlov, sidorova}) QVERIFY(!page.contains(joined(title)));
        QVERIFY(!kozlov.contains(QStringLiteral("Сидорова")) && !kozlov.contains(joined(QStringLiteral("Детали машин"))));
        QVERIFY(!sidorova.contains(QStringLiteral("Козлов")) && !sidorova.contains(QStringLiteral("Технология")));

        const QString info = run(QStringLiteral("pdfinfo"), {chosenPath});
        QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+595(\\.\\d+)? x 84[12](\\.\\d+)? pts \\(A4\\)"))),
                 qPrintable(info));
        QCOMPARE(wordsOffThePage(chosenPath), QStringList());
        QCOMPARE(QDir(home->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("напоминания.pdf")});
    }

    // Only the reader of the row chosen in the list: his late books, whichever
    // of his rows is chosen; a row whose reader has nothing late (or no card)
    // cannot be chosen and says so.
    void onlyTheChosenRowsReader_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("reader");  // empty: the choice is not offered
        QTest::addColumn<QString>("says");
        QTest::newRow("a late book of his") << 0 << QStringLiteral("Сидорова") << QStringLiteral("Сидорова Анна Петровна, Цех 3, читательский билет № 7: 2 книги");
        QTest::newRow("his book due today") << 2 << QStringLiteral("Сидорова") << QStringLiteral("Сидорова Анна Петровна, Цех 3, читательский билет № 7: 2 книги");
        QTest::newRow("another reader") << 3 << QStringLiteral("Козлов") << QStringLiteral("Козлов Пётр Петрович, Цех 1, читательский билет № 8: 1 книга");
        QTest::newRow("nothing late") << 4 << QString() << QStringLiteral("У читателя выбранной строки (билет № 9) просроченных книг нет.");
        QTest::newRow("no card") << 5 << QString() << QStringLiteral("У читателя выбранной строки (билет № 99) просроченных книг нет.");
    }
    void onlyTheChosenRowsReader()
    {
        QFETCH(int, row);
        QFETCH(QString, reader);
        QFETCH(QString, says);
        bool offered = false;
        QString label;
        remind(row, [&] {
            offered = Form25->RadioGroup1->findChild<QRadioButton*>(QStringLiteral("item1"))->isEnabled();
            label = Form25->Label2->text();
        });
        QCOMPARE(offered, !reader.isEmpty());
        QCOMPARE(label, says);
        if (reader.isEmpty()) return;
        const QStringList text = saved(row, 1);
        QCOMPARE(text.size(), 1);
        QVERIFY(text[0].contains(reader));
        QVERIFY(!text[0].contains(reader == QStringLiteral("Козлов") ? QStringLiteral("Сидорова") : QStringLiteral("Козлов")));
    }

    // A reader with a long list of long titles: every title whole, wrapped in
    // its cell, nothing off the sheet; the list goes on over further pages,
    // each naming him at its foot with its number, and the next reader
    // starts on a page of his own.
    void longListGoesOnOverPagesThatFit()
    {
        lib->reader(10, QStringLiteral("Длинноименная-Переславская"), QStringLiteral("Евпраксия"),
                    QStringLiteral("Петровна"), QStringLiteral("Отдел главного конструктора по механосборочному производству"));
        QStringList titles;
        for (int i = 0; i < 40; ++i) {
            const QString title = i == 0 ? QString(150, u'Ж')  // one word longer than its cell
                                         : QStringLiteral("Справочник конструктора-машиностроителя по расчёту и "
                                                          "проектированию зубчатых передач, том %1, издание "
                                                          "дополненное и переработанное")
                                               .arg(i);
            titles << title;
            lib->book(600 + i, QStringLiteral("Анурьев-Решетов"), title);
            lib->loan(100 + i, 600 + i, 10, QStringLiteral("01.12.2007"), QStringLiteral("2007-12-11"));
        }
        const QStringList text = saved(-1, 0);
        QVERIFY(text.size() > 3);
        QStringList own;
        int first = -1;
        for (int p = 0; p < text.size(); ++p) {
            if (!text[p].contains(QStringLiteral("Евпраксия"))) continue;
            if (first < 0) first = p;
            own << text[p];
        }
        QVERIFY(own.size() >= 2);
        for (int k = 0; k < own.size(); ++k) {
            QVERIFY2(joined(own[k]).contains(joined(QStringLiteral("Длинноименная-Переславская Евпраксия Петровна, "
                                                                    "читательский билет № 10 — лист %1 из %2")
                                                         .arg(k + 1)
                                                         .arg(own.size()))),
                     qPrintable(own[k]));
            QVERIFY(!own[k].contains(QStringLiteral("Козлов")) && !own[k].contains(QStringLiteral("Сидорова")));
            QCOMPARE(first + k, text.indexOf(own[k]));  // his pages follow one another
        }
        const QString all = joined(own.join(QString()));
        for (const QString& t : titles) QVERIFY2(all.contains(joined(t)), qPrintable(t.left(40)));
        QCOMPARE(text.size(), own.size() + 2);
        QCOMPARE(wordsOffThePage(chosenPath), QStringList());
    }

    // Reminders for many readers are made under a bar that moves while the
    // desk answers; the Reminders window cannot be clicked meanwhile.
    // "Отмена" stops them before their end: no file, not even a temporary
    // one, no message, and the window works on as before.
    void cancelledRemindersLeaveNoFile()
    {
        lib->db.sql(QStringLiteral(
            "insert into formuliar_chitatelia2 select n, n, 'Читатель' || n, 'Анна', 'Петровна', 'Цех 5', 'Орёл', "
            "'Ленина', 1, 2, 4501, 123456, 'ОВД' from (with recursive t(n) as (select 1000 union all select n + 1 "
            "from t where n < 3999) select n from t)"));
        lib->db.sql(QStringLiteral(
            "insert into vidacha_knig31 select 1000 + n, 501 + n % 5, 1000 + n / 5, '20.12.2007', '2007-12-30', "
            "'Долг' from (with recursive t(n) as (select 0 union all select n + 1 from t where n < 14999) select n "
            "from t)"));
        chosenPath = home->filePath(QStringLiteral("напоминания.pdf"));
        int chooserAsked = 0;
        FileChooser::setResponder([&](const QString&, const QString&) {
            ++chooserAsked;
            return chosenPath;
        });
        BarWatch watch(BarWatch::Cancel::OnceMoved, [](QProgressDialog*) { windowClick(Form25->Button2); });
        QString after;
        bool buttonsWork = false;
        remind(0, [&] {
            Form25->Button2->click();
            after = Form25->Label3->text();
            buttonsWork = Form25->Button1->isEnabled() && Form25->Button2->isEnabled();
        });
        QVERIFY(watch.shown);
        QVERIFY(watch.modal);
        QCOMPARE(watch.caption, QStringLiteral("Сохранение напоминаний"));
        // Every late reader with a card: the 3,000 and the two of the fixture
        // (thousands apart by a space that does not break).
        QVERIFY2(QRegularExpression(QStringLiteral("^Напоминания о возврате книг\n[0-9\\x{00a0}]+ из 3\\x{00a0}002 читателей$"))
                     .match(watch.label)
                     .hasMatch(),
                 qPrintable(watch.label));
        QVERIFY(watch.cancelled);
        QVERIFY2(watch.moved && watch.lastValue < watch.maximum,
                 qPrintable(QStringLiteral("%1 of %2").arg(watch.lastValue).arg(watch.maximum)));
        QCOMPARE(chooserAsked, 1);  // the click on the window under the bar did nothing
        QCOMPARE(after, QStringLiteral("Сохранение напоминаний отменено: файл «%1» не записан.")
                            .arg(QDir::toNativeSeparators(chosenPath)));
        QCOMPARE(boxes->texts(), QStringList());
        QVERIFY(buttonsWork);
        QTRY_COMPARE(QDir(home->path()).entryList(QDir::Files | QDir::Hidden), QStringList());

        // The window works on: the chosen row's reader alone is saved at once.
        const QStringList text = saved(0, 1);
        QCOMPARE(text.size(), 1);
        QVERIFY(text[0].contains(QStringLiteral("Сидорова")));
    }

    // "Сохранить в PDF" given up in the file dialog writes nothing.
    void cancelledChooserWritesNothing()
    {
        remind(0, [&] { Form25->Button2->click(); });  // chosenPath is empty: cancelled
        QCOMPARE(suggested.size(), 1);
        QCOMPARE(QDir(documents()).entryList(QDir::Files | QDir::Hidden), QStringList());
        QCOMPARE(boxes->texts(), QStringList());
    }

    // A file that cannot be written: the error box names it; a file of that
    // name already there stays as it was.
    void unwritableFile()
    {
        chosenPath = home->filePath(QStringLiteral("нет такой папки/напоминания.pdf"));
        QString after;
        remind(0, [&] {
            Form25->Button2->click();
            after = Form25->Label3->text();
        });
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown[0].icon, Msg::Icon::Error);
        QVERIFY2(boxes->shown[0].text.contains(QStringLiteral("Не удалось записать файл")), qPrintable(boxes->shown[0].text));
        QVERIFY(boxes->shown[0].text.contains(QStringLiteral("нет такой папки")));
        QCOMPARE(after, QString());
    }

    // "Печать" with no default printer says so in the error box, as the
    // daily report's printing does.
    void noDefaultPrinter()
    {
        if (!QPrinterInfo::defaultPrinter().isNull()) QSKIP("this machine has a default printer");
        remind(0, [&] { Form25->Button1->click(); });
        QCOMPARE(boxes->shown.size(), 1);
        QCOMPARE(boxes->shown[0].icon, Msg::Icon::Error);
        QVERIFY(boxes->shown[0].text.contains(QStringLiteral("принтер по умолчанию")));
    }

    // Nothing late: the window says so and offers nothing to print.
    void nobodyLate()
    {
        Text::setToday(QDate(2007, 11, 1));
        bool print = true, save = true;
        QString summary;
        remind(0, [&] {
            summary = Form25->Label1->text();
            print = Form25->Button1->isEnabled();
            save = Form25->Button2->isEnabled();
        });
        QCOMPARE(summary, QStringLiteral("На 01.11.2007 просроченных книг у читателей нет."));
        QVERIFY(!print && !save);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestReminders t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_reminders.moc"
