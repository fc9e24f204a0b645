// The Statistics window's figures at scale, beside the limit of the same
// work: the program's Statistics::compute for a year and for all years, the
// window's whole showing (figures, tables, charts), and the engine's own
// pass over the rows the count reads (every loan, every return event). On
// the file that is raw SQLite stepping those rows and copying each value
// out (the floor of any count in C++), and, unless --no-raw, raw SQLite
// running the same figures as the engine's own aggregations. On the server
// (--server URI, a library already there) it is the server's own scan of
// those rows (count over them, nothing sent) and the same rows read across
// through the program's driver. Each figure is measured once quiet and once
// with a busy loop spinning beside it on one of the cores, each beside its
// limit measured in the same turn, and the ratio is printed.
//
//   bench_statistics --db DIR [--server URI] [--year YYYY] [--runs N] [--events] [--no-raw] [--no-window]
//
// DIR is a COPY of a library (it is moved to the current version in place).
// --events first writes, for every returned loan, its issue and return
// events (the return a few days either side of its due date), as the
// engine's triggers would have over the years, so that the share returned
// late is counted from a full events table. --no-raw leaves out raw SQLite's
// aggregations (over a full events table they take minutes).
#include "RawSqlite.h"

#include "app/Forms.h"
#include "app/Startup.h"
#include "controls/Form.h"
#include "data/Connection.h"
#include "data/Statement.h"
#include "data/Statistics.h"
#include "data/Text.h"
#include "data/UDM.h"
#include "reports/Statistika29.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <thread>
#include <sys/resource.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The processor time of this thread so far (user and system), in
// milliseconds: the busy loop's is not counted.
double cpuMs()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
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

// A busy loop on one core while it lives, as another program's work beside the desk.
class BusyLoop {
public:
    BusyLoop()
        : thread_([this] {
              volatile unsigned long long n = 0;
              while (!stop_.load(std::memory_order_relaxed)) n = n + 1;
          })
    {
    }
    ~BusyLoop()
    {
        stop_ = true;
        thread_.join();
    }
    BusyLoop(const BusyLoop&) = delete;
    BusyLoop& operator=(const BusyLoop&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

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
    QString folder, server;
    bool window = true;
    int year = 2023, runs = 7;
    bool events = false, raw = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--db") && i + 1 < args.size()) folder = args[++i];
        else if (args[i] == QLatin1String("--server") && i + 1 < args.size()) server = args[++i];
        else if (args[i] == QLatin1String("--year") && i + 1 < args.size()) year = args[++i].toInt();
        else if (args[i] == QLatin1String("--runs") && i + 1 < args.size()) runs = args[++i].toInt();
        else if (args[i] == QLatin1String("--events")) events = true;
        else if (args[i] == QLatin1String("--no-raw")) raw = false;
        else if (args[i] == QLatin1String("--no-window")) window = false;
    }
    if (folder.isEmpty()) {
        std::fprintf(stderr, "bench_statistics --db DIR [--server URI] [--year YYYY] [--runs N] [--events] [--no-raw] [--no-window]\n");
        return 2;
    }
    useProgramFont();
    const QString file = QDir(folder).filePath(QString::fromLatin1(Connection::FileName));
    if (server.isEmpty()) {
        TDM migrate(folder);  // a library of version 1 is moved to version 2 first
    }
    if (events && server.isEmpty()) writeEvents(file);

    std::unique_ptr<TDM> owned(server.isEmpty() ? new TDM(folder) : new TDM(ServerAddress{server, false}));
    DM = owned.get();
    const Connection* conn = DM->ADOConnection1;
    const QDate from(year, 1, 1), to(year, 12, 31);
    Statistics::Figures f = Statistics::compute(conn, from, to);
    std::printf("%s, year %d: %lld loans, %lld returns known, %lld late, %lld not read\n",
                server.isEmpty() ? "file" : "server", year, f.loans, f.returnsKnown, f.returnsLate, f.dateNotRead);
    f = Statistics::compute(conn, QDate(), QDate());
    std::printf("all years: %lld loans, %lld returns known, %lld late, %lld months\n", f.loans, f.returnsKnown,
                f.returnsLate, qlonglong(f.months.size()));

    // The limit: the engine's pass over the rows the count reads.
    const char* loans = "select num, inv_num, num_chit_b, data_vid, data_vozvr, coctoianie from vidacha_knig31";
    const char* returns = "select num, inv_num, num_chit_b, sobytie, vremia from sobytiia_vidachi "
                          "where sobytie in ('возврат', 'отмена возврата')";
    std::unique_ptr<Raw::Database> engine;
    if (server.isEmpty()) engine = std::make_unique<Raw::Database>(file.toStdString());
    // Every row stepped and each of its values read through the C API (no copy kept).
    const auto rawPass = [&] {
        for (const char* sql : {loans, returns}) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(engine->handle(), sql, -1, &st, nullptr);
            long long sum = 0;
            while (sqlite3_step(st) == SQLITE_ROW)
                for (int c = 0; c < sqlite3_column_count(st); ++c)
                    sum += sqlite3_column_type(st, c) == SQLITE_TEXT ? sqlite3_column_bytes(st, c) : sqlite3_column_int64(st, c);
            sqlite3_finalize(st);
            if (sum == 42) std::printf(" ");
        }
    };
    const auto serverScan = [&] {
        for (const char* sql : {loans, returns}) {
            Statement st(conn, QStringLiteral("select count(*) from (%1) x").arg(QString::fromUtf8(sql)));
            st.step();
        }
    };
    const auto serverRead = [&] {
        for (const char* sql : {loans, returns}) {
            Statement st(conn, QString::fromUtf8(sql));
            while (st.step()) {
            }
        }
    };

    std::printf("\n%-52s %9s %9s %9s %7s\n", "figure (median of runs)", "clock, ms", "cpu, ms", "limit, ms", "ratio");
    const auto line = [](const QString& what, Timing t, double limit) {
        std::printf("%-52s %9.1f %9.1f %9.1f %7.2f\n", what.toUtf8().constData(), t.wall, t.cpu, limit, t.wall / limit);
    };
    for (const bool busy : {false, true}) {
        std::unique_ptr<BusyLoop> beside(busy ? new BusyLoop : nullptr);
        const char* load = busy ? ", busy loop beside" : "";
        double limit = 0;
        if (server.isEmpty()) {
            limit = median(runs, rawPass).wall;
            line(QStringLiteral("limit: raw SQLite reads loans and returns%1").arg(QLatin1String(load)), {limit, 0}, limit);
        } else {
            limit = median(runs, serverScan).wall;
            const Timing read = median(runs, serverRead);
            line(QStringLiteral("limit: the server scans loans and returns%1").arg(QLatin1String(load)), {limit, 0}, limit);
            line(QStringLiteral("  the same rows read across by the driver%1").arg(QLatin1String(load)), read, limit);
        }
        line(QStringLiteral("Statistics::compute, one year%1").arg(QLatin1String(load)),
             median(runs, [&] { Statistics::compute(conn, from, to); }), limit);
        line(QStringLiteral("Statistics::compute, all years%1").arg(QLatin1String(load)),
             median(runs, [&] { Statistics::compute(conn, QDate(), QDate()); }), limit);
    }
    std::fflush(stdout);

    if (window) {
        CreateForms();
        TFormBase::setModalHook([](TFormBase*) { return 0; });
        Text::setToday(to);
        Form29->ShowModal();  // the first showing builds what the window keeps
        const Timing windowYear = median(runs, [&] { Form29->Button1->click(); });
        const Timing windowAll = median(runs, [&] { Form29->Button2->click(); });
        DestroyForms();
        std::printf("%-52s %9.1f %9.1f\n", "the window's whole showing, one year", windowYear.wall, windowYear.cpu);
        std::printf("%-52s %9.1f %9.1f\n", "the window's whole showing, all years", windowAll.wall, windowAll.cpu);
    }
    DM = nullptr;
    if (!raw || !server.isEmpty()) return 0;

    const auto rawRun = [&](const std::vector<std::string>& statements) {
        for (const std::string& sql : statements) Raw::Statement(*engine, sql).select();
    };
    const std::string y = std::to_string(year);
    const Timing rawYear = median(runs, [&] { rawRun(rawStatements(y + "0101", y + "1231")); });
    const Timing rawAll = median(runs, [&] { rawRun(rawStatements("00000101", "99991231")); });
    std::printf("%-52s %9.1f %9.1f\n", "raw SQLite: the figures by aggregation, one year", rawYear.wall, rawYear.cpu);
    std::printf("%-52s %9.1f %9.1f\n", "raw SQLite: the figures by aggregation, all years", rawAll.wall, rawAll.cpu);
    return 0;
}
