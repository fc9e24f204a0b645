// The library's statistics for a period: every figure counted on a small
// library with known answers (a period across the new year ending on a leap
// day, issue dates that text order would misplace, more than fifteen
// departments, ties among the most borrowed, wrongly shaped issue dates,
// returns late and on time from the events, holds placed and taken at the
// bounds of the period), the Statistics window with its
// charts, its workbook read back with openpyxl and its PDF with pdftotext.
#include "BarWatch.h"
#include "Fixture.h"
#include "controls/Choosers.h"
#include "data/Server.h"
#include "data/Statistics.h"
#include "data/Text.h"
#include "export/SpreadsheetExport.h"
#include "reports/Statistika29.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

const QDate From(2023, 12, 15), To(2024, 2, 29);
const QStringList Days{"15.12.2023", "31.12.2023", "01.01.2024", "29.02.2024"};

// Loans of readers 1..17 ("Цех 01".."Цех 17", 19 down to 3 loans), reader
// 18 ("Аналитики", 5) and card number 999 that no card has (1): 193 loans
// in the period, loan i on day Days[i % 4] and book 101 + i % 22. Loans 0..3
// are returned: 0 late, 1 on its due day, 2 on time then undone and
// returned late, 3 before events were kept. Reader 20 borrowed only outside
// the period or on dates that are no dates; reader 21 never.
void fill(const TempDatabase& db)
{
    const auto book = [&](int inv, const QVariant& year, const QVariant& price) {
        db.sql(QStringLiteral("insert into inventarnaia_kniga1 values(?,?,?,?,?,?,?,?,?,?,0)"),
               {inv, inv, QStringLiteral("2020-01-01"), inv, QStringLiteral("Автор%1").arg(inv), QStringLiteral("Иван"),
                QStringLiteral("Петрович"), QStringLiteral("Книга %1").arg(inv), year, price});
    };
    for (int inv = 101; inv <= 110; ++inv) book(inv, 1999, 100);
    for (int inv = 111; inv <= 120; ++inv) book(inv, 2000, 50);
    book(121, 2009, 7);
    book(122, QVariant(), QVariant());
    book(200, 1899, 1);

    const auto reader = [&](int ticket, const QString& department) {
        db.sql(QStringLiteral("insert into formuliar_chitatelia2 values(?,?,?,'Пётр','Петрович',?,'Орёл','Ленина',1,2,3,4,'ОВД')"),
               {ticket, ticket, QStringLiteral("Читатель%1").arg(ticket), department});
    };
    for (int k = 1; k <= 17; ++k) reader(k, QStringLiteral("Цех %1").arg(k, 2, 10, QLatin1Char('0')));
    reader(18, QStringLiteral("Аналитики"));
    reader(20, QStringLiteral("Цех 01"));
    reader(21, QString());

    const auto loan = [&](int num, int inv, int ticket, const QString& issued, const QString& state) {
        const QDate d = QDate::fromString(issued, QStringLiteral("dd.MM.yyyy"));
        db.sql(QStringLiteral("insert into vidacha_knig31 values(?,?,?,?,?,?)"),
               {num, inv, ticket, issued, d.isValid() ? d.addDays(10).toString(Qt::ISODate) : QStringLiteral("2024-01-01"),
                state});
    };
    int i = 0;
    const auto loans = [&](int ticket, int count) {
        for (int j = 0; j < count; ++j, ++i)
            loan(i, 101 + i % 22, ticket, Days[i % 4], i < 4 ? QStringLiteral("Сдана") : QStringLiteral("Долг"));
    };
    for (int k = 1; k <= 17; ++k) loans(k, 20 - k);
    loans(18, 5);
    loans(999, 1);
    // Outside the period: the day before and after it, a year before, a day
    // that text order puts inside; and five that are no dates.
    int n = 1000;
    for (const char* day : {"14.12.2023", "01.03.2024", "15.12.2022", "10.01.2023", "2024-01-15", "31.02.2024", "",
                            "1.1.2024", "29.02.2023"})
        loan(n++, 200, 20, QString::fromUtf8(day), QStringLiteral("Сдана"));

    const auto event = [&](int num, int inv, int ticket, const QString& word, const QString& when) {
        db.sql(QStringLiteral("insert into sobytiia_vidachi values(?,?,?,?,?,'2024-01-01')"), {num, inv, ticket, word, when});
    };
    event(0, 101, 1, QStringLiteral("возврат"), QStringLiteral("2023-12-26 10:00:00"));  // due 25.12
    event(1, 102, 1, QStringLiteral("возврат"), QStringLiteral("2024-01-10 18:00:00"));  // due 10.01
    event(2, 103, 1, QStringLiteral("возврат"), QStringLiteral("2024-01-05 09:00:00"));  // due 11.01
    event(2, 103, 1, QStringLiteral("отмена возврата"), QStringLiteral("2024-01-06 09:00:00"));
    event(2, 103, 1, QStringLiteral("возврат"), QStringLiteral("2024-01-20 09:00:00"));
    event(3, 999, 1, QStringLiteral("возврат"), QStringLiteral("2024-03-20 09:00:00"));  // another loan's number
    event(1000, 200, 20, QStringLiteral("возврат"), QStringLiteral("2024-02-20 09:00:00"));  // outside the period

    // Holds: placed (time placed) and taken (state "выдана", by its last
    // change) at the bounds of the period. In it: placed 2..6, taken 1 and 3.
    const auto hold = [&](int num, const QString& state, const QString& placed, const QString& changed) {
        db.sql(QStringLiteral("insert into broni (num, num_chit_b, fam_avtor, imia_avtor, otch_avtor, nazvanie, kluch, "
                              "ochered, sostoianie, inv_num, vremia, izmeneno) values (?, 1, 'Автор101', 'Иван', "
                              "'Петрович', 'Книга 101', 'автор101|иван|петрович|книга 101', ?, ?, 101, ?, ?)"),
               {num, num, state, placed, changed});
    };
    hold(1, QStringLiteral("выдана"), QStringLiteral("2023-12-14 23:59:59"), QStringLiteral("2023-12-15 10:00:00"));
    hold(2, QStringLiteral("ждёт"), QStringLiteral("2023-12-15 00:00:00"), QStringLiteral("2023-12-15 00:00:00"));
    hold(3, QStringLiteral("выдана"), QStringLiteral("2024-01-10 12:00:00"), QStringLiteral("2024-02-29 23:59:59"));
    hold(4, QStringLiteral("выдана"), QStringLiteral("2024-02-29 12:00:00"), QStringLiteral("2024-03-01 00:00:00"));
    hold(5, QStringLiteral("снята"), QStringLiteral("2024-02-01 12:00:00"), QStringLiteral("2024-02-02 12:00:00"));
    hold(6, QStringLiteral("истекла"), QStringLiteral("2024-01-05 12:00:00"), QStringLiteral("2024-01-20 12:00:00"));
    hold(7, QStringLiteral("отложена"), QStringLiteral("2024-03-01 08:00:00"), QStringLiteral("2024-03-01 08:00:00"));
}

QStringList labels(const QList<Statistics::Count>& counts)
{
    QStringList out;
    for (const auto& c : counts) out << QStringLiteral("%1=%2").arg(c.label).arg(c.count);
    return out;
}

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        qWarning() << program << p.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Every sheet of a workbook: its cells with a value (whole numbers without
// a point) and its charts with their kind and the ranges of their series.
const char* ReadBack = R"(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
out = {}
for ws in wb.worksheets:
    cells = {}
    for row in ws.iter_rows():
        for c in row:
            if c.value is not None:
                v = c.value
                cells[c.coordinate] = str(int(v)) if isinstance(v, float) and v.is_integer() else str(v)
    charts = []
    for ch in ws._charts:
        s = ch.series[0]
        charts.append({"kind": ch.tagname, "values": s.val.numRef.f, "categories": s.cat.strRef.f if s.cat.strRef else s.cat.numRef.f})
    out[ws.title] = {"cells": cells, "charts": charts}
print(json.dumps({"sheets": wb.sheetnames, "book": out}))
)";

} // namespace

class TestStatistics : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Text::setToday(QDate(2024, 3, 1)); }

    void issueDates_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QDate>("read");
        QTest::newRow("a plain day") << "05.03.2008" << QDate(2008, 3, 5);
        QTest::newRow("a leap day") << "29.02.2024" << QDate(2024, 2, 29);
        QTest::newRow("blanks about it") << " 31.12.2023 " << QDate(2023, 12, 31);
        QTest::newRow("no leap day that year") << "29.02.2023" << QDate();
        QTest::newRow("a day the month lacks") << "31.04.2024" << QDate();
        QTest::newRow("the month thirteen") << "01.13.2024" << QDate();
        QTest::newRow("ISO order") << "2024-01-15" << QDate();
        QTest::newRow("no leading zeros") << "1.1.2024" << QDate();
        QTest::newRow("a two-digit year") << "01.01.24" << QDate();
        QTest::newRow("letters") << "0a.01.2024" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void issueDates()
    {
        QFETCH(QString, stored);
        QFETCH(QDate, read);
        QCOMPARE(Statistics::issueDate(stored).value_or(QDate()), read);
    }

    // The day of a due date or of an event, as the database keeps dates:
    // exactly yyyy-MM-dd and a day the calendar has.
    void storedDays_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QDate>("read");
        QTest::newRow("a plain day") << "2008-03-05" << QDate(2008, 3, 5);
        QTest::newRow("a leap day") << "2024-02-29" << QDate(2024, 2, 29);
        QTest::newRow("no leap day that year") << "2023-02-29" << QDate();
        QTest::newRow("no leap day in a century") << "1900-02-29" << QDate();
        QTest::newRow("a leap day in the fourth century") << "2000-02-29" << QDate(2000, 2, 29);
        QTest::newRow("the month thirteen") << "2024-13-01" << QDate();
        QTest::newRow("the month nought") << "2024-00-10" << QDate();
        QTest::newRow("the day thirty-two") << "2024-01-32" << QDate();
        QTest::newRow("the day nought") << "2024-01-00" << QDate();
        QTest::newRow("a day the month lacks") << "2024-04-31" << QDate();
        QTest::newRow("the year nought") << "0000-01-01" << QDate();
        QTest::newRow("letters for the year") << "abcd-01-05" << QDate();
        QTest::newRow("no leading zeros") << "2024-1-05" << QDate();
        QTest::newRow("slashes") << "2024/01/05" << QDate();
        QTest::newRow("a blank after it") << "2024-01-05 " << QDate();
        QTest::newRow("the short date") << "05.01.2024" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void storedDays()
    {
        QFETCH(QString, stored);
        QFETCH(QDate, read);
        QCOMPARE(Text::isoDate(stored), read);
    }

    // A loan counts by its last event, in the order the events were written
    // (which the index of the returns does not keep within a second), and by
    // its day of return only where the event's time is a real day. On the
    // server the events are asked by loan number where the period's returns
    // are a small share of the table (other loans lent in another year), or
    // read in one pass; written each in a transaction of its own or all in one.
    void returnsCountByTheLastEventWritten_data()
    {
        QTest::addColumn<QStringList>("events");  // word and time, written in this order
        QTest::addColumn<bool>("oneTransaction");
        // The last event written into the place of an event deleted (and the
        // table vacuumed) before it: on the server, before the others.
        QTest::addColumn<bool>("reusedPlace");
        QTest::addColumn<int>("lent");   // loans of another year, still lent
        QTest::addColumn<int>("known");  // 1: the loan's day of return is known
        QTest::addColumn<int>("late");

        const QString second = QStringLiteral("2024-01-25 10:00:00");  // due 20.01: late
        const QStringList again{"возврат|" + second, "отмена возврата|" + second, "возврат|" + second};
        const QStringList undoneFirst{"отмена возврата|" + second, "возврат|" + second};
        const QStringList undoneLast{"возврат|" + second, "отмена возврата|" + second};
        // The one returned loan is then a share of the table small enough.
        const int lentBeside = int(1 / Statistics::ShareAskedByNumber);
        for (const auto& [name, lent] : {std::pair{"by loan number", lentBeside}, std::pair{"in one pass", 0}}) {
            for (const bool one : {false, true}) {
                const QString how = QStringLiteral("%1, %2").arg(QLatin1String(name), one ? "one transaction" : "each its own");
                QTest::addRow("returned, undone, returned in a second: %s", qPrintable(how)) << again << one << false << lent << 1 << 1;
                QTest::addRow("undone, then returned in a second: %s", qPrintable(how)) << undoneFirst << one << false << lent << 1 << 1;
                QTest::addRow("returned, then undone in a second: %s", qPrintable(how)) << undoneLast << one << false << lent << 0 << 0;
            }
        }
        QTest::newRow("undone, then returned into a place freed before") << undoneFirst << false << true << 0 << 1 << 1;
        QTest::newRow("returned, then undone into a place freed before") << undoneLast << false << true << 0 << 0 << 0;
        QTest::newRow("returned on time") << QStringList{"возврат|2024-01-19 10:00:00"} << false << false << 0 << 1 << 0;
        QTest::newRow("returned in the month thirteen") << QStringList{"возврат|2024-13-05 10:00:00"} << false << false << 0 << 0 << 0;
        QTest::newRow("returned on the day thirty-two") << QStringList{"возврат|2024-01-32 10:00:00"} << false << false << 0 << 0 << 0;
        QTest::newRow("returned at a time of another shape") << QStringList{"возврат|2024-01-25T10:00"} << false << false << 0 << 0 << 0;
    }
    void returnsCountByTheLastEventWritten()
    {
        QFETCH(QStringList, events);
        QFETCH(bool, oneTransaction);
        QFETCH(bool, reusedPlace);
        QFETCH(int, lent);
        TempDatabase db;
        const QString filler = QStringLiteral("insert into sobytiia_vidachi values (99, 999, 9, 'выдача', '2024-01-01 09:00:00', null)");
        if (reusedPlace) db.sql(filler);
        db.sql(QStringLiteral("insert into vidacha_knig31 values(1, 101, 1, '10.01.2024', '2024-01-20', 'Сдана')"));
        for (int i = 0; i < lent; ++i)
            db.sql(QStringLiteral("insert into vidacha_knig31 values(?, 200, 2, '11.01.2023', '2023-01-21', 'Долг')"), {2 + i});
        QStringList rows;
        QVariantList values;
        for (const QString& e : events) {
            if (reusedPlace && &e == &events.last()) {
                db.sql(QStringLiteral("delete from sobytiia_vidachi where num = 99"));
                if (onServer()) ServerLink(testServerUri()).run(QStringLiteral("vacuum sobytiia_vidachi"));
                else db.sql(QStringLiteral("vacuum"));
            }
            rows << QStringLiteral("(1, 101, 1, ?, ?, '2024-01-20')");
            values << e.section(u'|', 0, 0) << e.section(u'|', 1);
            if (!oneTransaction) {
                db.sql(QStringLiteral("insert into sobytiia_vidachi values ") + rows.takeLast(), values);
                values.clear();
            }
        }
        if (oneTransaction) db.sql(QStringLiteral("insert into sobytiia_vidachi values ") + rows.join(u','), values);

        const Statistics::Figures f = Statistics::compute(DM->ADOConnection1, QDate(2024, 1, 1), QDate(2024, 12, 31));
        QCOMPARE(f.loans, 1);
        QTEST(int(f.returnsKnown), "known");
        QCOMPARE(int(f.returnsUnknown), 1 - int(f.returnsKnown));
        QTEST(int(f.returnsLate), "late");
    }

    // Every figure of the period across the new year that ends on a leap day.
    void figuresOfAPeriod()
    {
        TempDatabase db;
        fill(db);
        const Statistics::Figures f = Statistics::compute(DM->ADOConnection1, From, To);

        QCOMPARE(f.loans, 193);
        QCOMPARE(f.dateNotRead, 5);
        QCOMPARE(f.months.size(), 3);
        QCOMPARE(f.months[0].first, QDate(2023, 12, 1));
        QCOMPARE(f.months[0].loans, 97);  // 15.12 and 31.12
        QCOMPARE(f.months[1].loans, 48);
        QCOMPARE(f.months[2].first, QDate(2024, 2, 1));
        QCOMPARE(f.months[2].loans, 48);  // 29.02

        QStringList departments;
        for (int k = 1; k <= 14; ++k) departments << QStringLiteral("Цех %1=%2").arg(k, 2, 10, QLatin1Char('0')).arg(20 - k);
        // Аналитики and Цех 15 both have 5: the name decides; the rest, the
        // card that does not exist among them, are summed.
        departments << "Аналитики=5" << "прочие=13";
        QCOMPARE(labels(f.departments), departments);

        // 193 loans over 22 books: 101..117 have 9, 118..122 have 8; among
        // equals the lower inventory number comes first.
        QCOMPARE(f.topBooks.size(), 20);
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(f.topBooks[i].inv, 101 + i);
            QCOMPARE(f.topBooks[i].loans, i < 17 ? 9 : 8);
        }
        QCOMPARE(f.topBooks[0].author, "Автор101 И. П.");
        QCOMPARE(f.topBooks[0].title, "Книга 101");

        QList<qlonglong> tickets, counts;
        for (const auto& r : f.topReaders) tickets << r.ticket, counts << r.loans;
        QCOMPARE(tickets, (QList<qlonglong>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 18, 16, 17, 999}));
        QCOMPARE(counts, (QList<qlonglong>{19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 5, 4, 3, 1}));
        QCOMPARE(f.topReaders[0].name, "Читатель1 Пётр Петрович");
        QCOMPARE(f.topReaders[0].department, "Цех 01");
        QVERIFY(f.topReaders.last().name.isEmpty());
        QCOMPARE(f.readersWithLoans, 19);

        QCOMPARE(f.readersWithoutLoans.size(), 2);
        QCOMPARE(f.readersWithoutLoans[0].ticket, 20);
        QCOMPARE(f.readersWithoutLoans[1].ticket, 21);
        QCOMPARE(f.readersWithoutLoans[1].department, Statistics::NoDepartment);

        QCOMPARE(f.books, 23);
        QCOMPARE(f.price, 1508);
        QStringList decades;
        for (const auto& d : f.decades) decades << QStringLiteral("%1:%2:%3").arg(d.label()).arg(d.books).arg(d.price);
        QCOMPARE(decades, (QStringList{"1890–1899:1:1", "1990–1999:10:1000", "2000–2009:11:507", "год не указан:1:0"}));

        QVERIFY(f.eventsKept);
        QCOMPARE(f.returnsKnown, 3);
        QCOMPARE(f.returnsLate, 2);
        QCOMPARE(f.returnsUnknown, 1);
        QCOMPARE(f.lateShare(), "66,7 %");

        QVERIFY(f.holdsKept);
        QCOMPARE(f.holdsPlaced, 5);
        QCOMPARE(f.holdsIssued, 2);
    }

    // All years: the period runs from the first to the last issue date that
    // can be read; a period of other bounds counts its own loans.
    void otherPeriods_data()
    {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<QDate>("firstDay");
        QTest::addColumn<QDate>("lastDay");
        QTest::addColumn<int>("loans");
        QTest::addColumn<int>("months");
        QTest::addColumn<QString>("late");
        QTest::addColumn<int>("holdsPlaced");
        QTest::addColumn<int>("holdsIssued");
        QTest::newRow("all years") << QDate() << QDate() << QDate(2022, 12, 15) << QDate(2024, 3, 1) << 197 << 16
                                   << "75,0 %" << 7 << 3;
        QTest::newRow("the leap day alone") << To << To << To << To << 48 << 1 << "нет данных" << 1 << 1;
        QTest::newRow("a year without loans") << QDate(2021, 1, 1) << QDate(2021, 12, 31) << QDate(2021, 1, 1)
                                              << QDate(2021, 12, 31) << 0 << 12 << "нет данных" << 0 << 0;
    }
    void otherPeriods()
    {
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        TempDatabase db;
        fill(db);
        const Statistics::Figures f = Statistics::compute(DM->ADOConnection1, from, to);
        QTEST(f.from, "firstDay");
        QTEST(f.to, "lastDay");
        QTEST(int(f.loans), "loans");
        QTEST(int(f.months.size()), "months");
        QTEST(f.lateShare(), "late");
        QTEST(int(f.holdsPlaced), "holdsPlaced");
        QTEST(int(f.holdsIssued), "holdsIssued");
        QCOMPARE(f.dateNotRead, 5);  // whatever the period
        qlonglong summed = 0;
        for (const auto& m : f.months) summed += m.loans;
        QCOMPARE(summed, f.loans);
    }

    void periodBackwardsIsRefused()
    {
        TempDatabase db;
        QCOMPARE(messageOf([&] { Statistics::compute(DM->ADOConnection1, To, From); }),
                 "Начало периода (29.02.2024) позже его конца (15.12.2023): выберите период заново");
    }

    // The window: this year at first, the charts and their numbers, the
    // list on request, the workbook and the PDF.
    void window()
    {
        // The librarian's documents folder is <home>/Documents.
        QTemporaryDir home;
        qputenv("HOME", home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
        StartedForms app;
        fill(app.db);
        BoxRecorder boxes;
        ModalRecorder modal([](TFormBase*) { return 0; });
        Form29->ShowModal();
        QCOMPARE(Form29->DateTimePicker1->date(), QDate(2024, 1, 1));
        QCOMPARE(Form29->DateTimePicker2->date(), QDate(2024, 12, 31));

        Form29->DateTimePicker1->setDate(To);
        Form29->DateTimePicker2->setDate(From);
        Form29->Button1->click();
        QCOMPARE(boxes.texts(), QStringList{"Начало периода (29.02.2024) позже его конца (15.12.2023): выберите период заново."});

        Form29->DateTimePicker1->setDate(From);
        Form29->DateTimePicker2->setDate(To);
        Form29->Button1->click();
        QCOMPARE(boxes.shown.size(), 1);
        QVERIFY(Form29->Label3->text().contains("с 15.12.2023 по 29.02.2024: 193 выдачи"));
        QVERIFY(Form29->Label3->text().contains("Дата выдачи не распознана у 5 выдач"));
        QVERIFY(Form29->Label3->text().contains("66,7 % (2 из 3"));
        QVERIFY(Form29->Label3->text().contains("Броней поставлено: 5, выдано книг по брони: 2."));

        // The month chart: a bar per month with its number beside it, in Russian.
        QChart* months = Form29->ChartView1->chart();
        QCOMPARE(Form29->ChartView1->accessibleName(), "Диаграмма: выдачи по месяцам");
        auto* series = qobject_cast<QBarSeries*>(months->series().value(0));
        QVERIFY(series && series->isLabelsVisible());
        QBarSet* set = series->barSets().value(0);
        QCOMPARE((QList<double>{set->at(0), set->at(1), set->at(2)}), (QList<double>{97, 48, 48}));
        auto* axis = qobject_cast<QBarCategoryAxis*>(months->axes(Qt::Horizontal).value(0));
        QVERIFY(axis);
        QCOMPARE(axis->categories(), (QStringList{"дек 2023", "янв 2024", "фев 2024"}));
        // Its table beside it, with the dates that are not dates at its foot.
        QAbstractItemModel* numbers = Form29->Table1->model();
        QCOMPARE(numbers->rowCount(), 4);
        QCOMPARE(numbers->index(3, 0).data().toString(), "дата не распознана");
        QCOMPARE(numbers->index(3, 1).data().toString(), "5");
        QCOMPARE(Form29->ChartView2->chart()->series().value(0)->type(), QAbstractSeries::SeriesTypeHorizontalBar);
        QCOMPARE(Form29->Table2->model()->rowCount(), 16);

        QVERIFY(Form29->Table5->isHidden());
        QCOMPARE(Form29->Label4->text(), "Читателей, не бравших книг за период: 2.");
        Form29->Button3->click();
        QVERIFY(!Form29->Table5->isHidden());
        QCOMPARE(Form29->Table5->model()->rowCount(), 2);

        // With FOLIARII_WINDOW_PICTURES set, a picture of each tab as it stands.
        if (const QString folder = qEnvironmentVariable("FOLIARII_WINDOW_PICTURES"); !folder.isEmpty())
            for (int t = 0; t < Form29->PageControl1->count(); ++t) {
                Form29->PageControl1->setCurrentIndex(t);
                QCoreApplication::processEvents();
                Form29->grab().save(QDir(folder).filePath(QStringLiteral("Form29-%1.png").arg(t)));
            }
        Form29->PageControl1->setCurrentIndex(0);

        // The workbook: a sheet per table, a chart of each beside its numbers.
        QString saved;
        SpreadsheetExport::setOpener([&](const QString& path) {
            saved = path;
            return true;
        });
        Form29->Button4->click();
        SpreadsheetExport::setOpener({});
        QVERIFY2(QFileInfo::exists(saved), qPrintable(saved));
        const QJsonObject wb =
            QJsonDocument::fromJson(run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), ReadBack, saved}).toUtf8())
                .object();
        QCOMPARE(wb["sheets"].toArray().toVariantList(),
                 (QVariantList{"Итоги", "Выдачи по месяцам", "По цехам", "Книги", "Читатели", "Без выдач", "Фонд"}));
        const QJsonObject book = wb["book"].toObject();
        const auto cells = [&](const QString& sheet) { return book[sheet].toObject()["cells"].toObject(); };
        const auto charts = [&](const QString& sheet) { return book[sheet].toObject()["charts"].toArray(); };
        QCOMPARE(cells("Выдачи по месяцам")["B1"].toString(), "Выдачи по месяцам с 15.12.2023 по 29.02.2024");
        QCOMPARE(cells("Выдачи по месяцам")["B3"].toString(), "Месяц");
        QCOMPARE(cells("Выдачи по месяцам")["B4"].toString(), "декабрь 2023");
        QCOMPARE(cells("Выдачи по месяцам")["C4"].toString(), "97");
        QCOMPARE(cells("Выдачи по месяцам")["C7"].toString(), "5");
        QCOMPARE(cells("По цехам")["B19"].toString(), "прочие");
        QCOMPARE(cells("По цехам")["C19"].toString(), "13");
        QCOMPARE(cells("Книги")["E4"].toString(), "Книга 101");
        QCOMPARE(cells("Книги")["F4"].toString(), "9");
        QCOMPARE(cells("Книги")["B21"].toString(), "18");  // 118..120 share the 18th place
        QCOMPARE(cells("Итоги")["C14"].toString(), "66,7 %");
        QCOMPARE(cells("Итоги")["B15"].toString(), "Броней поставлено за период");
        QCOMPARE(cells("Итоги")["C15"].toString(), "5");
        QCOMPARE(cells("Итоги")["B16"].toString(), "Выдано книг по брони за период");
        QCOMPARE(cells("Итоги")["C16"].toString(), "2");
        QCOMPARE(cells("Фонд")["C8"].toString(), "23");
        QCOMPARE(cells("Фонд")["D8"].toString(), "1508");
        const QList<std::tuple<QString, QString, QString>> expected{
            {"Итоги", "pieChart", "'Итоги'!$C$11:$C$12"},
            {"Выдачи по месяцам", "barChart", "'Выдачи по месяцам'!$C$4:$C$6"},
            {"По цехам", "barChart", "'По цехам'!$C$4:$C$19"},
            {"Книги", "barChart", "'Книги'!$F$4:$F$23"},
            {"Читатели", "barChart", "'Читатели'!$F$4:$F$22"},
            {"Фонд", "barChart", "'Фонд'!$C$4:$C$7"},
        };
        for (const auto& [sheet, kind, values] : expected) {
            QCOMPARE(charts(sheet).size(), 1);
            QCOMPARE(charts(sheet)[0].toObject()["kind"].toString(), kind);
            QCOMPARE(charts(sheet)[0].toObject()["values"].toString(), values);
        }
        QCOMPARE(charts("Без выдач").size(), 0);  // a list of names, nothing to chart

        // The PDF: every table under its title, nothing beyond the page.
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("статистика.pdf"));
        FileChooser::setResponder([&](const QString&, const QString&) { return pdf; });
        Form29->Button6->click();
        FileChooser::setResponder({});
        QCOMPARE(boxes.shown.size(), 1);
        const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
        for (const char* expectedText :
             {"Статистика библиотеки", "Период: с 15.12.2023 по 29.02.2024", "Выдачи по месяцам с 15.12.2023",
              "Выдачи по цехам", "Самые читаемые книги", "Книга 101", "Самые активные читатели", "Читатель1 Пётр Петрович",
              "Читатели без выдач", "Читатель21", "Книжный фонд по годам издания", "год не указан", "66,7 %",
              "Броней поставлено за период"})
            QVERIFY2(text.contains(QString::fromUtf8(expectedText)), expectedText);
        QVERIFY(Form29->Label6->text().contains(QStringLiteral("сохранена в файл")));
        if (const QString folder = qEnvironmentVariable("FOLIARII_WINDOW_PICTURES"); !folder.isEmpty())
            run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("60"), pdf,
                                             QDir(folder).filePath(QStringLiteral("statistics-page"))});

        QXmlStreamReader xml(run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}));
        double width = 0;
        QStringList off;
        int pages = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            const auto a = xml.attributes();
            if (xml.name() == QLatin1String("page")) ++pages, width = a.value(QLatin1String("width")).toDouble();
            else if (xml.name() == QLatin1String("word") && a.value(QLatin1String("xMax")).toDouble() > width)
                off << xml.readElementText();
        }
        QVERIFY(pages >= 2);
        QCOMPARE(off, QStringList());
    }

    // The report of a library of many readers, saved with their list, is
    // made under a bar that moves while the desk answers; "Отмена" stops it:
    // no file, not even a temporary one, no message, and the window says so
    // and keeps its figures.
    void aStoppedReportLeavesNoFile()
    {
        QTemporaryDir home;
        qputenv("HOME", home.path().toLocal8Bit());
        StartedForms app;
        app.db.sql(QStringLiteral(
            "insert into formuliar_chitatelia2 (num, num_chit_b, familia, imia, otchectvo, cex) select n, n, 'Читатель' || n, "
            "'Пётр', 'Петрович', 'Цех ' || (n % 40) from (with recursive t(n) as (select 1 union all select n + 1 from t "
            "where n < 20000) select n from t) x"));
        BoxRecorder boxes;
        ModalRecorder modal([](TFormBase*) { return 0; });
        Form29->ShowModal();
        Form29->Button3->click();
        const QString shown = Form29->Label3->text();
        QCOMPARE(Form29->Label4->text(), "Читателей, не бравших книг за период: 20000.");

        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("статистика.pdf"));
        FileChooser::setResponder([&](const QString&, const QString&) { return pdf; });
        BarWatch watch;
        Form29->Button6->click();
        FileChooser::setResponder({});
        QVERIFY(watch.shown && watch.modal && watch.cancelled && watch.looks >= 4);
        QCOMPARE(watch.caption, QStringLiteral("Сохранение статистики"));
        QCOMPARE(Form29->Label6->text(),
                 QStringLiteral("Сохранение статистики отменено: файл «%1» не записан.").arg(QDir::toNativeSeparators(pdf)));
        QCOMPARE(Form29->Label3->text(), shown);
        QCOMPARE(boxes.texts(), QStringList());
        if (const QString folder = qEnvironmentVariable("FOLIARII_WINDOW_PICTURES"); !folder.isEmpty())
            Form29->grab().save(QDir(folder).filePath(QStringLiteral("Form29-stopped.png")));
        QTRY_COMPARE_WITH_TIMEOUT(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList(), 60000);
    }
};

QTEST_MAIN(TestStatistics)
#include "test_statistics.moc"
