// The circulation windows over a large library, each figure beside its
// limits: Return books, Issue books, Issues on date and the Debtors opened
// 1 s and 5 s after a start (the tables' images still being made, another process's
// busy loop beside), the first time the moment the images are taken in,
// opened again, and opened after another desk lent a book; Return books' "Все" and a scanned number; what each window
// holds in memory once opened. The limits, measured in the same run:
//   - the raw SQLite C API running the window's statement on the same file
//     (the same rows, read by the same indexes; the loans on loan have no
//     index of their state, so the engine reads every loan for them),
//   - the loans' image held in memory, filtered by state and nothing else (a
//     scan of every loan's state), or every row of it.
//
//   - the raw engine's first screenful of the same statement (its first 256
//     rows): what a list read a page at a time can at best do.
//
//   bench_circulation --db DIR [--runs 5] [--only return13|issue15|ondate22|debtors23] [--shots DIR]
//       (--shots: each window's picture at 1 s, 5 s and once the images are taken in)
//   bench_circulation --server URI [--runs 3] [--only ...]
//
// DIR is a library filled by foliarii-fill (bench/run.sh makes one); the
// figures work on a copy of it. With --server the library filled on a
// PostgreSQL server: the openings only (at 1 s, first, again, after another
// desk lent a book), the raw limits run by libpq; another desk's loans stay.
#include "RawSqlite.h"
#include "BusyLoop.h"

#include "app/Forms.h"
#include "app/Startup.h"
#include "circulation/KObarotS13.h"
#include "circulation/KObarotV15.h"
#include "controls/Choosers.h"
#include "controls/DBGrid.h"
#include "controls/Form.h"
#include "controls/Messages.h"
#include "data/Connection.h"
#include "data/Dialect.h"
#include "data/LoanLists.h"
#include "data/Query.h"
#include "data/Schema.h"
#include "data/TableImage.h"
#include "data/TableImages.h"
#include "data/Text.h"
#include "data/UDM.h"
#include "reports/Otchot122.h"
#include "reports/Otchot223.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <functional>
#include <libpq-fe.h>
#include <malloc.h>
#include <map>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

QString library;  // the copy the figures work on
QString server;   // or the server's connection URI
int runs = 5;
std::string only;  // the one window measured (--only return13), or all
QString shots;     // where each window's picture is saved once opened (--shots DIR), or none

std::string fileOf(const QString& folder) { return QDir(folder).filePath(QLatin1String(Connection::FileName)).toStdString(); }

std::string load()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly)) return "?";
    return f.readAll().split(' ').mid(0, 3).join(' ').toStdString();
}

// Heap in use by this process, in bytes (what malloc handed out, mapped
// chunks included): a window's share is the heap its opening kept.
double heapInUse()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd);
}

// Resident memory of the process, in bytes: what threads other than this
// one hold counts too (the heap above is this thread's arena).
double resident()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    return f.readAll().split(' ').value(1).toDouble() * 4096.0;
}

void answerBoxes()
{
    Msg::setResponder([](const Msg::Box& box) {
        throw std::runtime_error("a box came up: " + box.text.toStdString());
        return Msg::Button::Ok;
    });
    TFormBase::setModalHook([](TFormBase*) { return 0; });
}

// ------------------------------------------------------------------ the program

// The program on the library: its windows made, the tables' images made in
// the background and taken in, as the librarian finds it a while after
// start-up.
void startProgram()
{
    DM = server.isEmpty() ? new TDM(library) : new TDM(ServerAddress{server, true});
    CreateForms();
    DM->ADOConnection1->images().buildInBackground();
    DM->ADOConnection1->images().waitForBackground();
    QApplication::processEvents();
}

// The program ms after start-up: its windows made, the background making
// the images, the event loop run meanwhile.
void startAndWait(int ms)
{
    QElapsedTimer t;
    t.start();
    DM = server.isEmpty() ? new TDM(library) : new TDM(ServerAddress{server, true});
    CreateForms();
    DM->ADOConnection1->images().buildInBackground();
    while (t.elapsed() < ms) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
}

void endProgram()
{
    DestroyForms();
    delete DM;
    DM = nullptr;
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

struct Window {
    std::string key, title;
    std::function<TFormBase*()> form;
    std::function<void()> close;  // as the librarian closes it
    std::string statement;        // the raw limit: the window's list as the engine gives it
};

std::vector<Window> windows()
{
    const std::string onLoan = "select rowid, * from vidacha_knig31 where coctoianie='Долг'";
    return {
        {"return13", "Return books (Form13)", [] { return static_cast<TFormBase*>(Form13); },
         [] { Form13->Button1Click(); }, "select rowid, * from vidacha_knig31"},
        {"issue15", "Issue books (Form15)", [] { return static_cast<TFormBase*>(Form15); },
         [] { Form15->Button1Click(); }, onLoan},
        {"ondate22", "Issues on date (Form22)", [] { return static_cast<TFormBase*>(Form22); },
         [] { Form22->Button1Click(); },
         "select vidacha_knig31.rowid, inventarnaia_kniga1.rowid, formuliar_chitatelia2.rowid, "
         "vidacha_knig31.data_vid, vidacha_knig31.data_vozvr, vidacha_knig31.coctoianie, "
         "inventarnaia_kniga1.fam_avtor, vidacha_knig31.inv_num, formuliar_chitatelia2.familia, "
         "vidacha_knig31.num_chit_b from vidacha_knig31, inventarnaia_kniga1, formuliar_chitatelia2 "
         "where vidacha_knig31.inv_num=inventarnaia_kniga1.inv_nomer and vidacha_knig31.coctoianie='Долг' "
         "and vidacha_knig31.num_chit_b=formuliar_chitatelia2.num_chit_b"},
        {"debtors23", "Debtors (Form23)", [] { return static_cast<TFormBase*>(Form23); },
         [] { Form23->Button1Click(); },
         "select rowid, inv_num, num_chit_b, data_vid, data_vozvr,coctoianie from vidacha_knig31 where "
         "coctoianie='Долг'"},
    };
}

// A window opened from the menu: activated and painted.
double open(TFormBase* form)
{
    QElapsedTimer t;
    t.start();
    form->Activate();
    QApplication::processEvents();
    return msSince(t);
}

Query* gridQuery(QWidget* form)
{
    auto* g = form->findChild<DBGrid*>(QStringLiteral("DBGrid1"));
    if (form == Form15) g = Form15->DBGrid2;
    return g ? g->gridModel()->query() : nullptr;
}

// Every row of the grid's list (the grid itself shows them a page at a time).
int gridRows(QWidget* form)
{
    Query* q = gridQuery(form);
    return q ? q->RecordCount() : -1;
}

// Another desk lends a book: a loan written by a connection of its own, as
// another program's commit.
void anotherDeskLends(int k)
{
    if (!server.isEmpty()) {
        PGconn* c = PQconnectdb(server.toUtf8().constData());
        PGresult* r = PQexec(c, ("insert into vidacha_knig31 select max(num)+1, " + std::to_string(100 + k) +
                                 ", 1, '05.03.2008', '2008-03-15', 'Долг' from vidacha_knig31")
                                    .c_str());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        PQfinish(c);
        if (!ok) throw std::runtime_error("another desk's loan was refused");
        return;
    }
    Raw::Database db(fileOf(library), true);
    Raw::Statement st(db, "insert into vidacha_knig31 select max(num)+1, " + std::to_string(100 + k) +
                              ", 1, '05.03.2008', '2008-03-15', 'Долг' from vidacha_knig31");
    st.select();
}

// ------------------------------------------------------------------ limits

// The statement run by libpq as the program's translation gives it, each
// value copied out.
double rawServerStatement(const std::string& sql, size_t* rows)
{
    PGconn* c = PQconnectdb(server.toUtf8().constData());
    if (PQstatus(c) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c));
    const QByteArray text = serverDialect(QString::fromStdString(sql)).toUtf8();
    QElapsedTimer t;
    t.start();
    PGresult* r = PQexec(c, text.constData());
    if (PQresultStatus(r) != PGRES_TUPLES_OK) throw std::runtime_error(PQresultErrorMessage(r));
    std::string copied;
    for (int i = 0; i < PQntuples(r); ++i)
        for (int f = 0; f < PQnfields(r); ++f) copied.append(PQgetvalue(r, i, f), size_t(PQgetlength(r, i, f)));
    const double ms = msSince(t);
    if (rows) *rows = size_t(PQntuples(r));
    PQclear(r);
    PQfinish(c);
    return ms;
}

double rawStatement(const std::string& sql, size_t* rows = nullptr)
{
    if (!server.isEmpty()) return rawServerStatement(sql, rows);
    Raw::Database db(fileOf(library));
    Raw::Statement st(db, sql);
    QElapsedTimer t;
    t.start();
    const Raw::Result r = st.select();
    const double ms = msSince(t);
    if (rows) *rows = r.rows();
    return ms;
}

std::shared_ptr<const TableImage> loansImage()
{
    for (const TableDef& t : Schema::tables())
        if (t.name == QLatin1String("vidacha_knig31")) return DM->ADOConnection1->images().current(t);
    return nullptr;
}

bool loansReady()
{
    for (const TableDef& t : Schema::tables())
        if (t.name == QLatin1String("vidacha_knig31")) return DM->ADOConnection1->images().ready(t);
    return false;
}

// The loans' image filtered by state and nothing else: every loan's state
// looked at once.
double imageFiltered(size_t* rows = nullptr)
{
    const auto image = loansImage();
    const QString onLoan = QStringLiteral("Долг");
    QElapsedTimer t;
    t.start();
    std::vector<int> found;
    for (int r : image->allRows())
        if (image->value(r, 5).toString() == onLoan) found.push_back(r);
    const double ms = msSince(t);
    if (rows) *rows = found.size();
    return ms;
}

double imageAll()
{
    const auto image = loansImage();
    QElapsedTimer t;
    t.start();
    const std::vector<int> all = image->allRows();
    const double ms = msSince(t);
    if (all.empty()) throw std::runtime_error("no loans");
    return ms;
}

// ------------------------------------------------------------------ the table

struct Sample {
    std::vector<double> ms;
    std::vector<std::string> loads;
    void add(double v)
    {
        ms.push_back(v);
        loads.push_back(load());
    }
    double median() const
    {
        std::vector<double> v = ms;
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
    }
};
std::map<std::string, Sample> samples;
std::map<std::string, std::map<std::string, int>> answeredBy;  // by window and moment: how its list was answered

void printFigure(const std::string& label, const std::string& program,
                 const std::vector<std::pair<std::string, std::string>>& limits, double goal = 0)
{
    const Sample& p = samples[program];
    std::printf("%-66s %9.1f ms", label.c_str(), p.median());
    if (goal > 0) std::printf("  (goal < %.0f ms: %s)", goal, p.median() < goal ? "met" : "MISSED");
    std::printf("  [load %s .. %s]\n", p.loads.empty() ? "?" : p.loads.front().c_str(),
                p.loads.empty() ? "?" : p.loads.back().c_str());
    for (const auto& [key, what] : limits) {
        const double l = samples[key].median();
        std::printf("    %-62s %9.1f ms  ratio %.2f\n", what.c_str(), l, l > 0 ? p.median() / l : 0.0);
    }
}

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
    QApplication::processEvents();
}

double pressEnter(QLineEdit* box)
{
    QElapsedTimer t;
    t.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(box, &release);
    QApplication::processEvents();
    return msSince(t);
}

// The inventory number of an open loan: the newest, or the one halfway
// through the open loans.
std::string openLoanBook(bool newest)
{
    Raw::Database db(fileOf(library));
    const std::string alone = "from vidacha_knig31 where coctoianie='Долг' and inv_num not in (select inv_num from "
                              "vidacha_knig31 v where v.coctoianie='Долг' group by inv_num having count(*) > 1)";
    const long long n = Raw::Statement(db, "select count(*) " + alone).select().at(0, 0).integer;
    const Raw::Result r = Raw::Statement(db, "select inv_num " + alone + " order by rowid " +
                                                 (newest ? "desc limit 1" : "limit 1 offset " + std::to_string(n / 2)))
                              .select();
    if (r.rows() == 0) throw std::runtime_error("no book on loan alone");
    return std::to_string(r.at(0, 0).integer);
}

// ------------------------------------------------------------------ the figures

void measureOpenings(int run)
{
    for (const Window& w : windows()) {
        if (!only.empty() && w.key != only) continue;
        // 1 s and 5 s after a start, the images still being made and a busy
        // loop beside: how the list was answered, and its rows, noted.
        size_t rawRows = 0;
        samples["raw/" + w.key].add(rawStatement(w.statement, &rawRows));
        samples["raw/" + w.key + "/first-page"].add(rawStatement(w.statement + " limit 256"));
        for (const int at : {1, 5}) {
            const std::string when = std::to_string(at) + "s";
            auto busy = std::make_unique<BusyLoop>();
            startAndWait(at * 1000);
            TFormBase* early = w.form();
            const bool loansThere = loansReady();
            samples["program/" + w.key + "/" + when].add(open(early));
            Query* q = gridQuery(early);
            const std::string how = loansThere                                 ? "the images"
                                    : q->FromTableImage()                      ? "the images (made meanwhile)"
                                    : q->ReadingPages()                        ? (server.isEmpty() ? "pages of the file" : "pages of the server")
                                                                               : "the statement";
            busy.reset();
            answeredBy[w.key + "/" + when][how] += 1;
            if (!shots.isEmpty() && run == 0)
                early->grab().save(QDir(shots).filePath(QString::fromStdString(w.key + "-" + when) + ".png"));
            if (size_t(gridRows(early)) != rawRows)
                throw std::runtime_error(w.key + " at " + when + ": " + std::to_string(gridRows(early)) + " rows, " +
                                         std::to_string(rawRows) + " by the raw statement");
            w.close();
            early->hide();
            endProgram();
        }
        // The first opening the moment the images are taken in (what the
        // lists look for found by the background before it handed them over).
        startProgram();
        TFormBase* form = w.form();
        const int passes = LoanList::loanPasses(), joins = LoanList::readsJoined();
        samples["program/" + w.key + "/first"].add(open(form));
        if (LoanList::loanPasses() != passes || LoanList::readsJoined() != joins)
            throw std::runtime_error(w.key + ": the first opening looked at every loan itself");
        if (!shots.isEmpty() && run == 0) form->grab().save(QDir(shots).filePath(QString::fromStdString(w.key) + ".png"));
        w.close();
        form->hide();
        QApplication::processEvents();
        for (int again = 0; again < 3; ++again) {
            samples["program/" + w.key + "/later"].add(open(form));
            w.close();
            form->hide();
            QApplication::processEvents();
        }
        anotherDeskLends(run);
        samples["program/" + w.key + "/lent"].add(open(form));
        const int rows = gridRows(form);
        w.close();
        form->hide();
        samples["image/filtered"].add(imageFiltered());
        samples["image/all"].add(imageAll());
        endProgram();
        rawRows = 0;
        rawStatement(w.statement, &rawRows);
        if (size_t(rows) != rawRows)
            throw std::runtime_error(w.key + ": " + std::to_string(rows) + " rows in the grid, " +
                                     std::to_string(rawRows) + " by the raw statement");
    }
    samples["raw/next-number"].add(rawStatement("select max(num)+1 from vidacha_knig31"));
}

void measureReturnBooks()
{
    startProgram();
    open(Form13);
    // "Все" after "Долг".
    for (int i = 0; i < 3; ++i) {
        Form13->RadioGroup1->setItemIndex(0);
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        Form13->RadioGroup1->setItemIndex(2);
        QApplication::processEvents();
        samples["program/return13/all"].add(msSince(t));
    }
    for (bool newest : {true, false}) {
        const std::string inv = openLoanBook(newest);
        const std::string key = newest ? "newest" : "middle";
        for (int i = 0; i < 3; ++i) {
            typeDigits(Form13->Edit1, QString::fromStdString(inv));
            samples["program/return13/scan/" + key].add(pressEnter(Form13->Edit1));
            if (Form13->ADOQuery1->FieldByName(QStringLiteral("inv_num")).toString().toStdString() != inv)
                throw std::runtime_error("the scan selected another loan");
        }
        samples["raw/return13/scan/" + key].add(rawStatement(
            "select rowid, num from vidacha_knig31 where inv_num = " + inv + " and coctoianie = 'Долг' order by num"));
    }
    samples["image/all"].add(imageAll());
    Form13->Button1Click();
    Form13->hide();
    endProgram();
}

// What each window's lists keep: the heap its opening keeps once its
// queries were closed (the window opened once before, so that what any
// first showing makes is not counted); beside it the raw engine's result of
// the same rows, copied out. The tables' images, shared by every window, are
// the program's before any window opens.
void measureMemory()
{
    std::map<std::string, double> kept;
    startProgram();
    const double images = resident();
    for (const Window& w : windows()) {
        open(w.form());
        w.form()->hide();
        for (Query* q : w.form()->findChildren<Query*>()) q->Close();
        QApplication::processEvents();
        const double before = heapInUse();
        open(w.form());
        w.form()->hide();
        QApplication::processEvents();
        kept["program/" + w.key] = heapInUse() - before;
    }
    endProgram();
    Raw::Database db(fileOf(library));
    for (const Window& w : windows()) {
        Raw::Statement st(db, w.statement);
        const double before = heapInUse();
        const Raw::Result r = st.select();
        kept["raw/" + w.key] = heapInUse() - before;
    }
    std::printf("\n== Memory each window's lists keep once opened (heap in use, MB) [load %s] ==\n", load().c_str());
    std::printf("(the program with every table's image made, and what the lists of loans found ahead in them,\n"
                " shared by the four windows: %.0f MB resident before any window opened)\n",
                images / 1048576.0);
    std::printf("%-28s %16s %30s\n", "", "the window", "raw SQLite holding its rows");
    for (const Window& w : windows())
        std::printf("%-28s %16.2f %30.1f\n", w.title.c_str(), kept["program/" + w.key] / 1048576.0,
                    kept["raw/" + w.key] / 1048576.0);
}

void printTable(long long loans, long long open)
{
    std::printf("\n== Circulation windows, %lld loans (%lld on loan): medians of %d runs ==\n", loans, open, runs);
    for (const Window& w : windows()) {
        if (!only.empty() && w.key != only) continue;
        const std::string raw = "raw/" + w.key;
        const std::string engine = server.isEmpty() ? "SQLite C API" : "libpq";
        std::vector<std::pair<std::string, std::string>> limits = {
            {raw, engine + ": the window's statement [unlike work: reads the loans]"},
            {raw + "/first-page", engine + ": the statement's first 256 rows"},
            {"image/filtered", "the loans' image held, filtered by state alone"}};
        if (w.key == "issue15") limits.insert(limits.begin() + 1, {"raw/next-number", engine + ": its next number, max(num)+1"});
        for (const int at : {1, 5}) {
            const std::string when = std::to_string(at) + "s";
            std::string how;
            for (const auto& [by, n] : answeredBy[w.key + "/" + when])
                how += (how.empty() ? "" : ", ") + by + " " + std::to_string(n) + "x";
            printFigure(w.title + " opened " + std::to_string(at) + " s after start-up, a busy loop beside",
                        "program/" + w.key + "/" + when, limits, 100);
            std::printf("    (answered by %s)\n", how.c_str());
        }
        printFigure(w.title + " opened first, the moment the images are taken in", "program/" + w.key + "/first", limits, 100);
        printFigure(w.title + " opened again", "program/" + w.key + "/later", {{"image/all", "the loans' image held: every row's number"}}, 100);
        printFigure(w.title + " opened after another desk lent a book", "program/" + w.key + "/lent",
                    {{"image/filtered", "the loans' image held, filtered by state alone"}}, 100);
    }
    if (!only.empty() || !server.isEmpty()) return;
    printFigure("Return books (Form13) \"Все\" after \"Долг\"", "program/return13/all",
                {{"image/all", "the loans' image held: every row's number"}});
    printFigure("Return books (Form13) the newest open loan's number scanned + Enter", "program/return13/scan/newest",
                {{"raw/return13/scan/newest", "SQLite C API: the open loan by its index (the program also finds its row)"}});
    printFigure("Return books (Form13) a number halfway through the open loans + Enter", "program/return13/scan/middle",
                {{"raw/return13/scan/middle", "SQLite C API: the open loan by its index (the program also finds its row)"}});
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QString source;
    for (int i = 1; i + 1 < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--db") source = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--runs") runs = std::max(1, QByteArray(argv[++i]).toInt());
        else if (a == "--only") only = argv[++i];
        else if (a == "--shots") shots = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--server") server = QString::fromLocal8Bit(argv[++i]);
    }
    QApplication app(argc, argv);
    useProgramFont();
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(Text::locale());
    answerBoxes();
    if (source.isEmpty() == server.isEmpty()) {
        std::fprintf(stderr, "bench_circulation: --db DIR or --server URI is required\n");
        return 2;
    }
    QTemporaryDir copy;
    library = copy.path();
    if (!server.isEmpty()) {
        try {
            size_t loans = 0, open = 0;
            rawStatement("select rowid from vidacha_knig31", &loans);
            rawStatement("select rowid from vidacha_knig31 where coctoianie='Долг'", &open);
            std::printf("Machine: %d cores, load %s at the start; the library on a PostgreSQL server\n",
                        QThread::idealThreadCount(), load().c_str());
            for (int run = 0; run < runs; ++run) {
                measureOpenings(run);
                std::fprintf(stderr, "run %d of %d done, load %s\n", run + 1, runs, load().c_str());
            }
            printTable((long long)loans, (long long)open);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "bench_circulation: %s\n", e.what());
            return 1;
        }
        return 0;
    }
    if (!QFile::copy(QDir(source).filePath(QLatin1String(Connection::FileName)),
                     QDir(library).filePath(QLatin1String(Connection::FileName)))) {
        std::fprintf(stderr, "bench_circulation: cannot copy the library of %s\n", qPrintable(source));
        return 1;
    }
    try {
        Raw::Database db(fileOf(library));
        const long long loans = Raw::Statement(db, "select count(*) from vidacha_knig31").select().at(0, 0).integer;
        const long long open =
            Raw::Statement(db, "select count(*) from vidacha_knig31 where coctoianie='Долг'").select().at(0, 0).integer;
        std::printf("Machine: %d cores, load %s at the start\n", QThread::idealThreadCount(), load().c_str());
        if (only.empty()) measureMemory();  // first, while the process has made nothing else
        for (int run = 0; run < runs; ++run) {
            measureOpenings(run);
            if (only.empty()) measureReturnBooks();
            std::fprintf(stderr, "run %d of %d done, load %s\n", run + 1, runs, load().c_str());
        }
        printTable(loans, open);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_circulation: %s\n", e.what());
        return 1;
    }
    return 0;
}
