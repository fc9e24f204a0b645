#include "Service.h"

#include "Pages.h"
#include "data/AppError.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QUrl>

// The script and style are built into the catalogue's library: linked
// statically, it registers them itself.
static void registerFiles() { Q_INIT_RESOURCE(catalog); }

namespace Catalog {

namespace {

const QByteArray Html = QByteArrayLiteral("text/html; charset=utf-8");

Answer html(QByteArray body, int status = 200) { return Answer{status, Html, std::move(body), false}; }

// The script and the style, built into the program.
Answer file(const QString& name, const QByteArray& type)
{
    QFile f(QStringLiteral(":/catalog/") + name);
    if (!f.open(QIODevice::ReadOnly)) return html(Pages::error(404), 404);
    return Answer{200, type, f.readAll(), true};
}

// A place in a list of titles: a whole number from 0, else 0.
int place(const QByteArray& query)
{
    bool ok = false;
    const int s = formValue(query, "s").toInt(&ok);
    return ok && s > 0 ? s : 0;
}

// What the reader typed, as much of it as a search needs.
QString typed(const QByteArray& query) { return formValue(query, "q").left(200); }

} // namespace

QString formValue(const QByteArray& query, const QByteArray& name)
{
    for (const QByteArray& pair : query.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if ((eq < 0 ? pair : pair.left(eq)) != name) continue;
        QByteArray value = eq < 0 ? QByteArray() : pair.mid(eq + 1);
        value.replace('+', ' ');
        return QString::fromUtf8(QByteArray::fromPercentEncoding(value));
    }
    return {};
}

Service::Service(Catalogue& catalogue, std::FILE* log, QObject* parent)
    : QAbstractHttpServer(parent), catalogue_(catalogue), log_(log)
{
    registerFiles();
}

Answer Service::answer(const QString& path, const QByteArray& query)
{
    if (path == QLatin1String("/"))
        return html(Pages::search(typed(query), catalogue_.search(typed(query), Field::Either, place(query)),
                                  catalogue_.letters()));
    if (path == QLatin1String("/poisk"))
        return html(Pages::results(typed(query), catalogue_.search(typed(query), Field::Either, place(query))));
    if (path == QLatin1String("/kniga")) {
        bool ok = false;
        const qlonglong inv = formValue(query, "inv").trimmed().toLongLong(&ok);
        if (ok)
            if (const std::optional<TitlePage> page = catalogue_.title(inv))
                return html(Pages::title(*page, catalogue_.letters()));
        return html(Pages::error(404), 404);
    }
    if (path == QLatin1String("/avtory")) {
        const QString letter = formValue(query, "bukva").trimmed().left(1);
        if (letter.isEmpty() || !letter.front().isLetter()) return html(Pages::error(404), 404);
        return html(Pages::letter(letter.toUpper(), catalogue_.search(letter, Field::Author, place(query)),
                                  catalogue_.letters()));
    }
    if (path == QLatin1String("/static/catalog.js"))
        return file(QStringLiteral("catalog.js"), QByteArrayLiteral("text/javascript; charset=utf-8"));
    if (path == QLatin1String("/static/catalog.css"))
        return file(QStringLiteral("catalog.css"), QByteArrayLiteral("text/css; charset=utf-8"));
    return html(Pages::error(404), 404);
}

bool Service::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    QElapsedTimer timer;
    timer.start();
    const QUrl url = request.url();
    const QString path = url.path();
    Answer a;
    if (request.method() != QHttpServerRequest::Method::Get) {
        a = html(Pages::error(405), 405);
    } else {
        try {
            a = answer(path, url.query(QUrl::FullyEncoded).toUtf8());
        } catch (const AppError& e) {
            // The reader sees a page without internals; the log keeps why.
            if (log_) std::fprintf(log_, "ошибка: %s\n", e.message().toUtf8().constData());
            a = html(Pages::error(500), 500);
        } catch (const std::exception& e) {
            if (log_) std::fprintf(log_, "ошибка: %s\n", e.what());
            a = html(Pages::error(500), 500);
        }
    }
    // Availability changes all day: pages are never kept; the script and
    // the style for an hour.
    const QByteArray cache = a.cached ? QByteArrayLiteral("max-age=3600") : QByteArrayLiteral("no-store");
    makeResponder(request, socket)
        .write(a.body,
               {{"Content-Type", a.type},
                {"Cache-Control", cache},
                {"Content-Security-Policy",
                 "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; img-src 'self'; "
                 "form-action 'self'; base-uri 'none'; frame-ancestors 'none'"},
                {"X-Content-Type-Options", "nosniff"},
                {"Referrer-Policy", "no-referrer"}},
               QHttpServerResponder::StatusCode(a.status));
    if (log_) {
        // The path alone, as it came encoded: what was typed stays out of
        // the log, and nothing in a path can begin a line of its own.
        std::fprintf(log_, "%s %s %s %d %.1f мс\n",
                     QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toUtf8().constData(),
                     request.method() == QHttpServerRequest::Method::Get ? "GET" : "другой",
                     url.path(QUrl::FullyEncoded).toUtf8().constData(), a.status, double(timer.nsecsElapsed()) / 1e6);
        std::fflush(log_);
    }
    return true;
}

void Service::missingHandler(const QHttpServerRequest&, QTcpSocket*) {}

} // namespace Catalog
