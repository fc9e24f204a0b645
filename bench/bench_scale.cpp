// The program at scale, each figure beside its limits: the raw engine doing
// the same selection on the same file (bench/RawSqlite.h), and where it says
// more, the program's own answer with nothing changed. Search keystrokes in
// the Books, Readers and Issue books windows, also right after another desk
// committed a change; start-up, the tables' images made behind the windows
// and the first list and search after a start; the loan lists and reports
// over a million loans; the spreadsheet export; peak memory. The program is
// measured as the librarian finds it a while after start-up: every table's
// image made in the background and taken in.
//
//   bench_scale --db DIR --empty DIR [benchmark flags]   figures, then a table
//   bench_scale --peak-memory program|raw --db DIR        peak memory (one process each)
//   bench_scale --db DIR --server URI [benchmark flags]   the same library on a
//       PostgreSQL server: keystrokes and start-up beside raw libpq running the
//       same statement, and start-up on the server beside start-up on the file
//
// The database folders are filled by foliarii-fill; bench/run.sh does it all.
#include "RawSqlite.h"
#include "BusyLoop.h"

#include "app/Forms.h"
#include "app/Startup.h"
#include "books/Knigi19.h"
#include "circulation/Istoriia24.h"
#include "circulation/KObarotS13.h"
#include "circulation/KObarotV15.h"
#include "controls/Choosers.h"
#include "controls/DBGrid.h"
#include "controls/Form.h"
#include "controls/Messages.h"
#include "data/Connection.h"
#include "data/DailyCopies.h"
#include "data/Dialect.h"
#include "data/LibraryCheck.h"
#include "data/Query.h"
#include "data/Server.h"
#include "data/TableImage.h"
#include "data/TableImages.h"
#include "data/Text.h"
#include "data/UDM.h"
#include "readers/Chitatel20.h"
#include "export/SpreadsheetExport.h"
#include "reports/Otchot122.h"
#include "reports/Napominaniia25.h"
#include "reports/Otchot223.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// ------------------------------------------------------------------ set-up

struct Options {
    QString db;     // the filled library
    QString empty;  // a library with empty tables
    QString peakMemory;  // "program" or "raw": measure peak memory only
    QString server;  // the same library on a server: its connection URI
};
Options opt;
long long bookCount = 0;
long long loanCount = 0;

std::string fileOf(const QString& folder) { return QDir(folder).filePath(QLatin1String(Connection::FileName)).toStdString(); }

long long countRows(const QString& folder, const char* table)
{
    Raw::Database db(fileOf(folder));
    Raw::Statement st(db, std::string("select count(*) from ") + table);
    return st.select().at(0, 0).integer;
}

// Boxes the windows would show are answered at once and remembered: a
// figure measured while a box came up is reported as failed.
QString lastBox;

void answerBoxes()
{
    Msg::setResponder([](const Msg::Box& box) {
        lastBox = box.text;
        std::fprintf(stderr, "box: %s\n", qPrintable(box.text));
        return box.buttons.contains(Msg::Button::Cancel) ? Msg::Button::Cancel
               : box.buttons.contains(Msg::Button::No)   ? Msg::Button::No
                                                         : Msg::Button::Ok;
    });
    TFormBase::setModalHook([](TFormBase*) { return 0; });
}

// The library of a folder, or the server's when the figures are taken there.
TDM* openLibrary(const QString& folder)
{
    if (!opt.server.isEmpty() && folder == opt.db) return new TDM(ServerAddress{opt.server, true});
    return new TDM(folder);
}

// One window on screen at a time, activated once as the librarian opens it.
TFormBase* shownForm = nullptr;

void showOnly(TFormBase* form)
{
    if (shownForm == form && form->isVisible()) return;
    if (shownForm) shownForm->hide();
    form->Activate();
    QApplication::processEvents();
    shownForm = form;
}

// Opens the library, creates every window, lets the program answer input.
// As the program does once its windows answer, the tables' images are then
// begun behind them (a timer of the event loop; withImages false leaves
// them out, for a figure that begins them itself).
void startProgram(const QString& folder, bool withImages = true)
{
    DM = openLibrary(folder);
    CreateForms();
    DM->ADOConnection1->server();  // as the program does: a refused server is said before any window
    if (withImages) QTimer::singleShot(0, [] { DM->ADOConnection1->images().buildInBackground(); });
    QApplication::processEvents();
}

void endProgram()
{
    shownForm = nullptr;
    DestroyForms();
    delete DM;
    DM = nullptr;
}

// The program as the librarian finds it a while after start-up on the filled
// library: every table's image made in the background and taken in. Made on
// first use, after the start-up figures (which make and end their own); a
// figure of a fresh start ends it first (endSession).
bool sessionMade = false;

void session()
{
    if (sessionMade) return;
    startProgram(opt.db);
    DM->ADOConnection1->images().waitForBackground();
    sessionMade = true;
}

void endSession()
{
    if (!sessionMade) return;
    endProgram();
    sessionMade = false;
}

// The rows of a grid's list (all of them, not only those shown so far).
int gridRows(QWidget* form, const char* grid)
{
    auto* g = form->findChild<DBGrid*>(QLatin1String(grid));
    return g && g->gridModel()->query() ? g->gridModel()->query()->RecordCount() : -1;
}

// A key released in a search box, then the frame the window paints.
void keystroke(QLineEdit* box)
{
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, box->text().right(1));
    QApplication::sendEvent(box, &release);
    QApplication::processEvents();
}

// A write of this desk that changes no value but counts as a change: the
// next list of the table lays the row over its image.
void writeTo(const QString& table, const QString& column)
{
    Query q(DM->ADOConnection1);
    q.SetSQL({QStringLiteral("update %1 set %2=%2 where rowid=(select min(rowid) from %1)").arg(table, column)});
    q.ExecSQL();
}

std::string pattern(const QString& typed) { return (Text::foldUpper(Text::trimBlanks(typed)) + u'%').toStdString(); }

// Iterations of one repetition: fewer on the large library, so the whole
// run stays within minutes on two shared cores.
int iterations(int small)
{
    if (bookCount >= 1000000) return 1;
    if (bookCount >= 100000) return std::max(1, small / 3);
    return small;
}

// ------------------------------------------------------------------ figures

// What a figure is measured beside: another benchmark, and what it does,
// printed with it. A limit that does other work than the program (a search
// of the program's held image beside the engine scanning the table, windows
// made beside statements run) is marked so: its ratio is a scale, not an
// overhead.
struct Limit {
    std::string name;      // benchmark name
    std::string does;      // printed beside it
    bool unlike = false;   // other work than the program's
    double ratioGoal = 0;  // the program within this many times the limit; 0: none
};

struct Figure {
    std::string label;
    std::string program;  // benchmark name
    std::vector<Limit> limits;
    double goalMs = 0;    // 0: no goal at this size
};
std::vector<Figure> figures;

bool onServer() { return !opt.server.isEmpty(); }

// The limits the figures use, by what they do.
Limit engineScan(const std::string& name)
{
    // A prefix search or a whole list: the program serves it from the
    // table's image it holds, the engine reads the table.
    return {name, onServer() ? "libpq: the server runs the statement" : "SQLite runs the statement over the table", true};
}
Limit engineSame(const std::string& name, const std::string& does) { return {name, does, false}; }
Limit heldImage(const std::string& name, const std::string& what = "the same key, nothing changed")
{
    return {name, "the program, image held: " + what, false};
}

benchmark::internal::Benchmark* add(const std::string& name, std::function<void(benchmark::State&)> fn, int iters,
                                    int reps = 5)
{
    return benchmark::RegisterBenchmark(name.c_str(), [fn](benchmark::State& s) {
               lastBox.clear();
               try {
                   fn(s);
               } catch (const std::exception& e) {
                   s.SkipWithError(e.what());
                   return;
               }
               if (!lastBox.isEmpty()) s.SkipWithError(qPrintable(QStringLiteral("a box came up: ") + lastBox));
           })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(iters)
        ->Repetitions(reps)
        ->ReportAggregatesOnly(true);
}

// The raw limit on the server: libpq runs the statement as the program's
// translation gives it, with the program's session settings, and each value
// is copied out.
void rawServerSelect(benchmark::State& s, const std::string& sql, const std::vector<std::string>& binds)
{
    PGconn* c = PQconnectdb(opt.server.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
    PQclear(PQexec(c, "set plan_cache_mode = force_custom_plan; set synchronize_seqscans = off; "
                      "set max_parallel_workers_per_gather = 0; set enable_indexscan = off; "
                      "set enable_indexonlyscan = off"));
    const QString serverSql = serverDialect(QString::fromStdString(sql));
    QList<QByteArray> texts;
    for (const std::string& b : binds) texts << QByteArray::fromStdString(b);
    PQclear(PQprepare(c, "raw", serverSql.toUtf8().constData(), 0, nullptr));
    std::vector<const char*> values;
    for (const QByteArray& b : texts) values.push_back(b.constData());
    size_t rows = 0;
    for (auto _ : s) {
        PGresult* r = PQexecPrepared(c, "raw", int(values.size()), values.data(), nullptr, nullptr, 0);
        if (PQresultStatus(r) != PGRES_TUPLES_OK) throw std::runtime_error(PQresultErrorMessage(r));
        std::string copied;
        rows = size_t(PQntuples(r));
        for (int i = 0; i < PQntuples(r); ++i)
            for (int f = 0; f < PQnfields(r); ++f) copied.append(PQgetvalue(r, i, f), size_t(PQgetlength(r, i, f)));
        benchmark::DoNotOptimize(copied.data());
        PQclear(r);
    }
    PQfinish(c);
    s.counters["rows"] = double(rows);
}

void rawSelect(benchmark::State& s, const std::string& sql, const std::vector<std::string>& binds)
{
    if (!opt.server.isEmpty()) return rawServerSelect(s, sql, binds);
    Raw::Database db(fileOf(opt.db));
    Raw::Statement st(db, sql);
    size_t rows = 0;
    for (auto _ : s) {
        auto result = st.select(binds);
        rows = result.rows();
        benchmark::DoNotOptimize(result.cells.data());
    }
    s.counters["rows"] = double(rows);
}

// A prefix search as the program sends it: on the server a plain prefix as
// the range of the folded column, any other pattern through like.
void rawSearch(benchmark::State& s, const QString& table, const QString& column, const std::string& pattern)
{
    if (!opt.server.isEmpty())
        if (const auto range = prefixRange(column, QString::fromStdString(pattern)))
            return rawSelect(s,
                             QStringLiteral("select rowid, * from %1 where 1=1 and %2")
                                 .arg(table, range->condition)
                                 .toStdString(),
                             {range->from.toStdString(), range->to.toStdString()});
    rawSelect(s, QStringLiteral("select rowid, * from %1 where 1=1 and upper(%2) like ?").arg(table, column).toStdString(),
              {pattern});
}

struct SearchBox {
    std::string key;          // e.g. books19
    std::string title;        // as printed
    std::function<TFormBase*()> form;
    const char* edit;
    const char* grid;
    QString table, column;    // what the box searches
    QString writeColumn;      // a column of the table a write touches
};

void registerKeystrokes(const SearchBox& b, const std::string& rawKey, double goal)
{
    struct Typed {
        const char* name;
        QString text;
    };
    const std::vector<Typed> typed = {{"3 letters \"ива\"", QStringLiteral("ива")},
                                      {"1 letter \"с\"", QStringLiteral("с")},
                                      {"empty box", QString()},
                                      {"typed % \"%ов\"", QStringLiteral("%ов")}};
    for (size_t i = 0; i < typed.size(); ++i) {
        const Typed t = typed[i];
        const std::string raw = "raw/" + rawKey + "/" + std::to_string(i);
        for (bool afterWrite : {false, true}) {
            const std::string name = "program/" + b.key + "/" + std::to_string(i) + (afterWrite ? "/after-write" : "");
            add(name,
                [b, t, afterWrite](benchmark::State& s) {
                    session();
                    TFormBase* form = b.form();
                    auto* box = form->findChild<QLineEdit*>(QLatin1String(b.edit));
                    if (!box) {
                        s.SkipWithError("the window has no such search box in this build");
                        return;
                    }
                    showOnly(form);
                    box->setText(t.text);
                    keystroke(box);  // the image of this moment, as the librarian's last key left it
                    for (auto _ : s) {
                        if (afterWrite) {
                            s.PauseTiming();
                            writeTo(b.table, b.writeColumn);
                            s.ResumeTiming();
                        }
                        keystroke(box);
                    }
                    s.counters["rows"] = gridRows(form, b.grid);
                },
                afterWrite ? std::min(iterations(6), 3) : iterations(30));
            std::vector<Limit> limits = {engineScan(raw)};
            if (afterWrite) limits.insert(limits.begin(), heldImage("program/" + b.key + "/" + std::to_string(i)));
            figures.push_back({b.title + ", " + t.name + (afterWrite ? ", first key after a write here" : ", steady"),
                               name, limits, goal});
        }
        if (rawKey == b.key)
            add(raw,
                [b, t](benchmark::State& s) { rawSearch(s, b.table, b.column, pattern(t.text)); },
                iterations(6));
    }
}

// ------------------------------------------------------------------ another desk

// Another desk committing a change while the program holds its images. On
// the file it is a raw SQLite connection of this process: the engine's
// data_version changes for every connection but the one that committed, so
// the program's connection learns of the change exactly as it would of
// another process's. On the server it is a raw libpq connection. Every
// statement commits on its own.
class OtherDesk {
public:
    OtherDesk()
    {
        if (!onServer()) {
            file_ = std::make_unique<Raw::Database>(fileOf(opt.db), true);
            return;
        }
        pg_ = PQconnectdb(opt.server.toUtf8().constData());
        if (PQstatus(pg_) != CONNECTION_OK) {
            const std::string why = PQerrorMessage(pg_);
            PQfinish(pg_);
            throw std::runtime_error("another desk: " + why);
        }
    }
    ~OtherDesk()
    {
        if (pg_) PQfinish(pg_);
    }
    OtherDesk(const OtherDesk&) = delete;
    OtherDesk& operator=(const OtherDesk&) = delete;

    // The rows of a select, each value as text (a null as empty).
    std::vector<std::vector<std::string>> select(const std::string& sql)
    {
        std::vector<std::vector<std::string>> out;
        if (file_) {
            const Raw::Result r = Raw::Statement(*file_, sql).select();
            for (size_t i = 0; i < r.rows(); ++i) {
                out.emplace_back();
                for (int c = 0; c < r.columns; ++c) {
                    const Raw::Cell& v = r.at(i, c);
                    out.back().push_back(v.type == SQLITE_INTEGER ? std::to_string(v.integer)
                                         : v.type == SQLITE_NULL  ? std::string()
                                                                  : r.text(v));
                }
            }
            return out;
        }
        PGresult* r = PQexec(pg_, sql.c_str());
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            const std::string why = PQresultErrorMessage(r);
            PQclear(r);
            throw std::runtime_error("another desk: " + why);
        }
        for (int i = 0; i < PQntuples(r); ++i) {
            out.emplace_back();
            for (int f = 0; f < PQnfields(r); ++f) out.back().push_back(PQgetvalue(r, i, f));
        }
        PQclear(r);
        return out;
    }

    // Runs a statement and commits it; an empty one is nothing.
    void run(const std::string& sql)
    {
        if (sql.empty()) return;
        if (file_) {
            char* error = nullptr;
            if (sqlite3_exec(file_->handle(), sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
                const std::string why = error ? error : "?";
                sqlite3_free(error);
                throw std::runtime_error("another desk: " + why + ": " + sql);
            }
            return;
        }
        PGresult* r = PQexec(pg_, sql.c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        const std::string why = ok ? std::string() : PQresultErrorMessage(r);
        PQclear(r);
        if (!ok) throw std::runtime_error("another desk: " + why + ": " + sql);
    }

private:
    std::unique_ptr<Raw::Database> file_;
    PGconn* pg_ = nullptr;
};

std::string quoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + '\'';
}

// A change another desk commits, and how it is undone: the figure times the
// program's first answer after change; setup and teardown, untimed, come
// before and after all of it.
struct DeskChange {
    std::string setup, change, undo, teardown;  // statements; empty: none
    int rows = 0;                               // rows the change adds to the list timed
};

// A change of the inventory book that makes one more, or one fewer, book
// whose author begins with "Ива".
DeskChange bookChange(OtherDesk& desk, const std::string& kind)
{
    const auto top = desk.select("select max(num), max(inv_nomer), count(*) from inventarnaia_kniga1");
    const std::string num = std::to_string(std::stoll(top.at(0).at(0)) + 1);
    const std::string inv = std::to_string(std::stoll(top.at(0).at(1)) + 1);
    const std::string insert = "insert into inventarnaia_kniga1 (num, num_v_kinv, dat_zap_k, inv_nomer, fam_avtor, "
                               "imia_avtor, otch_avtor, nazvanie, god_izdan, cena, num_ac_vib) values ("
                               + num + ", " + num + ", '2026-01-15', " + inv
                               + ", 'Ивашкин', 'Пётр', 'Ильич', 'Записана за другим столом', 2020, 150, 1)";
    const std::string remove = "delete from inventarnaia_kniga1 where inv_nomer = " + inv;
    if (kind == "insert") return {"", insert, remove, "", 1};
    if (kind == "delete") return {insert, remove, insert, remove, -1};
    // A book from the middle of the inventory book whose author does not begin so.
    const auto books = desk.select("select inv_nomer, fam_avtor from inventarnaia_kniga1 where fam_avtor is not null "
                                   "order by inv_nomer limit 50 offset "
                                   + std::to_string(std::stoll(top.at(0).at(2)) / 2));
    for (const auto& b : books)
        if (!Text::foldUpper(QString::fromStdString(b.at(1))).startsWith(QStringLiteral("ИВА")))
            return {"", "update inventarnaia_kniga1 set fam_avtor = 'Ивашкин' where inv_nomer = " + b.at(0),
                    "update inventarnaia_kniga1 set fam_avtor = " + quoted(b.at(1)) + " where inv_nomer = " + b.at(0),
                    "", 1};
    throw std::runtime_error("no book to rename");
}

// Runs at the end of a scope, whatever ends it.
struct Finally {
    std::function<void()> run;
    ~Finally()
    {
        try {
            run();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "undoing another desk's change: %s\n", e.what());
        }
    }
};

// The list after the change and after its undo, against the list before: a
// list without the change, or still with it, is an image served stale.
void checkFresh(int before, int delta, int after, int back)
{
    if (after != before + delta || back != before)
        throw std::runtime_error("a stale list: " + std::to_string(before) + " rows, " + std::to_string(after)
                                 + " after another desk's change (" + std::to_string(before + delta) + " expected), "
                                 + std::to_string(back) + " after its undo");
}

// The Books window's key "ива" right after another desk committed a change
// of the inventory book: the program lays the rows the log names over its
// image. Beside the same key with nothing changed (the image held) and the
// raw engine running the statement.
void registerOtherDeskKeystrokes(double goal)
{
    struct Case {
        std::string kind, title;
    };
    const std::vector<Case> cases = {
        {"surname", "renamed an author"},
        {"insert", "added a book"},
        {"delete", "deleted a book"},
    };
    for (const Case& c : cases) {
        const std::string name = "program/books19/0/other-desk/" + c.kind;
        add(name,
            [c](benchmark::State& s) {
                session();
                OtherDesk desk;
                const DeskChange change = bookChange(desk, c.kind);
                showOnly(Form19);
                Form19->RadioGroup1->setItemIndex(0);
                QLineEdit* box = Form19->Edit3;
                box->setText(QStringLiteral("ива"));
                desk.run(change.setup);
                keystroke(box);
                const Finally teardown{[&] {
                    desk.run(change.teardown);
                    keystroke(box);
                }};
                const int before = gridRows(Form19, "DBGrid1");
                for (auto _ : s) {
                    s.PauseTiming();
                    desk.run(change.change);
                    s.ResumeTiming();
                    keystroke(box);
                    s.PauseTiming();
                    const int after = gridRows(Form19, "DBGrid1");
                    desk.run(change.undo);
                    keystroke(box);
                    checkFresh(before, change.rows, after, gridRows(Form19, "DBGrid1"));
                    s.ResumeTiming();
                }
                s.counters["rows"] = before + change.rows;
            },
            iterations(15));
        figures.push_back({"Books (Form19) Edit3 \"ива\", first key after another desk " + c.title, name,
                           {heldImage("program/books19/0"), engineScan("raw/books19/0")}, goal});
    }
}

// ------------------------------------------------------------------ start-up

// The statements start-up runs, as the engine saw them (bound values
// inlined), with the time the engine spent on each.
struct Traced {
    std::string sql;
    double ms;
};

int traceStatement(unsigned, void* ctx, void* stmt, void* ns)
{
    auto* out = static_cast<std::vector<Traced>*>(ctx);
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    out->push_back({sql ? sql : "", double(*static_cast<sqlite3_int64*>(ns)) / 1e6});
    sqlite3_free(sql);
    return 0;
}

std::vector<Traced> traceStartup(const QString& folder)
{
    std::vector<Traced> traced;
    if (!opt.server.isEmpty() && folder == opt.db) return traced;  // the engine's trace is the file's
    DM = new TDM(folder);
    sqlite3_trace_v2(DM->ADOConnection1->handle(), SQLITE_TRACE_PROFILE, traceStatement, &traced);
    CreateForms();
    QApplication::processEvents();
    sqlite3_trace_v2(DM->ADOConnection1->handle(), 0, nullptr, nullptr);
    endProgram();
    return traced;
}

std::map<std::string, std::vector<Traced>> startupTrace;

// Start-up on a library with empty tables: start-up on a full one is to stay
// within 1.3 times it.
Limit startupOnEmpty()
{
    return {"program/startup/empty", "the program: the same start-up on empty tables", false, 1.3};
}

// Start-up to the first answer, beside the raw engine's floor and the
// further limits given (start-up on empty tables, on the file). As in the
// program, the tables' images are begun once the windows answer: their
// thread's start is in the figure, its work is not (it is a line of its own,
// "In the background after start-up").
void registerStartup(const std::string& key, const std::string& title, const QString* folder,
                     const std::vector<Limit>& more = {})
{
    add("program/" + key,
        [folder](benchmark::State& s) {
            for (auto _ : s) {
                startProgram(*folder);
                s.PauseTiming();
                endProgram();
                s.ResumeTiming();
            }
        },
        1, 9);  // short and noisy: more repetitions for the ratios between start-ups
    // The raw limit: open the file, read its schema, run the statements
    // start-up ran, copying every row out.
    add("raw/" + key,
        [folder, key](benchmark::State& s) {
            if (!opt.server.isEmpty() && *folder == opt.db) {
                // On the server the floor is the connection itself.
                for (auto _ : s) PQfinish(PQconnectdb(opt.server.toUtf8().constData()));
                return;
            }
            for (auto _ : s) {
                Raw::Database db(fileOf(*folder));
                size_t rows = Raw::Statement(db, "select * from sqlite_master").select().rows();
                for (const Traced& t : startupTrace[key]) {
                    sqlite3_stmt* probe = nullptr;
                    const bool readOnly = sqlite3_prepare_v2(db.handle(), t.sql.c_str(), -1, &probe, nullptr) == SQLITE_OK
                                          && probe && sqlite3_stmt_readonly(probe);
                    sqlite3_finalize(probe);
                    if (readOnly) rows += Raw::Statement(db, t.sql).select().rows();
                }
                benchmark::DoNotOptimize(rows);
            }
        },
        1);
    const bool connecting = onServer() && *folder == opt.db;
    std::vector<Limit> limits = {{"raw/" + key,
                                  connecting ? "libpq: connecting alone" : "SQLite: open, the schema, start-up's selects",
                                  true}};
    limits.insert(limits.end(), more.begin(), more.end());
    figures.push_back({title, "program/" + key, limits, 0});
}

// What start-up on the server waits for at its end: the server reached and
// its tables checked, begun while the windows are made. That alone, beside
// libpq's connecting alone.
void registerServerOpening()
{
    add("program/startup/server-opening",
        [](benchmark::State& s) {
            for (auto _ : s) {
                auto conn = std::make_unique<Connection>(ServerAddress{opt.server, false});
                s.PauseTiming();
                conn.reset();
                s.ResumeTiming();
            }
        },
        1, 9);
    figures.push_back({"Start-up on the server, its part: the server reached, its tables checked",
                       "program/startup/server-opening",
                       {{"raw/startup/large", "libpq: connecting alone", false}}, 0});
}

// Start-up as the program runs it on the first start of a day: the check of
// the file and the copy of the day run in their own thread while the windows
// are made; the figure ends at the first answer, not at the copy's end. Then
// that background work alone, beside the raw engine's quick check and backup.
void registerStartupWithDailyCopy(const QString* folder)
{
    static QTemporaryDir copies;
    static const DailyCopies::Settings settings{copies.path(), 7, 12};
    const auto removeCopy = [](const LibraryCheck& check) {
        if (!check.outcome().copyFailure.isEmpty() || !check.outcome().damage.isEmpty())
            throw std::runtime_error(qPrintable(check.outcome().copyFailure + check.outcome().damage));
        QFile::remove(check.outcome().copy);
    };
    add("program/startup/daily-copy",
        [folder, removeCopy](benchmark::State& s) {
            for (auto _ : s) {
                DM = openLibrary(*folder);
                std::unique_ptr<LibraryCheck> check;
                CreateForms();
                // As the program starts them: once the event loop runs, the
                // check and the copy, then the tables' images.
                QTimer::singleShot(0, [&] {
                    check = std::make_unique<LibraryCheck>(DM->ADOConnection1->filePath(), settings,
                                                           QDate(2026, 1, 1), std::function<void(const LibraryCheck::Outcome&)>());
                });
                QTimer::singleShot(0, [] { DM->ADOConnection1->images().buildInBackground(); });
                QApplication::processEvents();
                s.PauseTiming();
                if (!check) throw std::runtime_error("the check did not start");
                check->wait();
                endProgram();
                removeCopy(*check);
                s.ResumeTiming();
            }
        },
        1);
    figures.push_back({"Start-up with the check and the copy of the day running, this library",
                       "program/startup/daily-copy",
                       {{"raw/startup/large", "SQLite: open, the schema, start-up's selects", true}, startupOnEmpty()},
                       0});
    add("program/background/check-copy",
        [folder, removeCopy](benchmark::State& s) {
            for (auto _ : s) {
                LibraryCheck check(QString::fromStdString(fileOf(*folder)), settings, QDate(2026, 1, 1), {});
                check.wait();
                s.PauseTiming();
                removeCopy(check);
                s.ResumeTiming();
            }
        },
        1, 3);
    add("raw/background/check-copy",
        [folder](benchmark::State& s) {
            const std::string copy = QDir(copies.path()).filePath(QStringLiteral("raw.sqlite")).toStdString();
            for (auto _ : s) {
                Raw::Database db(fileOf(*folder));
                Raw::Statement(db, "PRAGMA quick_check").select();
                sqlite3* dest = nullptr;
                sqlite3_open(copy.c_str(), &dest);
                sqlite3_backup* b = sqlite3_backup_init(dest, "main", db.handle(), "main");
                sqlite3_backup_step(b, -1);
                sqlite3_backup_finish(b);
                sqlite3_close(dest);
                s.PauseTiming();
                std::remove(copy.c_str());
                s.ResumeTiming();
            }
        },
        1, 3);
    figures.push_back({"In the background: the quick check and the copy of the day (not waited for)",
                       "program/background/check-copy",
                       {engineSame("raw/background/check-copy", "SQLite: quick_check, then a backup of the file")}, 0});
}

// ------------------------------------------------------------------ a fresh start

// Every row of the six tables read by the raw engine, each value copied out.
void rawReadTables(benchmark::State& s)
{
    size_t rows = 0;
    if (onServer()) {
        PGconn* c = PQconnectdb(opt.server.toUtf8().constData());
        if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
        for (auto _ : s) {
            rows = 0;
            for (const TableDef& t : Schema::tables()) {
                const QString sql = serverDialect(QStringLiteral("select rowid, * from %1").arg(t.name));
                PGresult* r = PQexec(c, sql.toUtf8().constData());
                if (PQresultStatus(r) != PGRES_TUPLES_OK) throw std::runtime_error(PQresultErrorMessage(r));
                std::string copied;
                for (int i = 0; i < PQntuples(r); ++i)
                    for (int f = 0; f < PQnfields(r); ++f) copied.append(PQgetvalue(r, i, f), size_t(PQgetlength(r, i, f)));
                benchmark::DoNotOptimize(copied.data());
                rows += size_t(PQntuples(r));
                PQclear(r);
            }
        }
        PQfinish(c);
    } else {
        for (auto _ : s) {
            Raw::Database db(fileOf(opt.db));
            rows = 0;
            for (const TableDef& t : Schema::tables()) {
                const Raw::Result r = Raw::Statement(db, "select rowid, * from " + t.name.toStdString()).select();
                rows += r.rows();
                benchmark::DoNotOptimize(r.cells.data());
            }
        }
    }
    s.counters["rows"] = double(rows);
}

// A new start of the program on the filled library, its images made behind
// the windows and waited for: the shared session is ended first.
void freshStart()
{
    endSession();
    startProgram(opt.db);
    TableImages& images = DM->ADOConnection1->images();
    images.waitForBackground();
    for (const TableDef& t : Schema::tables())
        if (!images.ready(t)) throw std::runtime_error("the background made no image of " + t.name.toStdString());
}

// A new start of the program, the images begun behind the windows as the
// program begins them, and the desk answering until ms after the start.
void startAndWait(int ms)
{
    endSession();
    QElapsedTimer since;
    since.start();
    startProgram(opt.db);
    while (since.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

// The moments of a fresh start whose images were made behind the windows:
// the background's own time to make them all, Books opened for the first
// time (until its grid has its rows), and the first search of a column.
// Each repetition starts the program anew, untimed.
void registerFreshStart(double keyGoal)
{
    const int reps = bookCount >= 1000000 ? 3 : 5;
    add("program/background/images",
        [](benchmark::State& s) {
            for (auto _ : s) {
                s.PauseTiming();
                endSession();
                startProgram(opt.db, false);
                s.ResumeTiming();
                DM->ADOConnection1->images().buildInBackground();
                DM->ADOConnection1->images().waitForBackground();
                s.PauseTiming();
                for (const TableDef& t : Schema::tables())
                    if (!DM->ADOConnection1->images().ready(t))
                        throw std::runtime_error("the background made no image of " + t.name.toStdString());
                endProgram();
                s.ResumeTiming();
            }
        },
        1, 3);
    add("raw/background/images", rawReadTables, 1, 3);
    figures.push_back({"In the background after start-up: every table's image made (not waited for)",
                       "program/background/images",
                       {engineSame("raw/background/images", std::string(onServer() ? "libpq" : "SQLite")
                                                                + " reads the six tables whole (no search keys)")},
                       0});

    // Books opened, and a surname typed, at a moment after start-up: 1 s
    // and 5 s (the background still making the images, another process's
    // busy loop loading the machine) and after the background made every
    // image. The clock starts when the librarian opens the window.
    // (On the server the first rows as they lie: ordered by their places
    // the server would sort the whole table.)
    add("raw/books19/first-page",
        [](benchmark::State& s) {
            rawSelect(s,
                      std::string("select rowid, inv_nomer, nazvanie, fam_avtor, imia_avtor, otch_avtor, god_izdan,cena, "
                                  "dat_zap_k from inventarnaia_kniga1 ")
                          + (onServer() ? "limit 256" : "where rowid > -9223372036854775808 order by rowid limit 256"),
                      {});
        },
        iterations(30), 3);
    add("raw/books19/first-found",
        [](benchmark::State& s) {
            rawSelect(s,
                      std::string("select rowid, * from inventarnaia_kniga1 where upper(fam_avtor) like ? ")
                          + (onServer() ? "limit 64" : "order by rowid limit 64"),
                      {pattern(QStringLiteral("ива"))});
        },
        iterations(30), 3);
    // A search typed while the images are being made answers within this
    // at any size (once they are made, within keyGoal).
    constexpr double FirstKeyGoal = 50;
    for (int at : {1000, 5000, 0}) {
        const std::string when = at ? std::to_string(at / 1000) + "s" : "after-images";
        const std::string moment = at ? std::to_string(at / 1000) + " s after start-up (background at work, a busy loop beside)"
                                      : "after a start, once the background made every image";
        const std::string open = "program/fresh/books19-open/" + when, key = "program/fresh/books19-key/" + when;
        for (bool typing : {false, true}) {
            add(typing ? key : open,
                [at, typing](benchmark::State& s) {
                    int rows = 0, fromFile = 0;
                    for (auto _ : s) {
                        s.PauseTiming();
                        std::unique_ptr<BusyLoop> busy;
                        if (at) {
                            busy = std::make_unique<BusyLoop>();
                            startAndWait(at);
                        } else {
                            freshStart();
                        }
                        if (typing) {
                            showOnly(Form19);
                            Form19->RadioGroup1->setItemIndex(0);
                            Form19->Edit3->setText(QStringLiteral("ива"));
                        }
                        s.ResumeTiming();
                        if (typing) {
                            keystroke(Form19->Edit3);
                        } else {
                            Form19->Activate();
                            QApplication::processEvents();
                        }
                        Form19->DBGrid1->viewport()->repaint();  // the first screenful drawn
                        s.PauseTiming();
                        rows = Form19->ADOQuery2->FetchedCount();
                        fromFile = Form19->ADOQuery2->FromTableImage() ? 0 : 1;
                        busy.reset();
                        endProgram();
                        if (rows <= 0) throw std::runtime_error("the Books window showed no rows");
                        s.ResumeTiming();
                    }
                    s.counters["rows"] = rows;
                    s.counters["from file"] = fromFile;
                },
                1, reps);
        }
        if (at) {
            figures.push_back({"Books (Form19) opened " + moment + ": its first screenful", open,
                               {heldImage("program/fresh/books19-open/after-images", "opened once the images are made"),
                                engineSame("raw/books19/first-page", std::string(onServer() ? "libpq" : "SQLite") + " reads the list's first 256 rows")},
                               100});
            figures.push_back({"Books (Form19) Edit3, 3 letters \"ива\", typed " + moment, key,
                               {heldImage("program/fresh/books19-key/after-images", "typed once the images are made"),
                                engineSame("raw/books19/first-found", std::string(onServer() ? "libpq" : "SQLite") + " finds the first 64 books of the surname")},
                               FirstKeyGoal});
        } else {
            figures.push_back({"Books (Form19) opened " + moment, open,
                               {heldImage("program/books19/2", "the empty box's key, every book"),
                                engineScan("raw/books19/list")},
                               100});
            figures.push_back({"Books (Form19) Edit3, 3 letters \"ива\", the first search " + moment, key,
                               {heldImage("program/books19/0", "the same key, searched before"), engineScan("raw/books19/0")},
                               keyGoal});
        }
    }
    add("raw/books19/list",
        [](benchmark::State& s) {
            rawSelect(s,
                      "select rowid, inv_nomer, nazvanie, fam_avtor, imia_avtor, otch_avtor, god_izdan,cena, dat_zap_k "
                      "from inventarnaia_kniga1 where 1=1",
                      {});
        },
        1, 3);
}

// ------------------------------------------------------------------ lists of loans

void registerLoanLists()
{
    const int loanIters = loanCount >= 500000 ? 1 : 3;
    // Return books, "Все": from "Долг" back to every loan.
    for (bool afterWrite : {false, true}) {
        const std::string name = std::string("program/return13/all") + (afterWrite ? "/after-write" : "");
        add(name,
            [afterWrite](benchmark::State& s) {
                session();
                showOnly(Form13);
                for (auto _ : s) {
                    s.PauseTiming();
                    Form13->RadioGroup1->setItemIndex(0);
                    if (afterWrite) writeTo(QStringLiteral("vidacha_knig31"), QStringLiteral("coctoianie"));
                    QApplication::processEvents();
                    s.ResumeTiming();
                    Form13->RadioGroup1->setItemIndex(2);
                    QApplication::processEvents();
                }
                s.counters["rows"] = gridRows(Form13, "DBGrid1");
            },
            loanIters, afterWrite ? 3 : 5);
        std::vector<Limit> limits = {engineScan("raw/loans/all")};
        if (afterWrite) limits.insert(limits.begin(), heldImage("program/return13/all", "\"Все\", nothing changed"));
        figures.push_back({std::string("Return books (Form13) \"Все\"") + (afterWrite ? ", first after a write here" : ", steady"),
                           name, limits, 500});
    }
    add("raw/loans/all", [](benchmark::State& s) { rawSelect(s, "select rowid, * from vidacha_knig31", {}); },
        loanIters, 3);
    // "Все" again right after another desk lent a book: the list of every
    // loan with the new one laid over the image. ("Долг" goes to the engine:
    // it is no list an image answers.)
    add("program/return13/all/other-desk",
        [](benchmark::State& s) {
            session();
            OtherDesk desk;
            const auto top = desk.select("select max(num) from vidacha_knig31");
            const auto book = desk.select("select inv_nomer from inventarnaia_kniga1 order by inv_nomer limit 1");
            const auto reader = desk.select("select num_chit_b from formuliar_chitatelia2 order by num_chit_b limit 1");
            const std::string num = std::to_string(std::stoll(top.at(0).at(0)) + 1);
            const std::string lend = "insert into vidacha_knig31 (num, inv_num, num_chit_b, data_vid, data_vozvr, "
                                     "coctoianie) values ("
                                     + num + ", " + book.at(0).at(0) + ", " + reader.at(0).at(0)
                                     + ", '15.01.2026', '2026-01-25', 'Долг')";
            const std::string undo = "delete from vidacha_knig31 where num = " + num;
            showOnly(Form13);
            const auto all = [] {
                Form13->RadioGroup1->setItemIndex(0);
                QApplication::processEvents();
                Form13->RadioGroup1->setItemIndex(2);
                QApplication::processEvents();
            };
            all();
            const int before = gridRows(Form13, "DBGrid1");
            for (auto _ : s) {
                s.PauseTiming();
                Form13->RadioGroup1->setItemIndex(0);
                QApplication::processEvents();
                desk.run(lend);
                s.ResumeTiming();
                Form13->RadioGroup1->setItemIndex(2);
                QApplication::processEvents();
                s.PauseTiming();
                const int after = gridRows(Form13, "DBGrid1");
                desk.run(undo);
                all();
                checkFresh(before, 1, after, gridRows(Form13, "DBGrid1"));
                s.ResumeTiming();
            }
            s.counters["rows"] = before + 1;
        },
        loanIters, 3);
    figures.push_back({"Return books (Form13) \"Все\", first after another desk lent a book", "program/return13/all/other-desk",
                       {heldImage("program/return13/all", "\"Все\", nothing changed"), engineScan("raw/loans/all")}, 500});

    // Debtors: each showing reads the debts anew.
    add("program/debtors23",
        [](benchmark::State& s) {
            session();
            for (auto _ : s) {
                Form23->Activate();
                QApplication::processEvents();
                s.PauseTiming();
                Form23->hide();
                s.ResumeTiming();
            }
            s.counters["rows"] = gridRows(Form23, "DBGrid1");
        },
        loanIters, 3);
    add("raw/debtors",
        [](benchmark::State& s) {
            rawSelect(s,
                      "select rowid, inv_num, num_chit_b, data_vid, data_vozvr,coctoianie from vidacha_knig31 "
                      "where coctoianie='Долг'",
                      {});
        },
        loanIters, 3);
    figures.push_back({"Debtors (Form23) activation", "program/debtors23",
                       {engineSame("raw/debtors", "SQLite runs the window's statement")}, 0});

    // Issues on a date: "Поиск" on a date with loans, then "Отобразить все".
    const QDate day(2010, 5, 14);
    const std::string dayPattern = (Text::shortDate(day) + u'%').toStdString();
    const auto dateWindow = [day] {
        session();
        showOnly(Form22);
        Form22->DateTimePicker2->setDate(day);
    };
    add("program/ondate22/search",
        [dateWindow](benchmark::State& s) {
            dateWindow();
            Form22->Button3->click();  // the first search takes the loans' image
            for (auto _ : s) {
                Form22->Button3->click();
                QApplication::processEvents();
            }
            s.counters["rows"] = gridRows(Form22, "DBGrid1");
        },
        iterations(30) * 3);
    add("raw/ondate/search",
        [dayPattern](benchmark::State& s) {
            rawSearch(s, QStringLiteral("vidacha_knig31"), QStringLiteral("data_vid"), dayPattern);
        },
        loanIters, 3);
    figures.push_back({"Issues on date (Form22) \"Поиск\" " + Text::shortDate(day).toStdString(),
                       "program/ondate22/search", {engineScan("raw/ondate/search")}, 5});
    add("program/ondate22/all",
        [dateWindow](benchmark::State& s) {
            dateWindow();
            for (auto _ : s) {
                Form22->Button5->click();
                QApplication::processEvents();
            }
            s.counters["rows"] = gridRows(Form22, "DBGrid1");
        },
        iterations(9));
    add("raw/ondate/all",
        [](benchmark::State& s) {
            rawSelect(s, "select rowid, * from vidacha_knig31 where 1=1 and upper(data_vid) like ?", {"%"});
        },
        loanIters, 3);
    figures.push_back({"Issues on date (Form22) \"Отобразить все\"", "program/ondate22/all",
                       {engineScan("raw/ondate/all")}, 0});
}

// ------------------------------------------------------------------ the desk's scanner

// A number the librarian scans: typed into a box key by key as a scanner
// types it, untimed; the Enter that looks it up is the figure.
void typeDigits(QLineEdit* box, const QString& digits)
{
    box->setFocus();
    box->clear();
    for (const QChar c : digits) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(box, &release);
    }
}

void pressEnter(QLineEdit* box)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(box, &release);
    QApplication::processEvents();
}

// The value of a column in the middle row of a selection, as text.
std::string middleValue(const std::string& column, const std::string& from)
{
    Raw::Database db(fileOf(opt.db));
    const long long n = Raw::Statement(db, "select count(*) " + from).select().at(0, 0).integer;
    Raw::Statement st(db, "select " + column + " " + from + " limit 1 offset " + std::to_string(n / 2));
    const Raw::Result r = st.select();
    if (r.rows() == 0) throw std::runtime_error("no row " + from);
    return std::to_string(r.at(0, 0).integer);
}

// A scanned number and Enter: Issue books makes the book with that inventory
// number (the reader with that card number) its list's one row; Return books
// selects the book's open loan in the list of every loan. Beside each, the
// engine's own lookup of the same number.
void registerScans(double goal)
{
    struct Scan {
        std::string key, title;
        std::function<TFormBase*()> form;
        const char* edit;
        const char* grid;
        std::string column, from, rawSql;
    };
    const std::vector<Scan> scans = {
        {"scan15/book", "Issue books (Form15) Edit2, a scanned inventory number + Enter",
         [] { return static_cast<TFormBase*>(Form15); }, "Edit2", "DBGrid1", "inv_nomer", "from inventarnaia_kniga1",
         "select rowid, * from inventarnaia_kniga1 where inv_nomer = ?"},
        {"scan15/reader", "Issue books (Form15) Edit4, a scanned card number + Enter",
         [] { return static_cast<TFormBase*>(Form15); }, "Edit4", "DBGrid3", "num_chit_b", "from formuliar_chitatelia2",
         "select rowid, * from formuliar_chitatelia2 where num_chit_b = ?"},
        {"scan13/loan", "Return books (Form13) \"Все\", a scanned inventory number + Enter",
         [] { return static_cast<TFormBase*>(Form13); }, "Edit1", "DBGrid1", "inv_num",
         "from vidacha_knig31 where coctoianie='Долг'",
         "select rowid, num from vidacha_knig31 where inv_num = ? and coctoianie = 'Долг' order by num"},
    };
    for (const Scan& sc : scans) {
        add("program/" + sc.key,
            [sc](benchmark::State& s) {
                const QString number = QString::fromStdString(middleValue(sc.column, sc.from));
                session();
                TFormBase* form = sc.form();
                auto* box = form->findChild<QLineEdit*>(QLatin1String(sc.edit));
                if (!box) {
                    s.SkipWithError("the window has no such box in this build");
                    return;
                }
                showOnly(form);
                for (auto _ : s) {
                    s.PauseTiming();
                    typeDigits(box, number);  // typed anew: Enter looks it up, never returns the loan
                    QApplication::processEvents();
                    s.ResumeTiming();
                    pressEnter(box);
                }
                s.counters["rows"] = gridRows(form, sc.grid);
            },
            iterations(30));
        add("raw/" + sc.key,
            [sc](benchmark::State& s) { rawSelect(s, sc.rawSql, {middleValue(sc.column, sc.from)}); },
            iterations(30));
        // Return books also finds the loan's row among every loan it lists.
        const bool alone = sc.key == "scan13/loan";
        figures.push_back({sc.title, "program/" + sc.key,
                           {{"raw/" + sc.key,
                             std::string(onServer() ? "libpq" : "SQLite") + ": the lookup by the index"
                                 + (alone ? " alone (the program also finds its row in the list)" : ""),
                             alone}},
                           goal});
    }
}

// ------------------------------------------------------------------ histories

// "История" of the reader with the most loans and of the book lent most
// often: the History window shown for the current row of a list holding
// them, beside the raw engine running the window's statement.
void registerHistories()
{
    struct Subject {
        std::string key, title;
        const char* table;     // the list the button is pressed in
        const char* column;    // its column that names the subject
        const char* loansColumn;
        bool reader;
    };
    const std::vector<Subject> subjects = {
        {"reader", "History (Form24) of the reader with the most loans", "formuliar_chitatelia2", "num_chit_b",
         "num_chit_b", true},
        {"book", "History (Form24) of the book lent most often", "inventarnaia_kniga1", "inv_nomer", "inv_num", false},
    };
    for (const Subject& subject : subjects) {
        Raw::Database db(fileOf(opt.db));
        const Raw::Result most =
            Raw::Statement(db, std::string("select ") + subject.loansColumn + ", count(*) from vidacha_knig31 group by 1 "
                                                                               "order by 2 desc limit 1")
                .select();
        if (most.rows() == 0) continue;
        const std::string number = std::to_string(most.at(0, 0).integer);
        // The statement the window runs, shared with the raw figure once the
        // window has run it.
        auto statement = std::make_shared<std::string>();
        add("program/history24/" + subject.key,
            [subject, number, statement](benchmark::State& s) {
                session();
                Query list(DM->ADOConnection1);
                list.SetSQL({QStringLiteral("select * from %1 where %2 = %3")
                                 .arg(QLatin1String(subject.table), QLatin1String(subject.column),
                                      QString::fromStdString(number))});
                list.Open();
                const auto show = [&] {
                    if (subject.reader) Form24->ShowReaderHistory(list);
                    else Form24->ShowBookHistory(list);
                    QApplication::processEvents();
                };
                show();
                *statement = translateStatement(Form24->ADOQuery1->SQL().join(u'\n')).sql.toStdString();
                for (auto _ : s) show();
                s.counters["rows"] = gridRows(Form24, "DBGrid1");
            },
            iterations(30));
        add("raw/history/" + subject.key,
            [statement, number](benchmark::State& s) {
                if (statement->empty()) throw std::runtime_error("the window's figure did not run first");
                std::string sql = *statement;
                sql.replace(sql.find('?'), 1, number);
                rawSelect(s, sql, {});
            },
            iterations(30));
        figures.push_back({subject.title + " (" + std::to_string(most.at(0, 1).integer) + " loans)",
                           "program/history24/" + subject.key,
                           {engineSame("raw/history/" + subject.key, "SQLite runs the window's statement")}, 50});
    }
}

// ------------------------------------------------------------------ export

QString documents;  // where the workbooks go; emptied after each

void clearDocuments()
{
    QDir d(documents);
    for (const QString& f : d.entryList(QDir::Files | QDir::Hidden)) d.remove(f);
}

void registerExport()
{
    add("program/export19",
        [](benchmark::State& s) {
            session();
            showOnly(Form19);
            Form19->RadioGroup1->setItemIndex(0);
            Form19->Edit3->clear();
            keystroke(Form19->Edit3);  // the whole fund listed
            SpreadsheetExport::setOpener([](const QString&) { return true; });
            for (auto _ : s) {
                ExportToSpreadsheet(*Form19->ADOQuery2, *Form19->DBGrid1, QStringLiteral("Книжный фонд"),
                                    QStringLiteral("Книги"));
                s.PauseTiming();
                clearDocuments();
                s.ResumeTiming();
            }
            SpreadsheetExport::setOpener({});
            s.counters["rows"] = Form19->ADOQuery2->RecordCount();
        },
        1, 3);
    // The raw limit: libxlsxwriter writing the same cells from rows read
    // before it (the window's list holds its rows already). The list after a
    // search holds every column of the table, as the search's statement
    // selects them, and so does the sheet: the title in B1, in row 3 the
    // grid's title of each column (its name where the grid has none), from
    // row 4 numbers as numbers, the date of entry as a date, texts as texts,
    // every cell bordered, the columns between the second and the last sized
    // to their longest text.
    add("raw/export",
        [](benchmark::State& s) {
            Raw::Database db(fileOf(opt.db));
            const Raw::Result rows = Raw::Statement(db, "select * from inventarnaia_kniga1").select();
            const std::vector<std::string> titles = {"num", "num_v_kinv", "Дата записи в инвентарную книгу",
                                                     "Инвентарный №", "Фамилия", "Имя", "Отчество", "Название",
                                                     "Год издания", "Цена", "num_ac_vib"};
            const int dateColumn = 2;
            const auto chars = [](const std::string& utf8) {
                size_t n = 0;
                for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
                return n;
            };
            const std::string path = QDir(documents).filePath(QStringLiteral("raw.xlsx")).toStdString();
            for (auto _ : s) {
                lxw_workbook* wb = workbook_new(path.c_str());
                lxw_worksheet* ws = workbook_add_worksheet(wb, "Книжный фонд");
                lxw_format* big = workbook_add_format(wb);
                format_set_font_size(big, 14);
                lxw_format* cell = workbook_add_format(wb);
                format_set_border(cell, LXW_BORDER_THIN);
                lxw_format* dateCell = workbook_add_format(wb);
                format_set_border(dateCell, LXW_BORDER_THIN);
                format_set_num_format(dateCell, "dd.mm.yyyy");
                worksheet_set_row(ws, 0, 18.75, big);
                worksheet_write_string(ws, 0, 1, "Книги", big);
                std::vector<size_t> longest;
                for (size_t c = 0; c < titles.size(); ++c) {
                    worksheet_write_string(ws, 2, lxw_col_t(c + 1), titles[c].c_str(), cell);
                    longest.push_back(chars(titles[c]));
                }
                for (size_t r = 0; r < rows.rows(); ++r)
                    for (int c = 0; c < rows.columns; ++c) {
                        const Raw::Cell& v = rows.at(r, c);
                        const auto row = lxw_row_t(r + 3);
                        const auto col = lxw_col_t(c + 1);
                        size_t shown = 0;
                        if (v.type == SQLITE_NULL) {
                            worksheet_write_blank(ws, row, col, cell);
                        } else if (v.type == SQLITE_INTEGER) {
                            worksheet_write_number(ws, row, col, double(v.integer), cell);
                            shown = std::to_string(v.integer).size();
                        } else if (c == dateColumn) {
                            const std::string iso = rows.text(v);
                            lxw_datetime d = {std::atoi(iso.c_str()), std::atoi(iso.c_str() + 5),
                                              std::atoi(iso.c_str() + 8), 0, 0, 0};
                            worksheet_write_datetime(ws, row, col, &d, dateCell);
                            shown = 10;
                        } else {
                            const std::string text = rows.text(v);
                            worksheet_write_string(ws, row, col, text.c_str(), cell);
                            shown = chars(text);
                        }
                        longest[size_t(c)] = std::max(longest[size_t(c)], shown);
                    }
                for (size_t c = 1; c + 1 < titles.size(); ++c)
                    worksheet_set_column(ws, lxw_col_t(c + 1), lxw_col_t(c + 1),
                                         std::min<double>(255, double(longest[c]) + 2), nullptr);
                worksheet_set_column(ws, 1, 1, 16, nullptr);
                workbook_close(wb);
                s.PauseTiming();
                clearDocuments();
                s.ResumeTiming();
            }
            s.counters["rows"] = double(rows.rows());
        },
        1, 3);
    figures.push_back({"Export of the Books list to a workbook", "program/export19",
                       {{"raw/export", "libxlsxwriter writes the same cells (rows read before)", false, 1.2}}, 3000});
}

// ------------------------------------------------------------------ the table

struct Result {
    double ms = 0;
    double rows = -1;
    std::string error;
};
std::map<std::string, Result> results;

class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            Result& out = results[r.run_name.function_name];
            if (r.error_occurred) {
                out.error = r.error_message;
            } else if (r.aggregate_name == "median") {
                out.ms = r.GetAdjustedRealTime();
                const auto rows = r.counters.find("rows");
                if (rows != r.counters.end()) out.rows = rows->second.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

// Pads to a width in characters, not bytes (the labels hold Cyrillic).
std::string padded(const std::string& s, int width)
{
    int chars = 0;
    for (unsigned char c : s) chars += (c & 0xC0) != 0x80;
    return s + std::string(size_t(std::max(0, width - chars)), ' ');
}

std::string figureText(const std::string& name)
{
    const auto it = results.find(name);
    if (it == results.end()) return "-";
    if (!it->second.error.empty()) return "failed";
    char buf[32];
    std::snprintf(buf, sizeof buf, it->second.ms < 10 ? "%.2f" : "%.1f", it->second.ms);
    return buf;
}

// One line of the table: a figure with its first limit, or a further limit
// of the figure above under an empty label.
void printLine(const std::string& label, const std::string& program, const std::string& limit,
               const std::string& ratio, const std::string& rows, const std::string& goal, const std::string& does)
{
    std::printf("%s %9s %9s %7s %8s  %-17s %s\n", padded(label, 78).c_str(), program.c_str(), limit.c_str(),
                ratio.c_str(), rows.c_str(), goal.c_str(), does.c_str());
}

void printTable()
{
    std::printf("\n== %lld books, %lld loans%s: medians in ms ==\n", bookCount, loanCount,
                onServer() ? " on a PostgreSQL server" : "");
    std::printf("Each figure beside its limits, a line each: the limit's time, program / limit, what the limit does.\n"
                "[unlike work]: the limit does other work than the program (a table read by the engine beside the\n"
                "program's held image, statements beside windows made): its ratio is a scale, not an overhead.\n");
    printLine("figure", "program", "limit", "ratio", "rows", "goal", "the limit");
    const auto find = [](const std::string& name) { return results.count(name) ? &results[name] : nullptr; };
    for (const Figure& f : figures) {
        const Result* p = find(f.program);
        if (!p) continue;  // not run (--benchmark_filter)
        const bool ok = p->error.empty();
        char rows[32] = "-";
        if (p->rows >= 0) std::snprintf(rows, sizeof rows, "%.0f", p->rows);
        std::string goal;
        if (f.goalMs > 0 && ok) {
            char buf[48];
            std::snprintf(buf, sizeof buf, "< %g %s", f.goalMs, p->ms < f.goalMs ? "met" : "MISSED");
            goal = buf;
        }
        const std::vector<Limit> none = {{"", "", false}};
        const std::vector<Limit>& limits = f.limits.empty() ? none : f.limits;
        for (size_t i = 0; i < limits.size(); ++i) {
            const Limit& l = limits[i];
            const Result* r = find(l.name);
            std::string ratio = "-";
            std::string ratioGoal;
            if (ok && r && r->error.empty() && r->ms > 0) {
                char buf[48];
                std::snprintf(buf, sizeof buf, "%.2f", p->ms / r->ms);
                ratio = buf;
                if (l.ratioGoal > 0) {
                    std::snprintf(buf, sizeof buf, "<= %gx %s", l.ratioGoal, p->ms / r->ms <= l.ratioGoal ? "met" : "MISSED");
                    ratioGoal = buf;
                }
            }
            const std::string does = l.does + (l.unlike ? " [unlike work]" : "");
            if (i == 0)
                printLine(f.label, figureText(f.program), r ? figureText(l.name) : "-", ratio, rows,
                          ratioGoal.empty() ? goal : goal + (goal.empty() ? "" : ", ") + ratioGoal, does);
            else
                printLine("", "", r ? figureText(l.name) : "-", ratio, "", ratioGoal, does);
        }
        if (!ok) std::printf("    program: %s\n", p->error.c_str());
        static std::set<std::string> told;  // a limit's failure once
        for (const Limit& l : f.limits)
            if (const Result* r = find(l.name); r && !r->error.empty() && told.insert(l.name).second)
                std::printf("    %s: %s\n", l.name.c_str(), r->error.c_str());
    }
    // What start-up asks of the engine, largest first.
    std::vector<Traced> traced = startupTrace["startup/large"];
    double total = 0;
    for (const Traced& t : traced) total += t.ms;
    std::sort(traced.begin(), traced.end(), [](const Traced& a, const Traced& b) { return a.ms > b.ms; });
    std::printf("Start-up ran %zu statements, %.1f ms inside the engine (one traced run); the largest:\n",
                traced.size(), total);
    for (size_t i = 0; i < traced.size() && i < 4; ++i) {
        std::string sql = traced[i].sql;
        std::replace(sql.begin(), sql.end(), '\n', ' ');
        std::printf("    %7.1f ms  %.110s\n", traced[i].ms, sql.c_str());
    }
}

// ------------------------------------------------------------------ debtors: days late, reminders

// Debtors as a grid painting its whole list would show it: the activation,
// then the days late and the look of every row worked out once; beside the
// raw engine selecting the same rows and counting the days itself. And the
// reminders window reading every late reader with his books.
void registerDebtorsLate()
{
    const int loanIters = loanCount >= 500000 ? 1 : 3;
    add("program/debtors23/late",
        [](benchmark::State& s) {
            session();
            double late = 0;
            for (auto _ : s) {
                Form23->Activate();
                QApplication::processEvents();
                const QAbstractItemModel* m = Form23->DBGrid1->model();
                const int days = m->columnCount() - 1;
                late = 0;
                for (int r = 0; r < m->rowCount(); ++r) {
                    const QVariant shown = m->index(r, days).data();
                    if (m->index(r, 0).data(Qt::FontRole).isValid()) ++late;
                    benchmark::DoNotOptimize(shown);
                }
                s.PauseTiming();
                Form23->hide();
                s.ResumeTiming();
            }
            s.counters["rows"] = gridRows(Form23, "DBGrid1");
            s.counters["late"] = late;
        },
        loanIters, 3);
    add("raw/debtors/late",
        [](benchmark::State& s) {
            rawSelect(s,
                      "select rowid, inv_num, num_chit_b, data_vid, data_vozvr,coctoianie, "
                      "case when data_vozvr < date('now', 'localtime') "
                      "then julianday('now', 'localtime', 'start of day') - julianday(data_vozvr) end "
                      "from vidacha_knig31 where coctoianie='Долг'",
                      {});
        },
        loanIters, 3);
    figures.push_back({"Debtors (Form23) activation, days late of every row once", "program/debtors23/late",
                       {engineSame("raw/debtors/late", "SQLite: the statement, the days counted by it")}, 0});

    add("program/reminders25",
        [](benchmark::State& s) {
            session();
            for (auto _ : s) Form25->ShowFor(std::nullopt);  // activation reads every late reader
        },
        loanIters, 3);
    add("raw/reminders",
        [](benchmark::State& s) {
            const std::string today = Text::today().toString(Qt::ISODate).toStdString();
            Raw::Database db(fileOf(opt.db));
            Raw::Statement loans(db, "select inv_num, num_chit_b, data_vid, data_vozvr from vidacha_knig31 "
                                     "where coctoianie='Долг' and data_vozvr<? order by data_vozvr, inv_num");
            Raw::Statement books(db, "select inv_nomer, fam_avtor, imia_avtor, otch_avtor, nazvanie "
                                     "from inventarnaia_kniga1 where inv_nomer in (select inv_num from vidacha_knig31 "
                                     "where coctoianie='Долг' and data_vozvr<?) order by num");
            Raw::Statement readers(db, "select num_chit_b, familia, imia, otchectvo, cex from formuliar_chitatelia2 "
                                       "where num_chit_b in (select num_chit_b from vidacha_knig31 "
                                       "where coctoianie='Долг' and data_vozvr<?) order by num");
            size_t rows = 0;
            for (auto _ : s) {
                const Raw::Result l = loans.select({today}), b = books.select({today}), r = readers.select({today});
                rows = l.rows();
                benchmark::DoNotOptimize(b.cells.data());
                benchmark::DoNotOptimize(r.cells.data());
            }
            s.counters["rows"] = double(rows);
        },
        loanIters, 3);
    figures.push_back({"Reminders (Form25) activation: every late reader and his books", "program/reminders25",
                       {engineSame("raw/reminders", "SQLite: the late loans, their books and readers")}, 0});
}

// ------------------------------------------------------------------ peak memory

// Peak memory at start-up, once the tables' images are made in the
// background, and with every window opened once after that (activated, as
// the librarian opens it from the menu, so every list is read once); or with
// the raw engine holding a copy of every table: one process each, so peaks
// do not mix.
int peakMemory()
{
    if (opt.peakMemory == QLatin1String("raw")) {
        Raw::Database db(fileOf(opt.db));
        std::vector<Raw::Result> tables;
        for (const char* t : {"inventarnaia_kniga1", "formuliar_chitatelia2", "vidacha_knig31", "razd", "Goroda4",
                              "kem_vidan"})
            tables.push_back(Raw::Statement(db, std::string("select rowid, * from ") + t).select());
        std::printf("peak raw %ld\n", Raw::statusKb("VmHWM"));
        return 0;
    }
    startProgram(opt.db);
    const long afterStart = Raw::statusKb("VmHWM");
    DM->ADOConnection1->images().waitForBackground();
    sessionMade = true;
    const long afterImages = Raw::statusKb("VmHWM");
    // What each window adds, in the order opened: its lists and their
    // views of the images (the images themselves are counted before).
    for (QWidget* w : AllForms()) {
        auto* form = qobject_cast<TFormBase*>(w);
        if (!form) continue;
        const long before = Raw::statusKb("VmRSS");
        form->Activate();
        QApplication::processEvents();
        form->hide();
        std::printf("window %s %ld %s\n", qPrintable(form->objectName()), Raw::statusKb("VmRSS") - before,
                    qPrintable(form->windowTitle()));
    }
    std::printf("peak start-up %ld\npeak images %ld\npeak program %ld\n", afterStart, afterImages,
                Raw::statusKb("VmHWM"));
    endSession();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Workbooks are saved in a documents folder of this run's own.
    QTemporaryDir home;
    documents = QDir(home.path()).filePath(QStringLiteral("Documents"));
    QDir().mkpath(documents);
    QDir().mkpath(home.path() + QStringLiteral("/config"));
    {
        QFile dirs(home.path() + QStringLiteral("/config/user-dirs.dirs"));
        if (dirs.open(QIODevice::WriteOnly)) dirs.write(QByteArray("XDG_DOCUMENTS_DIR=\"") + documents.toUtf8() + "\"\n");
    }
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));

    // Our own options out of argv before the benchmark library reads it.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if ((a == "--db" || a == "--empty" || a == "--peak-memory" || a == "--server") && i + 1 < argc) {
            const QString v = QString::fromLocal8Bit(argv[++i]);
            (a == "--db" ? opt.db : a == "--empty" ? opt.empty : a == "--server" ? opt.server : opt.peakMemory) = v;
        } else {
            rest.push_back(argv[i]);
        }
    }
    std::vector<char*> forBenchmark = rest;
    int benchmarkCount = int(forBenchmark.size());
    int restCount = int(rest.size());
    QApplication app(restCount, rest.data());
    useProgramFont();
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(Text::locale());
    answerBoxes();
    if (opt.db.isEmpty()) {
        std::fprintf(stderr, "bench_scale: --db DIR is required\n");
        return 2;
    }
    try {
        if (!opt.peakMemory.isEmpty()) return peakMemory();

        bookCount = countRows(opt.db, "inventarnaia_kniga1");
        loanCount = countRows(opt.db, "vidacha_knig31");
        const double keyGoal = bookCount >= 1000000 ? 50 : 16;

        // Start-up first: it makes and ends its own program; the other
        // figures share one made afterwards.
        static const QString dbFolder = opt.db;
        static const QString emptyFolder = opt.empty;
        startupTrace["startup/large"] = traceStartup(opt.db);
        // Start-up on a full library within 1.3 times start-up on empty
        // tables; on the server within 1.5 times start-up on the same
        // library in its file.
        std::vector<Limit> startupLimits;
        if (!opt.server.isEmpty())
            startupLimits.push_back(
                {"program/startup/file", "the program: the same start-up on the library in its file", false, 1.5});
        else if (!opt.empty.isEmpty())
            startupLimits.push_back(startupOnEmpty());
        registerStartup("startup/large",
                        opt.server.isEmpty() ? "Start-up: open + CreateForms + processEvents, this library"
                                             : "Start-up on the server: connect + CreateForms + processEvents",
                        &dbFolder, startupLimits);
        if (!opt.server.isEmpty()) {
            // The same library in its file, for the ratio (its raw line is the file's).
            static const QString fileFolder = opt.db + QStringLiteral("/.");
            registerStartup("startup/file", "Start-up on the same library in its file", &fileFolder);
            registerServerOpening();
        }
        // Empty tables right after, so that the two start-ups meet the same
        // load of the machine.
        if (!opt.empty.isEmpty() && opt.server.isEmpty()) {
            startupTrace["startup/empty"] = traceStartup(opt.empty);
            registerStartup("startup/empty", "Start-up: open + CreateForms + processEvents, empty tables",
                            &emptyFolder);
        }
        if (opt.server.isEmpty()) registerStartupWithDailyCopy(&dbFolder);
        registerFreshStart(keyGoal);

        const QString books = QStringLiteral("inventarnaia_kniga1");
        const QString readers = QStringLiteral("formuliar_chitatelia2");
        registerKeystrokes({"books19", "Books (Form19) Edit3", [] { return static_cast<TFormBase*>(Form19); }, "Edit3",
                            "DBGrid1", books, QStringLiteral("fam_avtor"), QStringLiteral("cena")},
                           "books19", keyGoal);
        registerOtherDeskKeystrokes(keyGoal);
        registerKeystrokes({"readers20", "Readers (Form20) Edit1", [] { return static_cast<TFormBase*>(Form20); },
                            "Edit1", "DBGrid2", readers, QStringLiteral("familia"), QStringLiteral("num_doma")},
                           "readers20", keyGoal);
        registerKeystrokes({"issue15books", "Issue books (Form15) Edit2", [] { return static_cast<TFormBase*>(Form15); },
                            "Edit2", "DBGrid1", books, QStringLiteral("fam_avtor"), QStringLiteral("cena")},
                           "books19", keyGoal);
        registerKeystrokes({"issue15readers", "Issue books (Form15) Edit4",
                            [] { return static_cast<TFormBase*>(Form15); }, "Edit4", "DBGrid3", readers,
                            QStringLiteral("familia"), QStringLiteral("num_doma")},
                           "readers20", keyGoal);
        registerScans(keyGoal);
        if (opt.server.isEmpty()) {
            registerLoanLists();
            registerHistories();
            registerDebtorsLate();
            if (bookCount <= 100000) registerExport();
        }

        benchmark::Initialize(&benchmarkCount, forBenchmark.data());
        Collector collector;
        benchmark::RunSpecifiedBenchmarks(&collector);
        printTable();
        std::fflush(stdout);
        endSession();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_scale: %s\n", e.what());
        return 1;
    }
    return 0;
}
