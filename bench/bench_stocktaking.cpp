// Stocktaking at a library's size, each figure beside the raw SQLite C API
// running the same statements on the same file (bench/RawSqlite.h): a scan
// answered as the window answers it (the scan recorded, the counts, the last
// scans listed) and the session's result (its three lists), over a session
// that has already counted nine books in ten.
//
//   bench_stocktaking --db DIR [benchmark flags]
//
// DIR is never written: its library is copied into a temporary folder first,
// where the program moves it to the current version (the time is printed).
#include "RawSqlite.h"

#include "data/Connection.h"
#include "data/Query.h"
#include "data/Statement.h"
#include "data/Stocktaking.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// One connection for the program's side of every pair. main opens it, closes it while makeSession
// writes through its own handle, then opens it again before the benchmarks run; the raw side opens
// its own handle on dbPath in each benchmark.
std::unique_ptr<Connection> conn;
std::string dbPath;
// Filled by loadNumbers with at most 5000 inventory numbers, taken from the rows that makeSession
// leaves out.
std::vector<qlonglong> shelf;  // books of the fund the session has not counted yet
qlonglong books = 0, scansInSession = 0;
// Shared by the three scan benchmarks and not set back between them or between repetitions, so one
// benchmark goes on where the last stopped. At 100 iterations and 5 repetitions each they take
// 1500 numbers, so the shelf must hold that many for none to come twice.
size_t next = 0;

// The numbers the scans go through: books the session has not counted yet,
// one after the other (on the shelf or on loan), so that every run answers
// a new scan.
QString nextNumber()
{
    // The remainder wraps at the end of the shelf: with 5000 numbers the 5001st call gives
    // shelf[0] again, which by then has been counted and is answered as a repeat.
    const qlonglong n = shelf[next++ % shelf.size()];
    return QString::number(n);
}

// Runs SQL whose rows nobody needs and turns a failure into an exception, which main or the
// wrapper in add() reports.
void exec(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // The message belongs to SQLite, so it is copied before sqlite3_free. SQLite may leave it
        // null, hence the "?".
        const std::string e = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error(e);
    }
}

// A session that has counted nine books in ten of the fund (and a few
// numbers the book lacks), made on the copy once.
void makeSession()
{
    // The two writers, this function and rawScan, pass true here; the benchmarks that only select
    // leave it out.
    Raw::Database db(dbPath, true);
    // One transaction holds all the inserts, so a large fund costs one commit and not one per row.
    exec(db.handle(), "begin immediate");
    // The benchmarks bind 1 as the session's number, so this row must carry it. The null end marks
    // the session as open, which is what the first select of rawScan looks for.
    exec(db.handle(), "insert into inventarizatsiia values (1, '2026-12-01 09:00:00', null)");
    // Scan numbers run from 1 in the order of num. The last digit 7 is left out: of the rows 0 to
    // 9, nine are counted and row 7 stays for the scans to come. A book with an open loan is
    // recorded as on loan, the others as on the shelf, so both answers occur in the session.
    exec(db.handle(),
         "insert into inventarizatsiia_skany select 1, row_number() over (order by k.num), k.inv_nomer, "
         "'2026-12-01 10:00:00', case when exists (select 1 from vidacha_knig31 v where v.inv_num = k.inv_nomer "
         "and v.coctoianie = 'Долг') then 'на руках' else 'на полке' end, k.fam_avtor, k.nazvanie, null, null, null "
         "from inventarnaia_kniga1 k where k.num % 10 <> 7");
    // Adds fifty scans of unknown numbers, 9000001 to 9000050, which feed the list of unknown
    // numbers in the result. The greatest scan number is read once for the statement, since the
    // subquery does not depend on g: after 9000 scans the new ones are 9001 to 9050.
    exec(db.handle(),
         "with recursive g(value) as (select 1 union all select value + 1 from g where value < 50) "
         "insert into inventarizatsiia_skany select 1, (select max(nomer) from inventarizatsiia_skany) + value, "
         "9000000 + value, '2026-12-01 11:00:00', 'нет в книге', null, null, null, null, null from g");
    exec(db.handle(), "commit");
}

// Must run after makeSession, because it also counts the scans of session 1 for the headings.
void loadNumbers()
{
    Raw::Database db(dbPath);
    // The remainder has to stay the one makeSession skips; with another one the shelf would hold
    // books already counted. The limit is reached from a fund of about 50000 books.
    Raw::Statement st(db, "select inv_nomer from inventarnaia_kniga1 where num % 10 = 7 order by num limit 5000");
    const Raw::Result r = st.select();
    for (size_t i = 0; i < r.rows(); ++i) shelf.push_back(r.at(i, 0).integer);
    // Both totals come back in one row: the fund in column 0, the session's scans in column 1. A
    // fund numbered 0 to 9999 gives 10000 and 9050, that is 9000 books and the fifty unknown
    // numbers.
    Raw::Statement count(db, "select count(*), (select count(*) from inventarizatsiia_skany where num = 1) "
                             "from inventarnaia_kniga1");
    const Raw::Result c = count.select();
    books = c.at(0, 0).integer;
    scansInSession = c.at(0, 1).integer;
}

// ------------------------------------------------------------ a scan

// What the window does at Enter: the scan recorded, its answer counted, the
// last scans listed.
void programScan(benchmark::State& s)
{
    // The query is set up outside the loop, so the timing covers only its reopening with a new
    // parameter.
    Query last(conn.get());
    last.SetSQL(Stocktaking::lastScansStatement(200));
    // Starts from zero and grows by one scan per pass. Only the cost of adding matters here, so
    // the totals are not compared with the session's.
    Stocktaking::Counts counts;
    for (auto _ : s) {
        const Stocktaking::Scan scan = Stocktaking::scan(conn.get(), nextNumber());
        counts.add(scan.result);
        // The list is closed and opened again after the scan, so that it is read with the new row
        // in it. Parameter 0 is the session's number.
        last.Close();
        last.SetParam(0, ParamType::Integer, 1);
        last.Open();
        benchmark::DoNotOptimize(scan.result);
        // Set anew in each pass, so the last pass gives the value. Collector looks this counter up
        // by the name "rows".
        s.counters["rows"] = last.RecordCount();
    }
}

// Its parts: the scan recorded alone (a write transaction: its commit waits
// for the disk), and the last scans listed alone.
void programScanAlone(benchmark::State& s)
{
    // The result is handed to DoNotOptimize so that the compiler cannot drop the work as unused.
    for (auto _ : s) benchmark::DoNotOptimize(Stocktaking::scan(conn.get(), nextNumber()).result);
}

void programLastScans(benchmark::State& s)
{
    // Records nothing, so the passes list the same rows; the difference from programScan is the
    // scan and its counting.
    Query last(conn.get());
    last.SetSQL(Stocktaking::lastScansStatement(200));
    for (auto _ : s) {
        last.Close();
        last.SetParam(0, ParamType::Integer, 1);
        last.Open();
        s.counters["rows"] = last.RecordCount();
    }
}

void rawLastScans(benchmark::State& s)
{
    Raw::Database db(dbPath);
    // The raw side takes its text from the program's own function, so a change to the list reaches
    // both sides. The named parameter becomes a plain "?", which SQLite counts as a separate
    // parameter at each place; the single value given below fits one place.
    QStringList sql = Stocktaking::lastScansStatement(200);
    sql.replaceInStrings(QStringLiteral(":num"), QStringLiteral("?"));
    Raw::Statement last(db, sql.join(u' ').toStdString());
    for (auto _ : s) s.counters["rows"] = double(last.select({"1"}).rows());
}

// The list of the books not found alone: every book of the fund looked up
// in the session and in the open loans.
void programMissing(benchmark::State& s)
{
    Query missing(conn.get());
    // The argument must be the same as in rawMissing and in both summaries, or the figures would
    // compare different lists.
    missing.SetSQL(Stocktaking::missingStatement(true));
    for (auto _ : s) {
        missing.Close();
        missing.SetParam(0, ParamType::Integer, 1);
        missing.Open();
        s.counters["rows"] = missing.RecordCount();
    }
}

void rawMissing(benchmark::State& s)
{
    Raw::Database db(dbPath);
    QStringList sql = Stocktaking::missingStatement(true);
    sql.replaceInStrings(QStringLiteral(":num"), QStringLiteral("?"));
    Raw::Statement missing(db, sql.join(u' ').toStdString());
    // The rows are fetched into a result before they are counted, so reading them is part of the
    // time.
    for (auto _ : s) s.counters["rows"] = double(missing.select({"1"}).rows());
}

// The counts read anew, as at each showing of the window.
void programCounts(benchmark::State& s)
{
    for (auto _ : s) benchmark::DoNotOptimize(Stocktaking::counts(conn.get(), 1).onShelf);
}

void rawCounts(benchmark::State& s)
{
    Raw::Database db(dbPath);
    // Two statements stand for the program's counts: a tally of the session by result and the size
    // of the fund. Both run in each pass and their rows are dropped.
    Raw::Statement counts(db, "select rezultat, count(*) from inventarizatsiia_skany where num = ? group by rezultat");
    Raw::Statement fund(db, "select count(*) from inventarnaia_kniga1");
    for (auto _ : s) {
        counts.select({"1"});
        fund.select();
    }
}

// The same statements on the raw engine, prepared once.
void rawScan(benchmark::State& s)
{
    Raw::Database db(dbPath, true);
    Raw::Statement open(db, "select num, nachalo, konec from inventarizatsiia where konec is null order by num desc");
    // Reads the book before anything is decided about the scan. Columns 0 and 3, the surname and
    // the title, are the ones the insert below uses.
    Raw::Statement book(db, "select fam_avtor, imia_avtor, otch_avtor, nazvanie from inventarnaia_kniga1 "
                            "where inv_nomer = ? order by num limit 1");
    Raw::Statement counted(db, "select 1 from inventarizatsiia_skany where num = ? and inv_num = ? limit 1");
    Raw::Statement loan(db, "select num_chit_b, data_vozvr from vidacha_knig31 where inv_num = ? and coctoianie = "
                            "'Долг' order by data_vozvr, num limit 1");
    Raw::Statement card(db, "select familia, imia, otchectvo from formuliar_chitatelia2 where num_chit_b = ? "
                            "order by num limit 1");
    // The next free scan number: coalesce makes it 1 for a session without scans, and after 9050
    // it gives 9051.
    Raw::Statement place(db, "select coalesce(max(nomer), 0) + 1 from inventarizatsiia_skany where num = ?");
    QStringList lastSql = Stocktaking::lastScansStatement(200);
    lastSql.replaceInStrings(QStringLiteral(":num"), QStringLiteral("?"));
    Raw::Statement last(db, lastSql.join(u' ').toStdString());
    sqlite3_stmt* insert = nullptr;
    // The ten parameters go by position, in the column order that makeSession also relies on. A
    // column added to the table would break both inserts.
    sqlite3_prepare_v2(db.handle(), "insert into inventarizatsiia_skany values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1,
                       &insert, nullptr);
    for (auto _ : s) {
        const std::string n = nextNumber().toStdString();
        // Takes the write lock before the reads, so no other writer can use the same scan number
        // between the select of the maximum and the insert.
        exec(db.handle(), "begin immediate");
        // Run for its cost alone: the session's number is bound as 1 below whatever this finds.
        open.select();
        const Raw::Result b = book.select({n});
        const Raw::Result c = counted.select({"1", n});
        const Raw::Result l = loan.select({n});
        std::string reader;
        // The reader's card is looked up only for a first scan of a book on loan. For a repeat the
        // name stays empty and the three reader columns become null.
        if (!c.rows() && l.rows()) {
            const Raw::Result r = card.select({std::to_string(l.at(0, 0).integer)});
            if (r.rows()) reader = r.text(r.at(0, 0)) + ' ' + r.text(r.at(0, 1)) + ' ' + r.text(r.at(0, 2));
        }
        const Raw::Result p = place.select({"1"});
        const std::string now = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm:ss").toStdString();
        // SQLite refuses new bindings on a statement that has been stepped and not reset, so this
        // comes before the first bind.
        sqlite3_reset(insert);
        sqlite3_bind_int64(insert, 1, 1);
        sqlite3_bind_int64(insert, 2, p.at(0, 0).integer);
        // SQLITE_TRANSIENT makes SQLite copy the text, so the local strings need not outlive the
        // bind. The result word below is a literal and can be bound as static.
        sqlite3_bind_text(insert, 3, n.c_str(), int(n.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, now.c_str(), int(now.size()), SQLITE_TRANSIENT);
        // A repeat comes before a loan: a book already counted and also on loan is recorded as a
        // repeat. An unknown number has no branch, since the shelf's numbers are read from the
        // fund.
        const char* word = c.rows() ? "повторно" : l.rows() ? "на руках" : "на полке";
        sqlite3_bind_text(insert, 5, word, -1, SQLITE_STATIC);
        const std::string author = b.rows() ? b.text(b.at(0, 0)) : std::string();
        const std::string title = b.rows() ? b.text(b.at(0, 3)) : std::string();
        sqlite3_bind_text(insert, 6, author.c_str(), int(author.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 7, title.c_str(), int(title.size()), SQLITE_TRANSIENT);
        // Resetting a statement keeps its old bindings. Without these nulls a book on the shelf
        // would be stored with the reader of an earlier pass.
        if (reader.empty()) {
            sqlite3_bind_null(insert, 8);
            sqlite3_bind_null(insert, 9);
            sqlite3_bind_null(insert, 10);
        } else {
            sqlite3_bind_int64(insert, 8, l.at(0, 0).integer);
            sqlite3_bind_text(insert, 9, reader.c_str(), int(reader.size()), SQLITE_TRANSIENT);
            const std::string due = l.text(l.at(0, 1));
            sqlite3_bind_text(insert, 10, due.c_str(), int(due.size()), SQLITE_TRANSIENT);
        }
        if (sqlite3_step(insert) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db.handle()));
        // The commit comes before the listing, so each pass pays for its own write to the disk.
        exec(db.handle(), "commit");
        s.counters["rows"] = double(last.select({"1"}).rows());
    }
    // This statement was prepared by hand, so it is finalized by hand, before the database object
    // closes at the end of the function.
    sqlite3_finalize(insert);
}

// ------------------------------------------------------------ the result

void programSummary(benchmark::State& s)
{
    Query missing(conn.get()), loans(conn.get()), unknown(conn.get());
    missing.SetSQL(Stocktaking::missingStatement(true));
    loans.SetSQL(Stocktaking::loansToCheckStatement());
    unknown.SetSQL(Stocktaking::unknownStatement());
    for (auto _ : s) {
        // The three lists are added into one figure: 40 missing, 10 loans and 50 unknown would
        // show as 100 rows.
        int rows = 0;
        for (Query* q : {&missing, &loans, &unknown}) {
            q->Close();
            q->SetParam(0, ParamType::Integer, 1);
            q->Open();
            rows += q->RecordCount();
        }
        s.counters["rows"] = rows;
    }
}

void rawSummary(benchmark::State& s)
{
    Raw::Database db(dbPath);
    std::vector<std::unique_ptr<Raw::Statement>> lists;
    // Each text is taken by value, because the elements of the braced list are constant and the
    // replacement edits the text in place.
    for (QStringList sql : {Stocktaking::missingStatement(true), Stocktaking::loansToCheckStatement(),
                            Stocktaking::unknownStatement()}) {
        sql.replaceInStrings(QStringLiteral(":num"), QStringLiteral("?"));
        lists.push_back(std::make_unique<Raw::Statement>(db, sql.join(u' ').toStdString()));
    }
    for (auto _ : s) {
        size_t rows = 0;
        for (auto& st : lists) rows += st->select({"1"}).rows();
        s.counters["rows"] = double(rows);
    }
}

// ------------------------------------------------------------ the table

std::map<std::string, double> medians;
// Both maps are keyed by the name given to add(), such as "raw/scan", so the names in the final
// table must be spelled the same.
std::map<std::string, double> rowsOf;

// Keeps the medians for the final table while the usual console output goes on unchanged.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.aggregate_name == "median") {
                // The time is per iteration and in the unit set in add(), milliseconds, so the
                // table prints it without conversion.
                medians[r.run_name.function_name] = r.GetAdjustedRealTime();
                const auto rows = r.counters.find("rows");
                if (rows != r.counters.end()) rowsOf[r.run_name.function_name] = rows->second.value;
            }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Registers a benchmark with a fixed number of iterations, which also bounds how far the scans
// lengthen the session. Wall time is used because waiting for the disk at a commit takes hardly
// any processor time.
void add(const char* name, void (*fn)(benchmark::State&), int iterations)
{
    benchmark::RegisterBenchmark(name, [fn](benchmark::State& s) {
        try {
            fn(s);
        } catch (const std::exception& e) {
            // An exception must not leave the benchmark's function, or it would end the whole
            // program; here it stops only this benchmark and its message is shown.
            s.SkipWithError(e.what());
        }
    })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(iterations)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString source;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        // Takes --db with its folder out of the arguments and leaves the others for the benchmark
        // library. A --db at the very end has no folder, so it goes to the others and the usage is
        // printed.
        if (std::string(argv[i]) == "--db" && i + 1 < argc) source = QString::fromLocal8Bit(argv[++i]);
        else rest.push_back(argv[i]);
    }
    if (source.isEmpty()) {
        std::fprintf(stderr, "usage: bench_stocktaking --db DIR [benchmark flags]\n");
        return 2;
    }
    // Removes the folder when main returns, so it has to outlive the benchmark runs.
    QTemporaryDir copy;
    dbPath = QDir(copy.path()).filePath(Connection::FileName).toStdString();
    if (!QFile::copy(QDir(source).filePath(Connection::FileName), QString::fromStdString(dbPath))) {
        std::fprintf(stderr, "cannot copy the library of %s\n", qPrintable(source));
        return 1;
    }
    // A copied file takes over the permissions of its source. A read-only library would otherwise
    // give a copy that cannot be moved to the current version or written to.
    QFile::setPermissions(QString::fromStdString(dbPath), QFile::ReadOwner | QFile::WriteOwner);
    try {
        QElapsedTimer moving;
        moving.start();
        conn = std::make_unique<Connection>(copy.path());
        const qint64 movedMs = moving.elapsed();
        std::printf("library opened at version %d in %lld ms (a move from an older version included, copy %s)\n",
                    conn->schemaVersion(), movedMs,
                    conn->upgradeCopy().isEmpty() ? "none" : qPrintable(QFileInfo(conn->upgradeCopy()).fileName()));
        // The order of these steps matters: opening the library first brings the tables to the
        // version makeSession writes to, and loadNumbers then counts what makeSession wrote.
        conn.reset();
        makeSession();
        loadNumbers();
        conn = std::make_unique<Connection>(copy.path());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::printf("%lld books, a session of %lld scans\n", books, scansInSession);

    // Benchmarks run in this order. With no filter the three scan benchmarks add 1500 rows first,
    // so the later figures are over a session slightly longer than the one in the headings.
    add("program/scan", programScan, 100);
    add("raw/scan", rawScan, 100);
    add("program/scan-alone", programScanAlone, 100);
    add("program/last-scans", programLastScans, 50);
    add("raw/last-scans", rawLastScans, 50);
    add("program/counts", programCounts, 20);
    add("raw/counts", rawCounts, 20);
    add("program/summary", programSummary, 5);
    add("raw/summary", rawSummary, 5);
    add("program/missing", programMissing, 5);
    add("raw/missing", rawMissing, 5);

    int n = int(rest.size());
    // Takes the flags it knows out of the list and lowers n accordingly.
    benchmark::Initialize(&n, rest.data());
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    std::printf("\n== %lld books, a session of %lld scans: medians in ms ==\n", books, scansInSession);
    std::printf("%-44s %10s %10s %7s %8s  %s\n", "figure", "program", "raw", "ratio", "rows", "goal");
    const struct {
        const char* label;
        const char* program;
        const char* raw;
        // The limit for the program's median in milliseconds; 0 means that no goal is printed. An
        // empty raw name marks a figure without a raw counterpart.
        double goal;
    } figures[] = {{"a scan answered (recorded, counted, last 200)", "program/scan", "raw/scan", 16},
                   {"  of it: the scan recorded alone (program)", "program/scan-alone", "", 0},
                   {"  of it: the last 200 scans listed", "program/last-scans", "raw/last-scans", 0},
                   {"the counts read anew (each showing)", "program/counts", "raw/counts", 0},
                   {"the result: its three lists", "program/summary", "raw/summary", 300},
                   {"  of it: the books not found", "program/missing", "raw/missing", 0}};
    for (const auto& f : figures) {
        // An empty raw name is told by its first character and gives 0, which also makes the ratio
        // 0. Otherwise 8 ms against 2 ms prints 4.00.
        const double p = medians[f.program], r = *f.raw ? medians[f.raw] : 0;
        std::printf("%-44s %10.2f %10.2f %7.2f %8.0f  ", f.label, p, r, r > 0 ? p / r : 0, rowsOf[f.program]);
        // The goal is strict: 15.99 is under 16, and exactly 16 is not. A missed goal does not
        // change the exit code.
        if (f.goal > 0) std::printf("< %.0f ms %s", f.goal, p < f.goal ? "met" : "MISSED");
        std::printf("\n");
    }
    return 0;
}
