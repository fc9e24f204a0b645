#include "Startup.h"
#include "Commands.h"
#include "Forms.h"
#include "Pictures.h"
#include "controls/Messages.h"
#include "data/AppError.h"
#include "data/Text.h"
#include "data/UDM.h"

#include <QApplication>
#include <QFont>
#include <QCommandLineParser>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>
#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace {

// Without a display the toolkit would abort with a page of diagnostics.
bool displayMissing()
{
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) return false;
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// The options the program takes.
struct Options {
    QCommandLineOption database{QStringLiteral("database"), QStringLiteral("Папка базы данных."),
                                QStringLiteral("DIR")};
    QCommandLineOption server{QStringLiteral("server"),
                              QStringLiteral("Работать с базой данных на сервере PostgreSQL: URI подключения "
                                             "(postgresql://сервер/база?user=роль) или service=ИМЯ. Пароль берётся из "
                                             "~/.pgpass, файла служб или переменной PGPASSWORD."),
                              QStringLiteral("URI")};
    QCommandLineOption import{QStringLiteral("import"),
                              QStringLiteral("Перенести старую базу FoxPro из папки OLD_DIR в новую библиотеку "
                                             "(папка --database) и завершить работу."),
                              QStringLiteral("OLD_DIR")};
    QCommandLineOption backup{QStringLiteral("backup"),
                              QStringLiteral("Записать резервную копию базы (папка --database) в файл FILE и "
                                             "завершить работу."),
                              QStringLiteral("FILE")};
};

Options describeCommandLine(QCommandLineParser& p)
{
    p.setApplicationDescription(QStringLiteral("Фолиарий: учёт книжного фонда и читателей библиотеки"));
    p.addHelpOption();
    p.addVersionOption();
    Options o;
    p.addOptions({o.database, o.server, o.import, o.backup});
    return o;
}

// The database folder given, or the per-user one.
QString databaseFolder(const QCommandLineParser& p, const Options& o)
{
    return p.isSet(o.database) ? p.value(o.database) : TDM::defaultFolder();
}

// --import and --backup run without a window; -1 when neither is asked for.
int runCommand(int argc, char** argv)
{
    bool asked = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        asked = asked || a == "--import" || a.startsWith("--import=") || a == "--backup" || a.startsWith("--backup=");
    }
    if (!asked) return -1;
    QCoreApplication core(argc, argv);
    QLocale::setDefault(Text::locale());
    QCommandLineParser p;
    const Options o = describeCommandLine(p);
    p.process(core);
    if (p.isSet(o.import) && p.isSet(o.backup)) {
        std::fprintf(stderr, "foliarii: --import и --backup нельзя указывать вместе\n");
        return 2;
    }
    if (p.isSet(o.server)) {
        std::fprintf(stderr, "foliarii: --import и --backup работают с папкой базы (--database), не с сервером; "
                             "копии базы на сервере делает pg_dump\n");
        return 2;
    }
    if (p.isSet(o.import)) {
        // A new library is made only where it is named.
        if (!p.isSet(o.database)) {
            std::fprintf(stderr, "foliarii: укажите папку новой библиотеки: --database DIR\n");
            return 2;
        }
        return runImport(p.value(o.import), p.value(o.database));
    }
    return runBackup(p.value(o.backup), databaseFolder(p, o));
}

} // namespace

void useProgramFont()
{
    // The windows are laid out for an 11-pixel interface font.
    QFont font = QApplication::font();
    font.setPixelSize(11);
    QApplication::setFont(font);
}

int runProgram(int argc, char** argv)
{
    QCoreApplication::setApplicationName(QStringLiteral("foliarii"));
    QCoreApplication::setApplicationVersion(QStringLiteral(FOLIARII_VERSION));

    // --help and --version need no display.
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a == "--help" || a == "-h" || a == "--version" || a == "-v") {
            QCoreApplication core(argc, argv);
            QCommandLineParser p;
            describeCommandLine(p);
            p.process(core);  // prints and exits
            return 0;
        }
    }
    const int commandResult = runCommand(argc, argv);
    if (commandResult >= 0) return commandResult;
    if (displayMissing()) {
        std::fprintf(stderr, "foliarii: no display (DISPLAY is not set); start the program in a graphical session\n");
        return 1;
    }

    QApplication app(argc, argv);
    // The program ends when the splash window closes, and only then.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(Pictures::appIcon());
    useProgramFont();
    // Numbers in the spreadsheet files are written with the C library.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(Text::locale());

    QCommandLineParser parser;
    const Options options = describeCommandLine(parser);
    parser.process(app);

    // The standard buttons of boxes and dialogs speak Russian.
    QTranslator qtbase;
    if (qtbase.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtbase);

    if (parser.isSet(options.server) && parser.isSet(options.database)) {
        std::fprintf(stderr, "foliarii: --server и --database нельзя указывать вместе\n");
        return 2;
    }
    try {
        QString folder;
        if (parser.isSet(options.database)) {
            folder = parser.value(options.database);
        } else if (!parser.isSet(options.server)) {
            folder = TDM::defaultFolder();
            QDir().mkpath(folder);
        }
        // A statement waiting for another program's lock shows the wait cursor.
        Connection::setWaitIndicator([](bool waiting) {
            if (waiting) QApplication::setOverrideCursor(Qt::WaitCursor);
            else QApplication::restoreOverrideCursor();
        });
        // The server is reached while the windows are created.
        DM = parser.isSet(options.server) ? new TDM(ServerAddress{parser.value(options.server), true}, &app)
                                          : new TDM(folder, &app);
        if (DM->ADOConnection1->readOnly())
            Msg::show({Msg::Icon::Warning, Msg::AppTitle, DM->ADOConnection1->readOnlyMessage() + u'.',
                       {Msg::Button::Ok}});
        CreateForms();
        DM->ADOConnection1->server();  // a refused server is said here, before any window shows
    } catch (const AppError& e) {
        Msg::failure(e.message());
        DestroyForms();
        return 1;
    }
    const int rc = app.exec();
    DestroyForms();
    delete DM;
    return rc;
}
