// Reminders to late readers written to PDF, beside the limit: the same pages
// drawn with QPainter alone. Every late reader's reminder is laid out by the
// program (Reminders::Layout) and drawn on a PDF printer; the limit is the
// drawing of exactly those pages, their layout made beforehand and not
// counted (the clock runs only while the pages are drawn and the file
// written). The readers are generated: a fund of a hundred thousand books
// with titles of two to nine words, each reader holding his books.
//
//   bench_reminders [--readers 5000] [--books 30] [--runs 1] [--out DIR] [--sample FILE.pdf]
//
// --sample writes the reminders of a few readers (one with a long list)
// to look at.
#include "app/Startup.h"
#include "data/Loans.h"
#include "reports/Printing.h"
#include "reports/Reminders.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sys/resource.h>
#include <vector>

namespace {

const QStringList Surnames{"Иванов", "Петров", "Сидоров", "Кузнецов", "Смирнов", "Попов", "Васильев", "Соколов",
                           "Михайлов", "Новиков", "Фёдоров", "Морозов", "Волков", "Алексеев", "Лебедев",
                           "Римский-Корсаков", "Салтыков-Щедрин", "Мамин-Сибиряк", "Новиков-Прибой"};
const QStringList Names{"Иван", "Пётр", "Сергей", "Алексей", "Николай", "Анна", "Мария", "Елена", "Ольга"};
const QStringList Patronymics{"Иванович", "Петрович", "Сергеевич", "Ивановна", "Петровна", "Сергеевна"};
const QStringList Departments{"Цех 1", "Цех 3", "Литейный цех", "Отдел главного механика", "Бухгалтерия",
                              "Инструментальный цех", "Отдел технического контроля"};
const QStringList Words{"Сталь", "и", "шлак", "Основы", "механики", "Теория", "машин", "Ремонт", "станков",
                        "Война", "мир", "Тихий", "Дон", "Записки", "охотника", "Литейное", "дело", "Сопротивление",
                        "материалов", "Обработка", "металлов", "Справочник", "конструктора-машиностроителя",
                        "по", "расчёту", "зубчатых", "передач", "Детали", "гидравлика", "технология",
                        "электротехника", "для", "рабочих", "в", "трёх", "томах", "издание", "второе"};

// The seed is fixed, so the same sequence of calls in the same build gives the same readers. The
// engine moves on with each draw: a second call of readers() yields another fund and other people.
struct Generator {
    std::mt19937_64 rnd{1};
    // Gives 0 to n - 1; n must be at least 1, so any() needs a list that is not empty.
    int pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rnd)); }
    const QString& any(const QStringList& l) { return l[pick(int(l.size()))]; }

    // Builds a new fund of 100000 books at each call, even for a single reader. Books are drawn
    // with replacement, so two readers, or one reader twice, may hold the same inventory number.
    QList<Loans::Overdue> readers(int count, int books)
    {
        // The fund: each book its author and title.
        std::vector<Loans::Book> fund(100000);
        for (size_t i = 0; i < fund.size(); ++i) {
            Loans::Book& b = fund[i];
            b.inv = qlonglong(i) + 1;
            // Both initials come from the first names, as in "Иванов П. А.".
            b.author = any(Surnames) + u' ' + any(Names).left(1) + QStringLiteral(". ") + any(Names).left(1) + u'.';
            QStringList title;
            // The count is drawn once, when the loop begins: pick(8) gives 0 to 7, hence two to
            // nine words, which may repeat.
            for (int n = 2 + pick(8); n > 0; --n) title << any(Words);
            b.title = title.join(u' ');
        }
        QList<Loans::Overdue> out;
        for (int r = 0; r < count; ++r) {
            Loans::Overdue o;
            o.reader = {qlonglong(1000 + r), true, any(Surnames), any(Names), any(Patronymics), any(Departments)};
            for (int k = 0; k < books; ++k) {
                // A copy, because the dates set below belong to this loan and not to the book in
                // the fund.
                Loans::Book b = fund[size_t(pick(int(fund.size())))];
                // From 9 January 2008 back to 16 March 2007, so that every loan is already late on
                // the 10th.
                const QDate due = QDate(2008, 1, 9).addDays(-pick(300));
                b.issued = due.addDays(-10).toString(QStringLiteral("dd.MM.yyyy"));
                b.due = due;
                // A draw of 0 gives 1 day late, a draw of 299 gives 300. The date here must stay
                // equal to today in main(), or the stored days would disagree with the date the
                // reminders are made for.
                b.daysLate = int(due.daysTo(QDate(2008, 1, 10)));
                o.books << b;
            }
            out << o;
        }
        return out;
    }
};

// User and system time of the whole process, all its threads together, in milliseconds: 2 s and
// 500000 µs make 2500. Callers use the difference of two readings.
double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Timing {
    double wall = 0, cpu = 0;
    int pages = 0;
};

// The program: Reminders::saveAsPdf, as the window runs it.
Timing program(const QList<Loans::Overdue>& readers, const QDate& today, const QString& file)
{
    Timing t;
    const double cpu = cpuMs();
    QElapsedTimer clock;
    clock.start();
    // Nothing is taken off this time: the layout done inside the call counts, unlike in limit().
    t.pages = Reminders::saveAsPdf(readers, today, file);
    t.wall = double(clock.nsecsElapsed()) / 1e6;
    t.cpu = cpuMs() - cpu;
    return t;
}

// The limit: the same pages drawn with QPainter alone; the clock stops
// while a reader's pages are laid out.
Timing limit(const QList<Loans::Overdue>& readers, const QDate& today, const QString& file)
{
    Timing t;
    // What the layout took, summed over the readers and subtracted from both totals at the end.
    double layoutWall = 0, layoutCpu = 0;
    const double cpu = cpuMs();
    QElapsedTimer clock;
    clock.start();
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    // Done before the painter begins, since that opens the first page; the layout below also takes
    // its page size from these settings.
    setUpA4(printer, QStringLiteral("Напоминания о возврате книг"), QMarginsF(20, 15, 15, 15));
    QPainter painter(&printer);
    Reminders::Layout layout(printer, printer.pageLayout().paintRectPixels(printer.resolution()).size());
    for (const Loans::Overdue& reader : readers) {
        QElapsedTimer aside;
        const double c = cpuMs();
        aside.start();
        // Laid out one reader at a time, so only that reader's pages are held in memory.
        const std::vector<Reminders::Page> pages = layout.pagesOf(reader, today);
        layoutWall += double(aside.nsecsElapsed()) / 1e6;
        layoutCpu += cpuMs() - c;
        for (const Reminders::Page& page : pages) {
            // The painter has already opened the first page, so three pages need two calls; one
            // more would leave a blank sheet.
            if (t.pages++ > 0) printer.newPage();
            layout.draw(painter, page);
        }
    }
    // Ending the painter completes the PDF, so it must come before the clock is read, or that work
    // would go uncounted.
    painter.end();
    t.wall = double(clock.nsecsElapsed()) / 1e6 - layoutWall;
    t.cpu = cpuMs() - cpu - layoutCpu;
    return t;
}

// Wall and processor times are sorted apart, so the two medians may come from different runs.
// Needs at least one run; an even number gives the upper middle, index 2 of four.
Timing median(std::vector<Timing> runs)
{
    std::vector<double> wall, cpu;
    for (const Timing& t : runs) wall.push_back(t.wall), cpu.push_back(t.cpu);
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2], runs.front().pages};
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    useProgramFont();
    int readerCount = 5000, bookCount = 30, runs = 1;
    QString out, sample;
    const QStringList args = app.arguments();
    // An option given last without its value falls through to the usage message. A value that is
    // not a number reads as 0, which for --runs is raised to 1 because median() needs a run.
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--readers") && i + 1 < args.size()) readerCount = args[++i].toInt();
        else if (args[i] == QLatin1String("--books") && i + 1 < args.size()) bookCount = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) runs = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--out") && i + 1 < args.size()) out = args[++i];
        else if (args[i] == QLatin1String("--sample") && i + 1 < args.size()) sample = args[++i];
        else {
            std::fprintf(stderr, "bench_reminders [--readers N] [--books N] [--runs N] [--out DIR] [--sample FILE.pdf]\n");
            return 2;
        }
    }
    const QDate today(2008, 1, 10);
    Generator g;
    if (!sample.isEmpty()) {
        QList<Loans::Overdue> few = g.readers(3, 3);
        // The second reader gets a list of 45 books, a long department and a title of 150 letters
        // with no space to break at.
        few[1].books = g.readers(1, 45).front().books;
        few[1].reader.department = QStringLiteral("Отдел главного конструктора по механосборочному производству");
        few[1].books[0].title = QString(150, u'Ж');
        std::printf("%d pages in %s\n", Reminders::saveAsPdf(few, today, sample), qPrintable(sample));
        return 0;
    }
    const QList<Loans::Overdue> readers = g.readers(readerCount, bookCount);
    // The folder and both PDFs are removed when main() returns, also under --out; the file size is
    // read before that.
    QTemporaryDir scratch(out.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_reminders-XXXXXX")
                                        : QDir(out).filePath(QStringLiteral("bench_reminders-XXXXXX")));
    const QString programFile = scratch.filePath(QStringLiteral("program.pdf"));
    const QString limitFile = scratch.filePath(QStringLiteral("limit.pdf"));

    std::vector<Timing> p, l;
    for (int r = 0; r < runs; ++r) {  // in turns, so that a busy moment of the machine falls on both
        p.push_back(program(readers, today, programFile));
        l.push_back(limit(readers, today, limitFile));
    }
    const Timing pm = median(p), lm = median(l);
    // The two page counts should agree; if they differ, the ratio compares different work.
    std::printf("%d readers with %d books each: %d pages (program), %d pages (limit); PDF %.1f MB\n", readerCount,
                bookCount, pm.pages, lm.pages, double(QFileInfo(programFile).size()) / 1e6);
    std::printf("\n%-46s %12s %12s %10s  %s\n", "figure (median of runs)", "program, ms", "limit, ms", "ratio", "goal");
    // The goal needs both parts: 12000 ms beside 7000 is 1.71 and met, beside 5000 it is 2.40 and
    // missed.
    const auto line = [&](const char* what, double prog, double lim, bool goals) {
        std::printf("%-46s %12.0f %12.0f %10.2f  %s\n", what, prog, lim, prog / lim,
                    !goals ? ""
                    : prog < 30000 && prog / lim <= 2.0 ? "< 30 s, <= 2x: met"
                                                        : "< 30 s, <= 2x: MISSED");
    };
    // The goal is judged only at the default size; other sizes print the figures without a
    // verdict.
    line("reminders to PDF, clock", pm.wall, lm.wall, readerCount == 5000 && bookCount == 30);
    line("reminders to PDF, processor time", pm.cpu, lm.cpu, false);
    std::printf("\nlimit: the same pages drawn with QPainter on a PDF printer, laid out beforehand\n");
    return 0;
}
