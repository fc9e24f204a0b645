// The Statistics window's figures at scale, beside the raw engine: the
// program's Statistics::compute (one scan of the loans counted in C++) for a
// year and for all years, the window's whole showing (figures, tables,
// charts), and on the same file raw SQLite running the same figures as the
// engine's own aggregations (group by over the issue date turned into a day
// with substr), and a bare scan of the loans copied out (the floor of any
// scan in C++).
//
//   bench_statistics --db DIR [--year YYYY] [--runs N] [--events] [--no-raw]
//
// DIR is a COPY of a library (it is moved to the current version in place).
// --events first writes, for every returned loan, its issue and return
// events (the return a few days either side of its due date), as the
// engine's triggers would have over the years, so that the share returned
// late is counted from a full events table. --no-raw leaves out raw SQLite
// (its aggregations over a full events table take minutes).
#include "RawSqlite.h"

#include "app/Forms.h"
#include "app/Startup.h"
#include "controls/Form.h"
#include "data/Connection.h"
#include "data/Statistics.h"
#include "data/Text.h"
#include "data/UDM.h"
#include "reports/Statistika29.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>

#include <algorithm>
#include <sys/resource.h>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// The processor time of this process so far (user and system), in milliseconds.
double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// The medians of runs in milliseconds: the time on the clock, and the
// processor time the process used (what the clock shows on an idle machine).
struct Timing {
    double wall, cpu;
};
Timing median(int runs, const std::function<void()>& work)
{
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        const double c = cpuMs();
        t.start();
        work();
        wall.push_back(double(t.nsecsElapsed()) / 1e6);
        cpu.push_back(cpuMs() - c);
    }
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

// The issue date as yyyymmdd text, and the test that it has the shape of one.
const std::string Day = "(substr(data_vid,7,4)||substr(data_vid,4,2)||substr(data_vid,1,2))";
const std::string Shaped = "data_vid glob '[0-9][0-9].[0-9][0-9].[0-9][0-9][0-9][0-9]'";

// The window's figures as the engine's aggregations, for from..to (yyyymmdd).
std::vector<std::string> rawStatements(const std::string& from, const std::string& to)
{
    const std::string in = "(" + Shaped + " and " + Day + " between '" + from + "' and '" + to + "')";
    return {
        "select substr(data_vid,7,4)||substr(data_vid,4,2), count(*) from vidacha_knig31 where " + in + " group by 1",
        "select count(*) from vidacha_knig31 where not " + Shaped,
        "select coalesce(r.cex, ''), count(*) c from vidacha_knig31 v left join formuliar_chitatelia2 r "
        "on r.num_chit_b = v.num_chit_b where " + in + " group by 1 order by c desc",
        // (+: grouped by sorting; walking the index of the column instead
        // reads the rows in random order, tens of times slower here.)
        "select +inv_num i, count(*) c from vidacha_knig31 where " + in + " group by i order by c desc, i limit 20",
        "select +num_chit_b t, count(*) c from vidacha_knig31 where " + in + " group by t order by c desc, t limit 20",
        "select num_chit_b from formuliar_chitatelia2 where num_chit_b not in (select num_chit_b from vidacha_knig31 "
        "where " + in + ") order by num_chit_b",
        "select god_izdan/10, count(*), sum(cena) from inventarnaia_kniga1 group by 1",
        "select count(*), sum(e.day > v.data_vozvr) from vidacha_knig31 v join (select num, inv_num, num_chit_b, "
        "substr(max(vremia),1,10) day from sobytiia_vidachi where sobytie = 'возврат' group by 1,2,3) e "
        "using (num, inv_num, num_chit_b) where v.coctoianie = 'Сдана' and " + in,
    };
}

void writeEvents(const QString& file)
{
    Raw::Database db(file.toStdString(), true);
    const char* sql =
        "begin;"
        "delete from sobytiia_vidachi;"
        "insert into sobytiia_vidachi select num, inv_num, num_chit_b, 'выдача', "
        "  substr(data_vid,7,4)||'-'||substr(data_vid,4,2)||'-'||substr(data_vid,1,2)||' 10:00:00', data_vozvr "
        "  from vidacha_knig31;"
        "insert into sobytiia_vidachi select num, inv_num, num_chit_b, 'возврат', "
        "  date(data_vozvr, (abs(random()) % 9 - 5) || ' days')||' 12:00:00', data_vozvr "
        "  from vidacha_knig31 where coctoianie = 'Сдана';"
        "commit;";
    char* err = nullptr;
    if (sqlite3_exec(db.handle(), sql, nullptr, nullptr, &err) != SQLITE_OK) {
        std::fprintf(stderr, "events: %s\n", err);
        sqlite3_free(err);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QString folder;
    int year = 2023, runs = 7;
    bool events = false, raw = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--db") && i + 1 < args.size()) folder = args[++i];
        else if (args[i] == QLatin1String("--year") && i + 1 < args.size()) year = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) runs = args[++i].toInt();
        else if (args[i] == QLatin1String("--events")) events = true;
        else if (args[i] == QLatin1String("--no-raw")) raw = false;
    }
    if (folder.isEmpty()) {
        std::fprintf(stderr, "bench_statistics --db DIR [--year YYYY] [--runs N] [--events]\n");
        return 2;
    }
    useProgramFont();
    const QString file = QDir(folder).filePath(QString::fromLatin1(Connection::FileName));
    {
        TDM migrate(folder);  // a library of version 1 is moved to version 2 first
    }
    if (events) writeEvents(file);

    TDM dm(folder);
    DM = &dm;
    const QDate from(year, 1, 1), to(year, 12, 31);
    Statistics::Figures f;
    const Timing programYear = median(runs, [&] { f = Statistics::compute(DM->ADOConnection1, from, to); });
    std::printf("year %d: %lld loans, %lld returns known, %lld late, %lld not read\n", year, f.loans, f.returnsKnown,
                f.returnsLate, f.dateNotRead);
    const Timing programAll = median(runs, [&] { f = Statistics::compute(DM->ADOConnection1, QDate(), QDate()); });
    std::printf("all years: %lld loans, %lld returns known, %lld late, %lld months\n", f.loans, f.returnsKnown,
                f.returnsLate, qlonglong(f.months.size()));

    CreateForms();
    TFormBase::setModalHook([](TFormBase*) { return 0; });
    Text::setToday(to);
    Form29->ShowModal();  // the first showing builds what the window keeps
    const Timing windowYear = median(runs, [&] { Form29->Button1->click(); });
    const Timing windowAll = median(runs, [&] { Form29->Button2->click(); });
    DestroyForms();
    DM = nullptr;

    std::printf("\n%-58s %10s %10s\n", "figure (median of runs)", "clock, ms", "cpu, ms");
    const auto line = [](const char* what, Timing t) { std::printf("%-58s %10.1f %10.1f\n", what, t.wall, t.cpu); };
    line("program: Statistics::compute, one year", programYear);
    line("program: Statistics::compute, all years", programAll);
    line("program: the window's whole showing, one year", windowYear);
    line("program: the window's whole showing, all years", windowAll);
    if (!raw) return 0;

    Raw::Database engine(file.toStdString());
    const auto rawRun = [&](const std::vector<std::string>& statements) {
        for (const std::string& sql : statements) {
            Raw::Statement st(engine, sql);
            st.select();
        }
    };
    const std::string y = std::to_string(year);
    const Timing rawYear = median(runs, [&] { rawRun(rawStatements(y + "0101", y + "1231")); });
    const Timing rawAll = median(runs, [&] { rawRun(rawStatements("00000101", "99991231")); });
    const Timing rawScan = median(runs, [&] {
        Raw::Statement st(engine, "select num, inv_num, num_chit_b, data_vid, data_vozvr, coctoianie from vidacha_knig31");
        st.select();
    });

    line("raw SQLite: the same figures by aggregation, one year", rawYear);
    line("raw SQLite: the same figures by aggregation, all years", rawAll);
    line("raw SQLite: one scan of the loans copied out", rawScan);
    return 0;
}
