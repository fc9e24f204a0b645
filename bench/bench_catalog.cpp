// The readers' catalogue at a library's size: a search answered at the
// server (the whole answer of /poisk, HTML and all, as the service makes it)
// beside its limit of 16 ms and beside the held image's own prefix search of
// the same text (the two rowsLike the answer starts from); the same right
// after another desk lent a book (the log read and the loan laid over the
// image); the search page, a title's page; the start-up.
//
//   bench_catalog --db DIR [--runs 200] [--service foliarii-catalog [--clients 50] [--requests 40]]
//
// With --service, the service itself is started on the same copy and as
// many clients as asked search at once over loopback, each asking its next
// search as soon as the last is answered, on connections kept open as a
// browser keeps them: each answer's time at the client, beside the p99
// limit of 50 ms and the in-process answer. Bounded: so many requests each,
// and a minute at most.
//
// DIR is never written: its library is copied into a temporary folder first,
// where the "other desk" lends.
#include "Catalogue.h"
#include "Service.h"

#include "data/AppError.h"
#include "data/Connection.h"
#include "data/Schema.h"
#include "data/Statement.h"
#include "data/TableImage.h"
#include "data/TableImages.h"
#include "data/UDM.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

std::string load()
{
    std::ifstream f("/proc/loadavg");
    std::string a, b, c;
    f >> a >> b >> c;
    return a + " " + b + " " + c;
}

// VmHWM of the process, as the kernel tells it.
std::string peakMemory()
{
    std::ifstream f("/proc/self/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmHWM:", 0) == 0) return line.substr(line.find_first_not_of(" \t", 6));
    return "?";
}

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

struct Figures {
    double median = 0, p99 = 0, max = 0;
};

Figures timed(int runs, const std::function<void()>& f, const std::function<void()>& before = {})
{
    std::vector<double> v;
    for (int i = 0; i < runs; ++i) {
        if (before) before();
        QElapsedTimer t;
        t.start();
        f();
        v.push_back(ms(t));
    }
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], v.back()};
}

// The searches the clients type: prefixes of one letter to a surname.
const char* const LoadTexts[] = {"п", "пе", "пет", "петров", "с", "см", "смирнов", "ст", "сталь", "ив", "иванов",
                                 "к", "ко", "козлов", "щ", "щук", "зап", "теор", "м", "мор"};

// clients at once, each asking requests searches one after another on a
// connection of its own. Prints the answers' times at the client.
void loadRun(const QString& program, const QString& folder, int clients, int requests)
{
    QProcess service;
    service.start(program, {QStringLiteral("--database"), folder, QStringLiteral("--listen"),
                            QStringLiteral("127.0.0.1:0")});
    if (!service.waitForStarted(5000)) throw AppError(QStringLiteral("Каталог не запустился: %1").arg(program));
    QByteArray first;
    QElapsedTimer waited;
    waited.start();
    while (!first.contains('\n') && waited.elapsed() < 120000 && service.state() == QProcess::Running)
        if (service.waitForReadyRead(1000)) first += service.readAllStandardOutput();
    const QRegularExpressionMatch port = QRegularExpression(QStringLiteral(":(\\d+)/")).match(QString::fromUtf8(first));
    if (!port.hasMatch()) throw AppError(QStringLiteral("Каталог не начал принимать запросы: %1").arg(QString::fromUtf8(first)));
    // Its log of every request is read and dropped, so that it never waits for the pipe.
    QObject::connect(&service, &QProcess::readyReadStandardOutput, [&] { service.readAllStandardOutput(); });

    struct Client {
        QTcpSocket socket;
        QByteArray got;
        QElapsedTimer asked;
        int left = 0;
        unsigned seed = 0;
    };
    std::vector<std::unique_ptr<Client>> all;
    std::vector<double> times;
    int failed = 0, finished = 0;
    QEventLoop loop;
    QElapsedTimer total;
    const auto ask = [&](Client& c) {
        if (c.left-- == 0 || total.elapsed() > 60000) {
            c.socket.abort();
            if (++finished == clients) loop.quit();
            return;
        }
        c.seed = c.seed * 1103515245u + 12345u;
        const char* text = LoadTexts[(c.seed >> 8) % (sizeof LoadTexts / sizeof *LoadTexts)];
        c.got.clear();
        c.asked.start();
        c.socket.write("GET /poisk?q=" + QUrl::toPercentEncoding(QString::fromUtf8(text))
                       + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    };
    total.start();
    for (int i = 0; i < clients; ++i) {
        all.push_back(std::make_unique<Client>());
        Client& c = *all.back();
        c.left = requests;
        c.seed = unsigned(i) * 7919u + 1u;
        QObject::connect(&c.socket, &QTcpSocket::connected, [&] { ask(c); });
        QObject::connect(&c.socket, &QTcpSocket::readyRead, [&] {
            c.got += c.socket.readAll();
            const qsizetype head = c.got.indexOf("\r\n\r\n");
            if (head < 0) return;
            const QRegularExpressionMatch length = QRegularExpression(QStringLiteral("(?i)content-length: *(\\d+)"))
                                                       .match(QString::fromLatin1(c.got.left(head)));
            if (!length.hasMatch() || c.got.size() < head + 4 + length.captured(1).toLongLong()) return;
            if (c.got.startsWith("HTTP/1.1 200")) times.push_back(ms(c.asked));
            else ++failed;
            ask(c);
        });
        QObject::connect(&c.socket, &QTcpSocket::errorOccurred, [&] {
            if (c.left >= 0 && c.socket.error() != QAbstractSocket::RemoteHostClosedError) ++failed;
            if (c.left >= 0) {
                c.left = -1;
                if (++finished == clients) loop.quit();
            }
        });
        c.socket.connectToHost(QHostAddress::LocalHost, quint16(port.captured(1).toUInt()));
    }
    QTimer::singleShot(90000, &loop, &QEventLoop::quit);
    loop.exec();
    const double seconds = double(total.nsecsElapsed()) / 1e9;
    service.terminate();
    service.waitForFinished(5000);
    std::sort(times.begin(), times.end());
    if (times.empty()) throw AppError(QStringLiteral("Ни один запрос не получил ответа"));
    std::printf("\n%d clients searching at once over loopback, %d searches each (%zu answered, %d failed, %.1f s, "
                "%.0f answers/s): at the client median %.2f ms, p99 %.2f ms (%.0f%% of the 50 ms limit), max %.2f ms. "
                "Load %s\n",
                clients, requests, times.size(), failed, seconds, double(times.size()) / seconds,
                times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)],
                times[std::min(times.size() - 1, times.size() * 99 / 100)] / 50 * 100, times.back(), load().c_str());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString db, program;
    int runs = 200, clients = 50, requests = 40;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (QString(argv[i]) == "--db") db = QString::fromLocal8Bit(argv[i + 1]);
        else if (QString(argv[i]) == "--runs") runs = std::max(1, QString(argv[i + 1]).toInt());
        else if (QString(argv[i]) == "--service") program = QString::fromLocal8Bit(argv[i + 1]);
        else if (QString(argv[i]) == "--clients") clients = std::max(1, QString(argv[i + 1]).toInt());
        else if (QString(argv[i]) == "--requests") requests = std::max(1, QString(argv[i + 1]).toInt());
    }
    if (db.isEmpty()) {
        std::fprintf(stderr, "bench_catalog --db DIR [--runs 200] [--service PROGRAM [--clients 50] [--requests 40]]\n");
        return 2;
    }
    try {
        QTemporaryDir copy;
        if (!QFile::copy(QDir(db).filePath(Connection::FileName), copy.filePath(Connection::FileName)))
            throw AppError(QStringLiteral("Не удалось скопировать библиотеку из %1").arg(db));
        std::printf("Library: %s; load at start %s; %d runs per figure, medians (p99, max) in ms\n",
                    db.toUtf8().constData(), load().c_str(), runs);

        QElapsedTimer started;
        started.start();
        Connection conn(copy.path(), nullptr, Access::ReadOnly);
        TableImages images(&conn);
        Catalog::Catalogue catalogue(&conn);
        catalogue.warmUp();
        std::printf("start-up (images of the books and the loans read, titles and open loans found): %.0f ms\n",
                    ms(started));
        Catalog::Service service(catalogue, nullptr);

        const TableDef& books = Schema::tables()[0];
        const auto image = images.current(books);
        int surname = 0, title = 0;
        for (size_t c = 0; c < books.columns.size(); ++c) {
            if (books.columns[c].name == QLatin1String("fam_avtor")) surname = int(c);
            if (books.columns[c].name == QLatin1String("nazvanie")) title = int(c);
        }

        const char* const texts[] = {"п", "пе", "пет", "смирнов", "ст", "сталь и", "щ", "зз"};
        std::printf("\nA search answered at the server (/poisk, the whole HTML answer) beside the limit of 16 ms and\n"
                    "beside the held image's own prefix search of the same text on surname and title:\n");
        double worst = 0;
        for (const char* t : texts) {
            const QString typed = QString::fromUtf8(t);
            const QByteArray query = "q=" + QUrl::toPercentEncoding(typed);
            int found = 0;
            // Asked for the first time (the searches kept pushed out by as
            // many others first, outside the time), then asked again.
            const Figures answer = timed(
                runs,
                [&] {
                    const Catalog::Answer a = service.answer(QStringLiteral("/poisk"), query);
                    found = int(a.body.size());
                },
                [&] {
                    for (size_t k = 0; k < Catalog::Catalogue::SearchesKept; ++k)
                        catalogue.search(QStringLiteral("ъъ%1").arg(k), Catalog::Field::Either);
                });
            const Figures again = timed(runs, [&] { service.answer(QStringLiteral("/poisk"), query); });
            const QString pattern = Data::prefixPattern(typed);
            size_t rows = 0;
            const Figures raw = timed(runs, [&] {
                rows = image->rowsLike(surname, pattern).size() + image->rowsLike(title, pattern).size();
            });
            const int titles = catalogue.search(typed, Catalog::Field::Either).total;
            worst = std::max(worst, answer.p99);
            std::printf("  «%s»: %6d titles (%6zu rows): answer %5.2f (%5.2f, %5.2f), %4.1f%% of 16 ms; asked again "
                        "%5.2f (%5.2f); image's search %5.2f — ratio %.1f; %d bytes\n",
                        t, titles, rows, answer.median, answer.p99, answer.max, answer.median / 16 * 100, again.median,
                        again.p99, raw.median, raw.median > 0 ? answer.median / raw.median : 0, found);
        }

        const Figures page = timed(runs, [&] { service.answer(QStringLiteral("/"), "q=%D0%BF"); });
        std::printf("  the search page for «п» (letters and all): %.2f (%.2f, %.2f)\n", page.median, page.p99, page.max);
        qlonglong copy1 = 0;
        {
            // (Done before the other desk writes: an open read would hold the file's lock.)
            Statement first(&conn, QStringLiteral("select inv_nomer from inventarnaia_kniga1 limit 1"));
            first.step();
            copy1 = first.integer(0);
        }
        const QByteArray inv = "inv=" + QByteArray::number(copy1);
        const Figures titlePage = timed(runs, [&] { service.answer(QStringLiteral("/kniga"), inv); });
        std::printf("  a title's page: %.2f (%.2f, %.2f)\n", titlePage.median, titlePage.p99, titlePage.max);

        // Another desk lends a book, then a reader searches: the log's
        // entries are read and the loan laid over the image.
        Connection desk(copy.path());
        qlonglong next = 0;
        {
            Statement st(&desk, QStringLiteral("select max(num) + 1 from vidacha_knig31"));
            st.step();
            next = st.integer(0);
        }
        const int lends = std::min(runs, 50);
        int n = 0;
        std::vector<double> after;
        for (int i = 0; i < lends; ++i) {
            Statement::run(&desk,
                           QStringLiteral("insert into vidacha_knig31 values (?, ?, 1000, '18.12.2026', '2026-12-28', "
                                          "'Долг')"),
                           {next + i, copy1});
            QElapsedTimer t;
            t.start();
            n += service.answer(QStringLiteral("/poisk"), "q=%D0%BF%D0%B5%D1%82").body.size() > 0;
            after.push_back(ms(t));
        }
        std::sort(after.begin(), after.end());
        std::printf("\nRight after another desk lent a book (%d loans, one at a time): «пет» answered in %.2f "
                    "(max %.2f) — %.1f%% of 16 ms; the image laid over %lld times, read whole %lld times\n",
                    lends, after[after.size() / 2], after.back(), after[after.size() / 2] / 16 * 100,
                    static_cast<long long>(images.patches()), static_cast<long long>(images.wholeReads()));
        std::printf("\nWorst p99 of a search: %.2f ms against the limit of 16 ms. Peak resident memory %s. Load at the "
                    "end %s\n",
                    worst, peakMemory().c_str(), load().c_str());
        if (!program.isEmpty()) loadRun(program, copy.path(), clients, requests);
        return n == lends ? 0 : 1;
    } catch (const AppError& e) {
        std::fprintf(stderr, "bench_catalog: %s\n", e.message().toUtf8().constData());
        return 1;
    }
}
