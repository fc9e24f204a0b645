#pragma once
// The catalogue's HTTP service on Qt HttpServer: every request answered on
// the one thread that holds the connection, read only, and logged with its
// time, method, path (never its query), status and duration.
//
//   GET /                  the search page (?q= the typed text, &s= the place)
//   GET /poisk             the results alone, as the page's script asks
//   GET /kniga?inv=N       a title, by one copy's inventory number
//   GET /avtory?bukva=Б    the titles of the authors whose surname begins so
//   GET /static/...        the page's script and style
#include "Catalogue.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <cstdio>

class QHttpServerRequest;
class QTcpSocket;

namespace Catalog {

// An answer: its status, type and body.
struct Answer {
    int status = 200;
    QByteArray type;
    QByteArray body;
    bool cached = false;  // may be kept by the browser (the script and style)
};

class Service : public QAbstractHttpServer {
    Q_OBJECT
public:
    // log: where each request is written (a line each), or null.
    Service(Catalogue& catalogue, std::FILE* log, QObject* parent = nullptr);

    // The answer to a GET of path with its query (encoded as the browser sent it).
    Answer answer(const QString& path, const QByteArray& query);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    Catalogue& catalogue_;
    std::FILE* log_;
};

// A value of a query string as a form sends it (+ a blank, %XX a byte of
// UTF-8); empty when the name is missing.
QString formValue(const QByteArray& query, const QByteArray& name);

} // namespace Catalog
