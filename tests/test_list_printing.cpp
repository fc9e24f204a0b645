// A window's list printed as a table, page by page: every row once and in
// order, the column titles atop each page, wrapped texts kept within the
// page, the pages numbered; and a long print stopped under the bar leaves
// no file while the desk answers.
#include "BarWatch.h"
#include "Fixture.h"
#include "controls/LongWork.h"
#include "data/Query.h"
#include "reports/ListPrinting.h"
#include "reports/Printing.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QXmlStreamReader>

namespace {

QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

// n books numbered 1..n; book 7 has a title far longer than its column.
void fillBooks(const TempDatabase& db, int n)
{
    db.sql(QStringLiteral("insert into inventarnaia_kniga1 select n, 1, '2005-01-01', n, 'Автор' || n, 'Иван', 'Ильич', "
                          "case when n = 7 then '%1' else 'Книга номер ' || n end, 1999, 250, 0 "
                          "from (with recursive t(n) as (select 1 union all select n + 1 from t where n < %2) select n from t)")
               .arg(QStringLiteral("Очень длинное название книги, которое не помещается в одну строку столбца "
                                   "и переносится внутри него до самого конца слова конецназвания"))
               .arg(n));
}

const QList<GridColumn> Columns{
    {"inv_nomer", "Инв. №", 60},
    {"fam_avtor", "Автор", 120},
    {"nazvanie", "Название", 240},
    {"god_izdan", "Год издания", 80, false},  // hidden in the grid: not printed
};

} // namespace

class TestListPrinting : public QObject {
    Q_OBJECT
private slots:
    void aLongListGoesOnPageByPage()
    {
        TempDatabase db;
        const int n = 150;
        fillBooks(db, n);
        Query query(DM->ADOConnection1);
        query.SetSQL({QStringLiteral("select inv_nomer, fam_avtor, nazvanie, god_izdan from inventarnaia_kniga1 order by inv_nomer")});
        query.Open();
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("список.pdf"));
        const int pages = printToPdfFile(pdf, [&](QPrinter& printer) { return printList(query, Columns, "Книги фонда", printer); });
        QVERIFY(pages >= 3);
        // With FOLIARII_WINDOW_PICTURES set, the first page as a picture.
        if (const QString folder = qEnvironmentVariable("FOLIARII_WINDOW_PICTURES"); !folder.isEmpty())
            run(QStringLiteral("pdftoppm"), {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-f"),
                                             QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"), pdf,
                                             QDir(folder).filePath(QStringLiteral("list-page"))});

        const QStringList text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")})
                                     .split(u'\f', Qt::SkipEmptyParts);
        QCOMPARE(text.size(), pages);
        QVERIFY(text[0].contains(QStringLiteral("Книги фонда")));
        int next = 1;  // the book expected next
        for (int p = 0; p < pages; ++p) {
            QVERIFY2(text[p].contains(QRegularExpression(QStringLiteral("Инв\\. №\\s+Автор\\s+Название"))), qPrintable(text[p]));
            QVERIFY(text[p].contains(QStringLiteral("лист %1 из %2").arg(p + 1).arg(pages)));
            QVERIFY(!text[p].contains(QStringLiteral("1999")));
            for (const QString& line : text[p].split(u'\n')) {
                const QRegularExpressionMatch row = QRegularExpression(QStringLiteral("^\\s*(\\d+)\\s+Автор(\\d+)")).match(line);
                if (!row.hasMatch()) continue;
                QCOMPARE(row.captured(1).toInt(), next);
                QCOMPARE(row.captured(2).toInt(), next);
                ++next;
            }
        }
        QCOMPARE(next, n + 1);
        QVERIFY(text.last().contains(QStringLiteral("Строк: %1").arg(n)));
        QVERIFY(!text.first().contains(QStringLiteral("Строк:")));

        // The long title wraps within its column: all of it there, nothing beyond the page.
        const QString all = text.join(QString());
        QVERIFY(all.contains(QStringLiteral("конецназвания")));
        QXmlStreamReader xml(run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")}));
        double width = 0;
        QStringList off;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) continue;
            const auto a = xml.attributes();
            if (xml.name() == QLatin1String("page")) width = a.value(QLatin1String("width")).toDouble();
            else if (xml.name() == QLatin1String("word") && a.value(QLatin1String("xMax")).toDouble() > width)
                off << xml.readElementText();
        }
        QCOMPARE(off, QStringList());

    }

    // A long list printed under the bar: "Отмена" once it moved stops it,
    // no file is left, not even a temporary one, and the window's thread
    // answered all along.
    void aStoppedPrintLeavesNoFile()
    {
        TempDatabase db;
        fillBooks(db, 40000);
        Query query(DM->ADOConnection1);
        query.SetSQL({QStringLiteral("select inv_nomer, fam_avtor, nazvanie from inventarnaia_kniga1 order by inv_nomer")});
        query.Open();
        QTemporaryDir out;
        const QString pdf = out.filePath(QStringLiteral("список.pdf"));
        QWidget window;
        window.show();
        BarWatch watch;
        const Query* list = &query;
        const std::optional<int> pages =
            LongWork::compute(&window, QStringLiteral("Печать списка"), [pdf, list](Work::Progress& progress) {
                return printToPdfFile(pdf, [&](QPrinter& printer) { return printList(*list, Columns, "Книги фонда", printer, &progress); });
            });
        QVERIFY(!pages);
        QVERIFY(watch.shown && watch.modal && watch.cancelled && watch.looks >= 4);
        QCOMPARE(watch.caption, QStringLiteral("Печать списка"));
        QTRY_COMPARE_WITH_TIMEOUT(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList(), 10000);
    }
};

QTEST_MAIN(TestListPrinting)
#include "test_list_printing.moc"
