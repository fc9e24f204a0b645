// Barcode labels of books and reader cards, read back as a scanner reads
// them: the PDF rendered at 300 dpi (pdftoppm), each label's box cut from the
// page and decoded with zbarimg, so that each number is found in its place
// on the sheet, blank boxes where nothing belongs, and white paper outside
// the labels' boxes.
#include "BarWatch.h"
#include "Fixture.h"

#include "books/Knigi19.h"
#include "controls/Choosers.h"
#include "data/AppError.h"
#include "labels/Etiketki28.h"
#include "labels/LabelPreview.h"
#include "labels/LabelPrinting.h"
#include "readers/Chitatel20.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPrinterInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QXmlStreamReader>

namespace {

constexpr double Dpi = 300;
constexpr double PxPerMm = Dpi / 25.4;

QByteArray run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        qWarning() << program << args << p.readAllStandardError();
        return {};
    }
    return p.readAllStandardOutput();
}

// The pages of a PDF as a 300-dpi grey picture each.
QList<QImage> render(const QString& pdf, const QString& folder)
{
    const QString prefix = QDir(folder).filePath(QStringLiteral("page"));
    for (const QString& old : QDir(folder).entryList({QStringLiteral("page*")})) QFile::remove(QDir(folder).filePath(old));
    run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(Dpi), QStringLiteral("-gray"), pdf, prefix});
    QList<QImage> pages;
    for (const QString& f : QDir(folder).entryList({QStringLiteral("page*.pgm")}, QDir::Files, QDir::Name))
        pages << QImage(QDir(folder).filePath(f)).convertToFormat(QImage::Format_Grayscale8);
    return pages;
}

QRect pixels(const QRectF& mm)
{
    return QRectF(mm.x() * PxPerMm, mm.y() * PxPerMm, mm.width() * PxPerMm, mm.height() * PxPerMm).toAlignedRect();
}

// What zbarimg reads in each picture (in order): the data of its one Code 128
// symbol, "" where it finds none, "?" where it finds something else.
QStringList decode(const QList<QImage>& crops, const QString& folder)
{
    QStringList files;
    for (qsizetype i = 0; i < crops.size(); ++i) {
        files << QDir(folder).filePath(QStringLiteral("crop%1.png").arg(i));
        crops[i].save(files.last());
    }
    QStringList out(crops.size(), QString());
    QXmlStreamReader xml(run(QStringLiteral("zbarimg"), QStringList{QStringLiteral("--xml"), QStringLiteral("-q")} + files));
    int source = -1;
    QString type;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        if (xml.name() == QLatin1String("source"))
            source = static_cast<int>(files.indexOf(xml.attributes().value(QLatin1String("href")).toString()));
        else if (xml.name() == QLatin1String("symbol"))
            type = xml.attributes().value(QLatin1String("type")).toString();
        else if (xml.name() == QLatin1String("data") && source >= 0)
            out[source] = out[source].isEmpty() && type == QLatin1String("CODE-128") ? xml.readElementText() : QStringLiteral("?");
    }
    return out;
}

bool blank(const QImage& page, const QRect& r)
{
    const QRect inside = r.intersected(page.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const uchar* line = page.constScanLine(y);
        for (int x = inside.left(); x <= inside.right(); ++x)
            if (line[x] < 250) return false;
    }
    return true;
}

// The first pixel of the page that is not white and lies outside every
// label's box (a pixel of slack round each); null when there is none.
QPoint inkOutside(const QImage& page, const Labels::SheetLayout& layout)
{
    QImage mask = page.copy();
    for (int p = 0; p < layout.perSheet(); ++p) {
        const QRect r = pixels(layout.label(p)).adjusted(-1, -1, 1, 1).intersected(mask.rect());
        for (int y = r.top(); y <= r.bottom(); ++y) memset(mask.scanLine(y) + r.left(), 255, static_cast<size_t>(r.width()));
    }
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            if (mask.constScanLine(y)[x] < 250) return {x, y};
    return {};
}

// What a scanner reads on every position of every sheet: the number, or ""
// for a box left blank (checked to be white).
// With FOLIARII_WINDOW_PICTURES set, the first page is kept there as picture.png.
QList<QStringList> readSheets(const QString& pdf, const Labels::SheetLayout& layout, const QString& folder,
                              const QString& picture = {})
{
    QList<QStringList> sheets;
    const QString pictures = qEnvironmentVariable("FOLIARII_WINDOW_PICTURES");
    for (const QImage& page : render(pdf, folder)) {
        if (sheets.isEmpty() && !picture.isEmpty() && !pictures.isEmpty())
            page.save(QDir(pictures).filePath(picture + QStringLiteral(".png")));
        QList<QImage> crops;
        for (int p = 0; p < layout.perSheet(); ++p) crops << page.copy(pixels(layout.label(p)));
        QStringList read = decode(crops, folder);
        for (int p = 0; p < layout.perSheet(); ++p)
            if (read[p].isEmpty() && !blank(page, pixels(layout.label(p)))) read[p] = QStringLiteral("?");
        const QPoint ink = inkOutside(page, layout);
        if (!ink.isNull()) read << QStringLiteral("ink outside the labels at %1,%2 px").arg(ink.x()).arg(ink.y());
        sheets << read;
    }
    return sheets;
}

// Sheets as one text: a line per sheet, its positions between bars.
QString shown(const QList<QStringList>& sheets)
{
    QStringList lines;
    for (const QStringList& s : sheets) lines << s.join(u'|');
    return lines.join(u'\n');
}

// The sheets as the labels should lie on them.
QList<QStringList> expectedSheets(const QStringList& numbers, const Labels::SheetLayout& layout, int firstFree)
{
    QList<QStringList> sheets;
    const QList<Labels::Place> where = Labels::places(static_cast<int>(numbers.size()), layout, firstFree);
    for (qsizetype i = 0; i < numbers.size(); ++i) {
        while (sheets.size() <= where[i].sheet) sheets << QStringList(layout.perSheet(), QString());
        sheets[where[i].sheet][where[i].position] = numbers[i];
    }
    return sheets;
}

const QString LongTitle = QStringLiteral(
    "Справочник конструктора-машиностроителя в трёх томах с приложениями, таблицами допусков и посадок, "
    "Сверхдлинноесловобезпробеловкотороеневлезаетнивкакуюэтикетку");

Labels::SheetLayout ownGrid()
{
    Labels::SheetLayout s = Labels::defaultCustom();
    s.rows = 5;
    s.columns = 3;
    s.width = 60;
    s.height = 45;
    s.top = 12;
    s.left = 9;
    s.hGap = 4.5;
    s.vGap = 6;
    return s;
}

struct Library : StartedForms {
    void book(qlonglong inv, const QString& author, const QString& title) const
    {
        db.sql(QStringLiteral("insert into inventarnaia_kniga1 values(?,1,'2005-01-01',?,?,'Иван','Ильич',?,1999,250,0)"),
               {inv, inv, author, title});
    }
    void reader(qlonglong ticket, const QString& surname, const QString& name, const QString& patronymic,
                const QString& department) const
    {
        db.sql(QStringLiteral("insert into formuliar_chitatelia2 values(?,?,?,?,?,?,'Орёл','Ленина',1,2,"
                              "4501,123456,'ОВД')"),
               {ticket, ticket, surname, name, patronymic, department});
    }
};

// With FOLIARII_WINDOW_PICTURES set, a picture of the window as it stands.
void picture(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("FOLIARII_WINDOW_PICTURES");
    if (folder.isEmpty()) return;
    QCoreApplication::processEvents();
    window->grab().save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace

Q_DECLARE_METATYPE(Labels::SheetLayout)

class TestLabels : public QObject {
    Q_OBJECT
    QTemporaryDir settings;  // the per-user settings folder of the tests
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<BoxRecorder> boxes;
    QString chosenPath;

    QString settingsFile() const { return settings.filePath(QStringLiteral("foliarii/foliarii.ini")); }

    // Presses a window's "Этикетки" and, in the labels window, runs whileShown.
    void openLabels(QPushButton* button, const std::function<void()>& whileShown)
    {
        ModalRecorder modal([&](TFormBase* f) {
            if (f == Form28) whileShown();
            return 0;
        });
        button->click();
        QCOMPARE(modal.shown, QList<TFormBase*>{Form28});
    }

    QString savePdf()
    {
        chosenPath = work->filePath(QStringLiteral("этикетки.pdf"));
        QFile::remove(chosenPath);
        Form28->Button2->click();
        return chosenPath;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
        FileChooser::setResponder([this](const QString&, const QString&) { return chosenPath; });
    }
    void init()
    {
        QFile::remove(settingsFile());
        work = std::make_unique<QTemporaryDir>();
        boxes = std::make_unique<BoxRecorder>();
    }
    void cleanup()
    {
        boxes.reset();
        work.reset();
    }

    // Each common sheet and an own grid, from a part-used first sheet over
    // onto a second: every label's barcode reads as its number in its own
    // box, the boxes before the first free one and after the last label stay
    // blank, and the paper outside the boxes stays white, with numbers of
    // many digits and titles far too long for the label.
    void everyBarcodeReadsInItsPlace_data()
    {
        QTest::addColumn<Labels::SheetLayout>("layout");
        QTest::addColumn<int>("firstFree");
        const QList<Labels::SheetLayout>& common = Labels::standardSheets();
        QTest::newRow("3x8 70x37") << common[0] << 20;
        QTest::newRow("4x11 48.5x25.4") << common[1] << 42;
        QTest::newRow("2x7 99.1x38.1") << common[2] << 2;
        QTest::newRow("own 3x5 60x45") << ownGrid() << 13;
    }
    void everyBarcodeReadsInItsPlace()
    {
        QFETCH(Labels::SheetLayout, layout);
        QFETCH(int, firstFree);
        const QStringList numbers = {QStringLiteral("1"),        QStringLiteral("7"),
                                     QStringLiteral("123456"),   QStringLiteral("1000000000000000017"),
                                     QStringLiteral("90210"),    QStringLiteral("4294967296"),
                                     QStringLiteral("31415926")};
        QList<Labels::Label> labels;
        for (const QString& n : numbers)
            labels << Labels::Label{n, QStringLiteral("Константинопольский-Рождественский"), LongTitle};
        const QString pdf = work->filePath(QStringLiteral("labels.pdf"));
        const int sheets = Labels::saveAsPdf(labels, layout, firstFree, pdf);
        const QList<QStringList> expected = expectedSheets(numbers, layout, firstFree);
        QCOMPARE(sheets, expected.size());
        QCOMPARE(shown(readSheets(pdf, layout, work->path(), QStringLiteral("labels-%1").arg(layout.perSheet()))),
                 shown(expected));
    }

    // The words on the labels: the author's surname and the title cut with
    // an ellipsis where they do not fit, the number in digits.
    void labelTextIsCutToFit()
    {
        const QString pdf = work->filePath(QStringLiteral("labels.pdf"));
        Labels::saveAsPdf({{QStringLiteral("4711"), QStringLiteral("Беляев"), LongTitle}}, Labels::standardSheets()[1], 1,
                          pdf);
        const QString text = QString::fromUtf8(run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}));
        QVERIFY2(text.contains(QStringLiteral("Беляев")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("4711")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Справочник")) && text.contains(QStringLiteral("…")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("таблицами")), qPrintable(text));
    }

    // What cannot be printed is refused with the reason, before any file is written.
    void unprintableLabelsAreRefused_data()
    {
        QTest::addColumn<Labels::SheetLayout>("layout");
        QTest::addColumn<QString>("number");
        QTest::addColumn<int>("firstFree");
        QTest::addColumn<QString>("message");
        Labels::SheetLayout wide = ownGrid();
        wide.left = 20;  // 20 + 3 × 60 + 2 × 5.5 = 211
        wide.hGap = 5.5;
        QTest::newRow("too wide") << wide << "1" << 1
                                  << "Этикетки не помещаются на лист A4 по ширине: левое поле, 3 × 60 мм и промежутки "
                                     "занимают 211 мм, а ширина листа 210 мм";
        Labels::SheetLayout tall = ownGrid();
        tall.rows = 6;
        QTest::newRow("too tall") << tall << "1" << 1
                                  << "Этикетки не помещаются на лист A4 по высоте: верхнее поле, 6 × 45 мм и промежутки "
                                     "занимают 312 мм, а высота листа 297 мм";
        Labels::SheetLayout narrow = ownGrid();
        narrow.width = 25;
        QTest::newRow("barcode too narrow") << narrow << "1000000000000000017" << 1
                                            << "Штрихкод номера 1000000000000000017 не помещается на этикетке шириной 25 "
                                               "мм: сканер не прочтёт такие узкие штрихи. Выберите этикетки шире";
        Labels::SheetLayout low = ownGrid();
        low.height = 8;
        QTest::newRow("label too low") << low << "1" << 1 << "Этикетка высотой 8 мм слишком низка для штрихкода";
        QTest::newRow("position off the sheet") << ownGrid() << "1" << 16
                                                << "На листе 15 этикеток: первая свободная позиция — число от 1 до 15";
    }
    void unprintableLabelsAreRefused()
    {
        QFETCH(Labels::SheetLayout, layout);
        QFETCH(QString, number);
        QFETCH(int, firstFree);
        QFETCH(QString, message);
        const QString pdf = work->filePath(QStringLiteral("labels.pdf"));
        QCOMPARE(messageOf([&] { Labels::saveAsPdf({{number, QStringLiteral("А"), QStringLiteral("Б")}}, layout, firstFree, pdf); }),
                 message);
        QVERIFY(!QFile::exists(pdf));
        QCOMPARE(QDir(work->path()).entryList(QDir::Files), QStringList());
    }

    // From the Books window: the labels of the rows its grid shows after a
    // search, in their order, and then of a range of inventory numbers typed
    // in the labels window; the window says how many and on how many sheets.
    void booksOfTheListOrOfARange()
    {
        Library lib;
        lib.book(501, QStringLiteral("Беляев"), QStringLiteral("Сопротивление материалов"));
        lib.book(1700, QStringLiteral("Тимошенко"), QStringLiteral("Детали машин"));
        lib.book(502, QStringLiteral("Башта"), QStringLiteral("Гидравлика"));
        lib.book(503, QStringLiteral("Бернштейн"), QStringLiteral("Теория механизмов"));
        lib.book(9000000123, QStringLiteral("Дальский"), QStringLiteral("Технология материалов"));
        QVERIFY(activate(Form19));
        typeText(Form19->Edit3, QStringLiteral("бе"));
        const Labels::SheetLayout& sheet = Labels::standardSheets()[0];
        QString list, inList, range, ranged;
        openLabels(Form19->Button7, [&] {
            list = Form28->Label1->text();
            QVERIFY(Form28->Edit1->isVisible() && !Form28->Edit1->isEnabled());
            Form28->ComboBox1->setCurrentIndex(0);
            Form28->SpinEdit9->setValue(3);
            inList = Form28->Label14->text();
            picture(Form28, QStringLiteral("Form28-books"));
            QCOMPARE(shown(readSheets(savePdf(), sheet, work->path())),
                     shown(expectedSheets({QStringLiteral("501"), QStringLiteral("503")}, sheet, 3)));

            Form28->RadioGroup1->setItemIndex(1);
            Form28->Edit1->setText(QStringLiteral("502"));
            Form28->Edit2->setText(QStringLiteral("9000000123"));
            Q_EMIT Form28->Edit2->editingFinished();
            range = Form28->Label14->text();
            QCOMPARE(shown(readSheets(savePdf(), sheet, work->path())),
                     shown(expectedSheets({QStringLiteral("502"), QStringLiteral("503"), QStringLiteral("1700"),
                                     QStringLiteral("9000000123")},
                                    sheet, 3)));
            ranged = Form28->Label14->text();
        });
        QCOMPARE(boxes->texts(), QStringList());
        QCOMPARE(list, QStringLiteral("Книг в списке окна «Книги»: 2."));
        QCOMPARE(inList, QStringLiteral("2 этикетки на 1 листе, первая — в позиции 3."));
        QCOMPARE(range, QStringLiteral("4 этикетки на 1 листе, первая — в позиции 3."));
        QCOMPARE(ranged, QStringLiteral("Этикетки (1 лист) сохранены в файл «%1».").arg(chosenPath));
    }

    // Labels for a whole fund are made under a bar that moves while the
    // desk answers; "Отмена" stops them before their end: no file, not even
    // a temporary one, no message, and the window works on as before.
    void cancelledLabelsLeaveNoFile()
    {
        Library lib;
        lib.db.sql(QStringLiteral(
            "insert into inventarnaia_kniga1 select n, 1, '2005-01-01', n, 'Автор' || n, 'Иван', 'Ильич', "
            "'Книга номер ' || n, 1999, 250, 0 from (with recursive t(n) as (select 1 union all select n + 1 from t "
            "where n < 20000) select n from t)"));
        QVERIFY(activate(Form19));
        BarWatch watch;
        QString said, ranged;
        openLabels(Form19->Button7, [&] {
            Form28->ComboBox1->setCurrentIndex(1);
            savePdf();
            said = Form28->Label14->text();
            QTRY_COMPARE(QDir(work->path()).entryList(QDir::Files | QDir::Hidden), QStringList());
            Form28->RadioGroup1->setItemIndex(1);
            Form28->Edit1->setText(QStringLiteral("7"));
            Form28->Edit2->setText(QStringLiteral("9"));
            Q_EMIT Form28->Edit2->editingFinished();
            const Labels::SheetLayout& sheet = Labels::standardSheets()[1];
            QCOMPARE(shown(readSheets(savePdf(), sheet, work->path())),
                     shown(expectedSheets({QStringLiteral("7"), QStringLiteral("8"), QStringLiteral("9")}, sheet, 1)));
        });
        QVERIFY(watch.shown && watch.modal && watch.cancelled);
        QCOMPARE(watch.caption, QStringLiteral("Сохранение этикеток"));
        QVERIFY2(watch.label.startsWith(QStringLiteral("Этикетки\n")) && watch.label.endsWith(QStringLiteral(" из 455 листов")),
                 qPrintable(watch.label));
        QVERIFY(watch.moved && watch.lastValue < watch.maximum);
        QCOMPARE(said, QStringLiteral("Сохранение этикеток отменено: файл «%1» не записан.").arg(chosenPath));
        QCOMPARE(boxes->texts(), QStringList());
    }

    // A range that names no books is said in the window and, at printing,
    // in the error box; no file is written.
    void aWrongRangeIsSaid_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << "" << "10" << "Введите инвентарный номер начала диапазона";
        QTest::newRow("not a number") << "5" << "1о" << "Инвентарный номер «1о» — не целое неотрицательное число";
        QTest::newRow("backwards") << "20" << "10" << "Начало диапазона (20) больше его конца (10)";
        QTest::newRow("no books") << "600" << "1699" << "В инвентарной книге нет книг с номерами от 600 до 1699";
    }
    void aWrongRangeIsSaid()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, message);
        Library lib;
        lib.book(501, QStringLiteral("Беляев"), QStringLiteral("Сопротивление материалов"));
        lib.book(1700, QStringLiteral("Тимошенко"), QStringLiteral("Детали машин"));
        QVERIFY(activate(Form19));
        QString said;
        openLabels(Form19->Button7, [&] {
            Form28->RadioGroup1->setItemIndex(1);
            Form28->Edit1->setText(from);
            Form28->Edit2->setText(to);
            Q_EMIT Form28->Edit2->editingFinished();
            said = Form28->Label14->text();
            savePdf();
        });
        QCOMPARE(said, message + u'.');
        QCOMPARE(boxes->texts(), QStringList{message + u'.'});
        QVERIFY(!QFile::exists(chosenPath));
    }

    // From the Readers window: a card for each reader its grid shows, with
    // the card number's barcode, the full name and the department.
    void readerCards()
    {
        Library lib;
        lib.reader(7, QStringLiteral("Сидорова"), QStringLiteral("Анна"), QStringLiteral("Петровна"),
                   QStringLiteral("Цех 3"));
        lib.reader(120045, QStringLiteral("Козлов"), QStringLiteral("Пётр"), QStringLiteral("Петрович"),
                   QStringLiteral("Отдел главного механика"));
        QVERIFY(activate(Form20));
        const Labels::SheetLayout& sheet = Labels::standardSheets()[2];
        QString pdf, list;
        openLabels(Form20->Button8, [&] {
            list = Form28->Label1->text();
            QVERIFY(!Form28->RadioGroup1->isVisible() && !Form28->Edit1->isVisible());
            Form28->ComboBox1->setCurrentIndex(2);
            picture(Form28, QStringLiteral("Form28-readers"));
            // The preview scrolls down to the foot of the sheet.
            QCOMPARE(Form28->Preview1->height(), Form28->Preview1->heightForWidth(Form28->Preview1->width()));
            QVERIFY(Form28->Preview1->height() > Form28->ScrollBox1->viewport()->height());
            pdf = savePdf();
        });
        QCOMPARE(boxes->texts(), QStringList());
        QVERIFY2(list.startsWith(QStringLiteral("Читателей в списке окна «Читатели»: 2.\n")), qPrintable(list));
        QCOMPARE(shown(readSheets(pdf, sheet, work->path())),
                 shown(expectedSheets({QStringLiteral("7"), QStringLiteral("120045")}, sheet, 1)));
        const QString text = QString::fromUtf8(run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}));
        for (const QString& words : {QStringLiteral("Сидорова Анна Петровна"), QStringLiteral("Цех 3"),
                                     QStringLiteral("Козлов Пётр Петрович"), QStringLiteral("Отдел главного механика")})
            QVERIFY2(text.contains(words), qPrintable(words + QStringLiteral(" not in:\n") + text));
    }

    // "Печать" without a default printer says so and prints nothing.
    void printingWithoutAPrinterIsRefused()
    {
        if (!QPrinterInfo::defaultPrinter().isNull()) QSKIP("this machine has a default printer");
        Library lib;
        lib.book(501, QStringLiteral("Беляев"), QStringLiteral("Сопротивление материалов"));
        QVERIFY(activate(Form19));
        QString said;
        openLabels(Form19->Button7, [&] {
            Form28->Button1->click();
            said = Form28->Label14->text();
        });
        QCOMPARE(boxes->texts(), QStringList{QStringLiteral("Печать невозможна: в системе не установлен принтер по умолчанию.")});
        QCOMPARE(said, QStringLiteral("1 этикетка на 1 листе, первая — в позиции 1."));
    }

    // The sheet chosen and the own grid's figures are there again for a new
    // window (the next run), kept in the group "labels" of the settings
    // file; a grid that does not fit A4 is said in the window and refused
    // at printing.
    void theSheetIsRememberedAndChecked()
    {
        Library lib;
        lib.book(501, QStringLiteral("Беляев"), QStringLiteral("Сопротивление материалов"));
        QVERIFY(activate(Form19));
        QString said;
        openLabels(Form19->Button7, [&] {
            QCOMPARE(Form28->ComboBox1->currentIndex(), 0);  // nothing kept yet: the first sheet
            QVERIFY(!Form28->SpinEdit1->isEnabled());
            Form28->ComboBox1->setCurrentIndex(3);
            QVERIFY(Form28->SpinEdit1->isEnabled());
            Form28->SpinEdit1->setValue(7);
            Form28->SpinEdit3->setValue(52.5);
            Form28->SpinEdit6->setValue(30);
            said = Form28->Label14->text();
            savePdf();
        });
        QCOMPARE(said, QStringLiteral("1 этикетка на 1 листе, первая — в позиции 1."));
        QVERIFY(QFile::exists(chosenPath));

        TForm28 again;
        TFormBase::setModalHook([](TFormBase*) { return 0; });
        again.ShowForBooks(*Form19->ADOQuery2);
        TFormBase::setModalHook({});
        QCOMPARE(again.ComboBox1->currentIndex(), 3);
        const Labels::SheetLayout read = again.layout();
        QCOMPARE(QList<double>({double(read.rows), double(read.columns), read.width, read.height, read.top, read.left,
                                read.hGap, read.vGap}),
                 QList<double>({7, 3, 52.5, 37, 0.5, 30, 0, 0}));
        QSettings file(settingsFile(), QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("labels/sheet")).toInt(), 3);
        QCOMPARE(file.value(QStringLiteral("labels/width")).toDouble(), 52.5);

        // 30 + 3 × 52.5 = 187.5 fits; 30 + 3 × 62.5 does not.
        again.SpinEdit3->setValue(62.5);
        QCOMPARE(again.Label14->text(), QStringLiteral("Этикетки не помещаются на лист A4 по ширине: левое поле, "
                                                       "3 × 62,5 мм и промежутки занимают 217,5 мм, а ширина листа 210 мм."));
        QCOMPARE(again.Preview1->sheets(), 0);
        picture(&again, QStringLiteral("Form28-too-wide"));
        again.Button1->click();
        QCOMPARE(boxes->texts(), QStringList{again.Label14->text()});
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestLabels t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_labels.moc"
