// Holds at a library's size, each figure beside the raw SQLite C API running
// the same statements on the same file (bench/RawSqlite.h): a hold placed
// (with the commit waiting for the disk, and without, on both sides; the raw
// side does not look for the title's other copies, which the program finds
// in the fund's image), the
// check at a return (who waits for the copy's title) and the check at an
// issue (is the copy kept for another, the reader's hold marked "выдана" in
// the loan's transaction, rolled back here), over 50,000 holds.
//
//   bench_holds --db DIR [--runs 3] [--holds 50000]
//
// DIR is never written: its library is copied into a temporary folder first,
// where the program moves it to the current version and the holds are made.
#include "RawSqlite.h"

#include "data/AppError.h"
#include "data/Connection.h"
#include "data/Holds.h"
#include "data/Query.h"
#include "data/Schema.h"
#include "data/Statement.h"
#include "data/Transaction.h"
#include "data/UDM.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

const QDate Today(2026, 12, 18);

struct Book {
    qlonglong inv = 0;
    QString key;
};

std::vector<Book> onLoan;        // copies on loan, one per title
std::vector<qlonglong> readers;  // card numbers
std::string dbPath;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Milliseconds of each of n runs of f(i).
std::vector<double> timed(int n, const std::function<void(int)>& f)
{
    std::vector<double> out;
    QElapsedTimer t;
    for (int i = 0; i < n; ++i) {
        t.start();
        f(i);
        out.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return out;
}

std::string load()
{
    std::ifstream f("/proc/loadavg");
    std::string a;
    f >> a;
    return a;
}

void exec(sqlite3* db, const char* sql)
{
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        const std::string e = err ? err : "?";
        sqlite3_free(err);
        throw std::runtime_error(e);
    }
}

// The titles of copies on loan, the readers, and holds of which one in five
// waits (the others closed long ago), on titles of copies on loan.
void makeHolds(Connection* conn, int holds)
{
    {
        Statement st(conn, "select k.inv_nomer, k.fam_avtor, k.imia_avtor, k.otch_avtor, k.nazvanie from "
                           "inventarnaia_kniga1 k where exists (select 1 from vidacha_knig31 v where v.inv_num = "
                           "k.inv_nomer and v.coctoianie = 'Долг') order by k.num");
        QSet<QString> seen;
        while (st.step()) {
            const QString key = Holds::titleKey(st.value(1).toString(), st.value(2).toString(),
                                                st.value(3).toString(), st.value(4).toString());
            if (seen.contains(key)) continue;
            seen.insert(key);
            onLoan.push_back({st.value(0).toLongLong(), key});
        }
        Statement r(conn, "select num_chit_b from formuliar_chitatelia2 order by num");
        while (r.step()) readers.push_back(r.value(0).toLongLong());
    }
    Transaction t(conn, Transaction::Lock::Write);
    Statement insert(conn, "insert into broni values (?, ?, 'А', 'Б', 'В', 'Г', ?, ?, ?, ?, "
                           "'2026-01-01 10:00:00', ?, '2026-01-01 10:00:00', null)");
    std::map<QString, int> places;
    const QStringList closed{Schema::HoldIssued, Schema::HoldCancelled, Schema::HoldExpired};
    for (int i = 0; i < holds; ++i) {
        const Book& b = onLoan[size_t(i * 7) % onLoan.size()];
        const bool waits = i % 5 == 0;
        const QVariantList values{i + 1, readers[size_t(i) % readers.size()], b.key, ++places[b.key],
                                  waits ? Schema::HoldWaiting : closed[i % 3], waits ? QVariant() : QVariant(b.inv),
                                  QVariant()};
        for (int v = 0; v < values.size(); ++v) insert.bind(v, values[v]);
        insert.step();
        insert.reset();
    }
    t.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QTemporaryDir copy;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(copy.filePath("config")));
    QCoreApplication app(argc, argv);
    QString source;
    int runs = 3, holds = 50000;
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--db") source = QString::fromLocal8Bit(argv[++i]);
        else if (a == "--runs") runs = std::atoi(argv[++i]);
        else if (a == "--holds") holds = std::atoi(argv[++i]);
    }
    if (source.isEmpty()) {
        std::fprintf(stderr, "usage: bench_holds --db DIR [--runs 3] [--holds 50000]\n");
        return 2;
    }
    dbPath = QDir(copy.path()).filePath(Connection::FileName).toStdString();
    if (!QFile::copy(QDir(source).filePath(Connection::FileName), QString::fromStdString(dbPath))) {
        std::fprintf(stderr, "cannot copy the library of %s\n", qPrintable(source));
        return 1;
    }
    QFile::setPermissions(QString::fromStdString(dbPath), QFile::ReadOwner | QFile::WriteOwner);
    {
        QSettings s(QSettings::IniFormat, QSettings::UserScope, "foliarii", "foliarii");
        s.setValue("holds/limit", 1000000);  // every reader places many here
    }
    try {
        TDM dm(copy.path());
        DM = &dm;
        Connection* conn = dm.ADOConnection1;
        makeHolds(conn, holds);
        const int n = 200;
        std::printf("%zu titles on loan, %zu readers, %d holds; %d runs of %d; load %s\n", onLoan.size(),
                    readers.size(), holds, runs, n, load().c_str());

        Raw::Database raw(dbPath, true);
        Raw::Statement book(raw, "select fam_avtor, imia_avtor, otch_avtor, nazvanie from inventarnaia_kniga1 "
                                 "where inv_nomer = ? order by num limit 1");
        Raw::Statement card(raw, "select familia, imia, otchectvo, cex from formuliar_chitatelia2 where num_chit_b = ? "
                                 "order by num limit 1");
        Raw::Statement first(raw, "select num, num_chit_b from broni where kluch = ? and sostoianie = 'ждёт' "
                                  "order by ochered limit 1");
        Raw::Statement count(raw, "select count(*) from broni where kluch = ? and sostoianie = 'ждёт'");
        Raw::Statement keptFor(raw, "select num, num_chit_b from broni where inv_num = ? and sostoianie = 'отложена' "
                                    "limit 1");
        Raw::Statement mine(raw, "select num from broni where num_chit_b = ? and kluch = ? and sostoianie in "
                                 "('ждёт', 'отложена') limit 1");
        Raw::Statement open(raw, "select count(*) from broni where num_chit_b = ? and sostoianie in ('ждёт', 'отложена')");
        Raw::Statement next(raw, "select coalesce(max(num), 0) + 1, (select coalesce(max(ochered), 0) + 1 from broni "
                                 "where kluch = ?) from broni");
        Raw::Statement onLoanOf(raw, "select distinct inv_num from vidacha_knig31 where coctoianie = 'Долг' and inv_num = ?");
        Raw::Statement insert(raw, "insert into broni values ((select max(num) + 1 from broni), ?, 'А', 'Б', 'В', 'Г', "
                                   "?, (select coalesce(max(ochered), 0) + 1 from broni where kluch = ?), 'ждёт', null, "
                                   "'2026-12-18 10:00:00', null, '2026-12-18 10:00:00', null)");
        const auto s = [](qlonglong v) { return std::to_string(v); };
        const auto k = [](const QString& key) { return key.toStdString(); };

        size_t placeAt = 1;  // each placing a new (reader, title)
        for (int run = 0; run < runs; ++run) {
            const auto program = [&](const std::function<void(const Book&, qlonglong)>& f) {
                return median(timed(n, [&](int i) {
                    const Book& b = onLoan[(placeAt + size_t(i) * 13) % onLoan.size()];
                    f(b, readers[(placeAt + size_t(i) * 31) % readers.size()]);
                }));
            };
            // A hold placed: the program (the copies from the fund's image,
            // the write under the lock, its commit), and the raw statements of
            // the same checks and insert in one write transaction; each time
            // for new readers and titles.
            const auto placed = [&]() {
                const double ms = program([&](const Book& b, qlonglong r) {
                    try {
                        Holds::place(conn, r, b.inv, Today);
                    } catch (const AppError&) {
                        // (a reader holding that title already)
                    }
                });
                placeAt += n;
                return ms;
            };
            const auto rawPlaced = [&]() {
                const double ms = program([&](const Book& b, qlonglong r) {
                    exec(raw.handle(), "begin immediate");
                    card.select({s(r)});
                    book.select({s(b.inv)});
                    mine.select({s(r), k(b.key)});
                    open.select({s(r)});
                    onLoanOf.select({s(b.inv)});
                    keptFor.select({s(b.inv)});
                    next.select({k(b.key)});
                    insert.select({s(r), k(b.key), k(b.key)});
                    exec(raw.handle(), "commit");
                });
                placeAt += n;
                return ms;
            };
            const double place = placed();
            const double rawPlace = rawPlaced();
            // The check at a return: who waits first for the copy's title.
            const double atReturn = program([&](const Book& b, qlonglong) {
                const auto w = Holds::waitingFor(conn, b.inv);
                if (w) std::fflush(nullptr);
            });
            const double rawReturn = program([&](const Book& b, qlonglong) {
                book.select({s(b.inv)});
                const Raw::Result f = first.select({k(b.key)});
                count.select({k(b.key)});
                if (f.rows()) card.select({s(f.at(0, 1).integer)});
            });
            // The check at an issue: is the copy kept for another, and the
            // reader's hold marked in the loan's transaction (rolled back).
            const double atIssue = program([&](const Book& b, qlonglong r) {
                Holds::keptForAnother(conn, b.inv, r);
                Transaction loan(conn, Transaction::Lock::Write);
                Holds::markIssued(conn, b.inv, r, Today);
            });
            const double rawIssue = program([&](const Book& b, qlonglong r) {
                keptFor.select({s(b.inv)});
                exec(raw.handle(), "begin immediate");
                keptFor.select({s(b.inv)});
                book.select({s(b.inv)});
                mine.select({s(r), k(b.key)});
                exec(raw.handle(), "rollback");
            });
            // The same placing with the commit not waiting for the disk, on
            // both: the work itself, beside the raw statements'.
            Statement::run(conn, "PRAGMA synchronous=OFF");
            exec(raw.handle(), "PRAGMA synchronous=OFF");
            const double placeNoSync = placed();
            const double rawPlaceNoSync = rawPlaced();
            Statement::run(conn, "PRAGMA synchronous=FULL");
            exec(raw.handle(), "PRAGMA synchronous=FULL");
            // The holds' list as the window reads it: every hold, the waiting
            // ones, and a reader's surname typed (by the engine: the list
            // has no image), beside the raw statement.
            const auto listed = [&](const QStringList& states, const QString& typed, bool rawSide) {
                const QStringList sql = Holds::listStatement(states, !typed.isEmpty(), true);
                if (rawSide) {
                    QString text = sql.join(u' ');
                    text.replace(QStringLiteral(":pattern"), QStringLiteral("?"));
                    Raw::Statement st(raw, text.toStdString());
                    std::vector<std::string> binds;
                    if (!typed.isEmpty()) binds.push_back(typed.toStdString());
                    return median(timed(5, [&](int) { st.select(binds); }));
                }
                return median(timed(5, [&](int) {
                    Query q(conn);
                    q.SetSQL(sql);
                    if (!typed.isEmpty()) q.SetParam(0, ParamType::Text, typed);
                    q.Open();
                }));
            };
            const QStringList waitingOnly{Schema::HoldWaiting};
            std::printf("  the list: all %.1f / %.1f, waiting %.1f / %.1f, a surname typed %.1f / %.1f ms\n",
                        listed({}, {}, false), listed({}, {}, true), listed(waitingOnly, {}, false),
                        listed(waitingOnly, {}, true), listed({}, QStringLiteral("ИВ%"), false),
                        listed({}, QStringLiteral("ИВ%"), true));
            std::printf("run %d (load %s), medians in ms, program / raw (ratio), goal < 2 ms:\n", run + 1,
                        load().c_str());
            std::printf("  a hold placed, no disk sync %7.3f / %7.3f (%.2f) %s\n", placeNoSync, rawPlaceNoSync,
                        placeNoSync / rawPlaceNoSync, placeNoSync < 2 ? "met" : "MISSED");
            std::printf("  a hold placed          %7.3f / %7.3f (%.2f) %s\n", place, rawPlace, place / rawPlace,
                        place < 2 ? "met" : "MISSED");
            std::printf("  the check at a return  %7.3f / %7.3f (%.2f) %s\n", atReturn, rawReturn, atReturn / rawReturn,
                        atReturn < 2 ? "met" : "MISSED");
            std::printf("  the check at an issue  %7.3f / %7.3f (%.2f) %s\n", atIssue, rawIssue, atIssue / rawIssue,
                        atIssue < 2 ? "met" : "MISSED");
        }
        DM = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
