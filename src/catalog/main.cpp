// foliarii-catalog: the readers' catalogue, a web service beside the desk on
// the same library, which it reads only.
//
//   foliarii-catalog --database DIR | --server URI [--listen ADDR:PORT]
#include "Catalogue.h"
#include "Service.h"
#include "data/AppError.h"
#include "data/Connection.h"
#include "data/TableImages.h"
#include "data/Text.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <memory>
#include <optional>

namespace {

// Reports a mistake in the command line and gives the exit code 2 for main to return; failures
// after the command line is accepted end with 1.
int refuse(const QString& why)
{
    std::fprintf(stderr, "foliarii-catalog: %s\n", why.toUtf8().constData());
    return 2;
}

struct Listen {
    QHostAddress address;
    quint16 port = 0;
};

// ADDR:PORT, [IPv6]:PORT, or *:PORT for every address of the machine.
std::optional<Listen> readListen(const QString& text)
{
    // The last colon separates the port, since an IPv6 address has colons of its own: "[::1]:8080"
    // splits at index 5 into "[::1]" and "8080".
    const qsizetype colon = text.lastIndexOf(u':');
    // Covers both a missing colon (-1) and an empty host, as in ":8080" (0).
    if (colon <= 0) return std::nullopt;
    QString host = text.left(colon);
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    // The range is checked before the cast to quint16, which would turn 65536 into 0.
    if (!ok || port > 65535) return std::nullopt;
    // QHostAddress takes an IPv6 address without brackets, so "[::1]" becomes "::1".
    if (host.startsWith(u'[') && host.endsWith(u']')) host = host.mid(1, host.size() - 2);
    Listen l;
    l.port = quint16(port);
    // The star is handled apart because setAddress reads numeric addresses only; for the same
    // reason a host name such as localhost is refused.
    if (host == QLatin1String("*")) l.address = QHostAddress::Any;
    else if (!l.address.setAddress(host)) return std::nullopt;
    return l;
}

} // namespace

// Checks the whole command line before touching the library, then opens it, prepares the catalogue
// and starts listening, so a mistyped option costs no connection.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("foliarii-catalog"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIARII_VERSION));
    // Qt's own words of the command line in Russian, as the desk's.
    QTranslator translator;
    // A missing translation is no error: Qt's own messages then stay untranslated. The application
    // does not own the translator, so it has to live in main until the end.
    if (translator.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&translator);
    QLocale::setDefault(Text::locale());

    QCommandLineParser p;
    p.setApplicationDescription(
        QStringLiteral("Фолиарий: каталог библиотеки для читателей. Показывает книги фонда и их наличие по сети "
                       "завода; библиотеку только читает."));
    const QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Показать эту справку и завершить работу.")};
    const QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Показать версию программы и завершить работу.")};
    const QCommandLineOption database{QStringLiteral("database"), QStringLiteral("Папка базы данных библиотеки."),
                                      QStringLiteral("ПАПКА")};
    const QCommandLineOption server{
        QStringLiteral("server"),
        QStringLiteral("Библиотека на сервере PostgreSQL по адресу АДРЕС: postgresql://сервер/база?user=роль или "
                       "service=ИМЯ. Пароль берётся из ~/.pgpass, файла служб или переменной PGPASSWORD."),
        QStringLiteral("АДРЕС")};
    const QCommandLineOption listen{
        QStringLiteral("listen"),
        QStringLiteral("Принимать запросы на адресе АДРЕС:ПОРТ (по умолчанию 127.0.0.1:8080, только с этой машины; "
                       "*:8080 — со всех адресов машины, [::1]:8080 — адрес IPv6)."),
        QStringLiteral("АДРЕС:ПОРТ"), QStringLiteral("127.0.0.1:8080")};
    p.addOptions({help, version, database, server, listen});
    // parse() is used rather than process(), which would print its own message and exit by itself;
    // this way the error goes through refuse().
    if (!p.parse(QCoreApplication::arguments())) return refuse(p.errorText());
    // showHelp and showVersion end the process, so they come before the demand for a library and
    // work without one.
    if (p.isSet(help)) p.showHelp(0);
    if (p.isSet(version)) p.showVersion();
    if (!p.positionalArguments().isEmpty())
        return refuse(QStringLiteral("лишний аргумент: %1").arg(p.positionalArguments().constFirst()));
    // Together with the next check this leaves exactly one of the two options set, so the choice
    // below can test --server alone.
    if (p.isSet(server) && p.isSet(database)) return refuse(QStringLiteral("--server и --database нельзя указывать вместе"));
    if (!p.isSet(server) && !p.isSet(database))
        return refuse(QStringLiteral("укажите библиотеку: --database ПАПКА или --server АДРЕС"));
    const std::optional<Listen> where = readListen(p.value(listen));
    if (!where)
        return refuse(QStringLiteral("адрес --listen %1 не разобран: нужен АДРЕС:ПОРТ, например 127.0.0.1:8080")
                          .arg(p.value(listen)));

    try {
        // Read only: the engine itself refuses any write of the catalogue.
        const std::unique_ptr<Connection> conn =
            p.isSet(server) ? std::make_unique<Connection>(ServerAddress{p.value(server), false, Access::ReadOnly})
                            : std::make_unique<Connection>(p.value(database), nullptr, Access::ReadOnly);
        TableImages images(conn.get());
        // The connection stays owned by conn. It is declared first and therefore destroyed last,
        // after the objects that were given its pointer.
        Catalog::Catalogue catalogue(conn.get());
        // Done before listening, so an AppError here ends the program with 1 before a request is
        // accepted.
        catalogue.warmUp();
        Catalog::Service service(catalogue, stdout);
        // listen() returns the port actually bound, or 0 on failure. A requested port of 0 lets
        // the system choose one, which is why the message below prints this value and not
        // where->port.
        const quint16 port = service.listen(where->address, where->port);
        if (port == 0) {
            std::fprintf(stderr, "foliarii-catalog: не удалось принимать запросы на %s\n",
                         p.value(listen).toUtf8().constData());
            return 1;
        }
        // An IPv6 address needs brackets in a URL, or its colons would run into the port's.
        // QHostAddress::Any is not of the IPv6 protocol, so it reaches the star.
        const QString host = where->address.protocol() == QAbstractSocket::IPv6Protocol
                                 ? QStringLiteral("[%1]").arg(where->address.toString())
                                 : where->address == QHostAddress::Any ? QStringLiteral("*") : where->address.toString();
        std::printf("Каталог библиотеки %s принимает запросы: http://%s:%u/\n",
                    conn->databaseName().toUtf8().constData(), host.toUtf8().constData(), unsigned(port));
        // Output to a file or a pipe is buffered; without the flush the address could stay unseen
        // while the service already runs.
        std::fflush(stdout);
        return QCoreApplication::exec();
    } catch (const AppError& e) {
        // Reached by failures while starting; errors of a single request are answered inside
        // Service::handleRequest and do not end the program.
        std::fprintf(stderr, "foliarii-catalog: %s\n", e.message().toUtf8().constData());
        return 1;
    }
}
