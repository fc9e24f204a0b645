// The book fund at 100,000 books: opening the whole list, one prefix-search
// keystroke, and the grid model reading what a screen shows.
#include "books/DobavK2.h"
#include "books/Knigi19.h"
#include "controls/DBGrid.h"
#include "controls/DataSource.h"
#include "data/Query.h"
#include "data/UDM.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QDate>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Fourteen surnames, of which only Иванов begins with И, so a search on that letter has a
// selective prefix: 7143 of 100000 books carry it.
const QStringList Surnames = {"Иванов", "Петров", "Сидоров", "Кузнецов", "Смирнов", "Попов", "Васильев",
                              "Соколов", "Михайлов", "Новиков", "Фёдоров", "Морозов", "Волков", "Алексеев"};

struct Fund {
    // Declared before dm, so it is destroyed after it: the database is closed before its folder is
    // removed.
    QTemporaryDir dir;
    std::unique_ptr<TDM> dm;
    explicit Fund(int books)
    {
        dm = std::make_unique<TDM>(dir.path());
        // The benchmarks reach the connection through this global, so each calls fund() before it
        // touches DM.
        DM = dm.get();
        Query tx(DM->ADOConnection1);
        // One transaction around all the inserts; without it every row would be committed on its
        // own and the filling would take far longer.
        tx.SetSQL({"begin"});
        tx.ExecSQL();
        Query ins(DM->ADOConnection1);
        ins.SetSQL({"insert into inventarnaia_kniga1 values(:q,:w,:e,:r,:t,:y,:u,:i,:o,:p,:a)"});
        for (int i = 0; i < books; ++i) {
            // Values follow from i, so every run gets the same rows: i = 100 gives number 100100,
            // surname Сидоров3 (100 % 14 = 2, 100 % 97 = 3) and year 1980.
            const QVariantList v = {i, i, QDate(2000, 1, 1).addDays(i % 5000), 100000 + i,
                                    Surnames[i % Surnames.size()] + QString::number(i % 97), "Имя", "Отчество",
                                    QString("Название книги номер %1").arg(i), 1950 + i % 70, 100 + i % 900, 0};
            for (int p = 0; p < v.size(); ++p) ins.SetParam(p, ParamType::Unknown, v[p]);
            ins.ExecSQL();
        }
        tx.SetSQL({"commit"});
        tx.ExecSQL();
    }
};

Fund& fund()
{
    // Built on the first call and shared afterwards; callers do this ahead of their timed loop, so
    // the filling is not measured.
    static Fund f(100000);
    return f;
}

void OpenWholeFund(benchmark::State& state)
{
    fund();
    Query q(DM->ADOConnection1);
    for (auto _ : state) {
        q.SetSQL({"select * from inventarnaia_kniga1", "where 1=1"});
        q.Open();
        benchmark::DoNotOptimize(q.RecordCount());
    }
}
BENCHMARK(OpenWholeFund)->Unit(benchmark::kMillisecond);

void PrefixKeystroke(benchmark::State& state)
{
    fund();
    Query q(DM->ADOConnection1);
    const QStringList typed = {"", "и", "ив", "ива", "иван", "ивано"};
    for (auto _ : state) {
        // The argument is an index into typed: 0, 1 and 3 search for the empty text, "и" and
        // "ива".
        Data::prefixSearch(q, "inventarnaia_kniga1", "fam_avtor", typed[int(state.range(0))]);
        benchmark::DoNotOptimize(q.RecordCount());
    }
    state.counters["rows"] = q.RecordCount();
}
BENCHMARK(PrefixKeystroke)->Arg(0)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void GridScreenfulAfterOpen(benchmark::State& state)
{
    fund();
    Query q(DM->ADOConnection1);
    DataSource ds(&q);
    GridModel model;
    model.setDataSource(&ds);
    for (auto _ : state) {
        q.SetSQL({"select * from inventarnaia_kniga1", "where 1=1"});
        q.Open();
        for (int r = 0; r < 40; ++r)
            for (int c = 0; c < model.columnCount(); ++c)
                benchmark::DoNotOptimize(model.data(model.index(r, c), Qt::DisplayRole));
    }
}
BENCHMARK(GridScreenfulAfterOpen)->Unit(benchmark::kMillisecond);

// The Books window as the librarian meets it: one key released in its search
// box re-reads the list and the grid shows it.
void BooksWindowKeystroke(benchmark::State& state)
{
    fund();
    // The library may call this function several times, so the windows are static and made once.
    static TForm2* add = (Form2 = new TForm2);
    static TForm19* books = (Form19 = new TForm19);
    (void)add;
    books->Activate();
    QLineEdit* box = books->Edit3;
    box->setText(state.range(0) ? QStringLiteral("ив") : QString());
    for (auto _ : state) {
        // Shift types nothing, so the box keeps the same text in every iteration.
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Shift, Qt::NoModifier);
        QApplication::sendEvent(box, &release);
        // Paints at once instead of queueing an update, which keeps the drawing inside the
        // measured time.
        books->repaint();
    }
    state.counters["rows"] = books->ADOQuery2->RecordCount();
    books->hide();
}
BENCHMARK(BooksWindowKeystroke)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Must precede QApplication, which picks its platform plugin when constructed; this one needs
    // no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
