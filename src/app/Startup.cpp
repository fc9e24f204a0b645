#include "Startup.h"
#include "Commands.h"
#include "DamagedLibrary.h"
#include "Forms.h"
#include "Pictures.h"
#include "controls/Events.h"
#include "controls/Messages.h"
#include "data/AppError.h"
#include "data/LibraryCheck.h"
#include "data/TableImages.h"
#include "data/Recovery.h"
#include "data/Text.h"
#include "data/UDM.h"

#include <QApplication>
#include <QFont>
#include <QCommandLineParser>
#include <QDir>
#include <QLibraryInfo>
#include <QTimer>
#include <QTranslator>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <type_traits>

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
    QCommandLineOption restore{QStringLiteral("restore"),
                               QStringLiteral("Поставить резервную копию FILE на место базы (папка --database): "
                                              "прежний файл остаётся рядом под именем foliarii.damaged-…; "
                                              "завершить работу."),
                               QStringLiteral("FILE")};
};

Options describeCommandLine(QCommandLineParser& p)
{
    p.setApplicationDescription(QStringLiteral("Фолиарий: учёт книжного фонда и читателей библиотеки"));
    p.addHelpOption();
    p.addVersionOption();
    Options o;
    p.addOptions({o.database, o.server, o.import, o.backup, o.restore});
    return o;
}

// The database folder given, or the per-user one.
QString databaseFolder(const QCommandLineParser& p, const Options& o)
{
    return p.isSet(o.database) ? p.value(o.database) : TDM::defaultFolder();
}

// --import, --backup and --restore run without a window; -1 when none is
// asked for.
int runCommand(int argc, char** argv)
{
    bool asked = false;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        for (const char* command : {"--import", "--backup", "--restore"})
            asked = asked || a == command || a.startsWith(QByteArray(command) + '=');
    }
    if (!asked) return -1;
    QCoreApplication core(argc, argv);
    QLocale::setDefault(Text::locale());
    QCommandLineParser p;
    const Options o = describeCommandLine(p);
    p.process(core);
    if (int(p.isSet(o.import)) + int(p.isSet(o.backup)) + int(p.isSet(o.restore)) > 1) {
        std::fprintf(stderr, "foliarii: --import, --backup и --restore нельзя указывать вместе\n");
        return 2;
    }
    if (p.isSet(o.server)) {
        std::fprintf(stderr, "foliarii: --import, --backup и --restore работают с папкой базы (--database), не с "
                             "сервером; копии базы на сервере делает pg_dump\n");
        return 2;
    }
    if (p.isSet(o.restore)) return runRestore(p.value(o.restore), databaseFolder(p, o));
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

// The event loop's answer when a damaged library is to be restored and opened
// again.
constexpr int ReopenLibrary = -100;

// The library of a folder, or a server's, from the data module to the end of
// the event loop. A damaged file is offered its newest good copy: found when
// the file is refused at opening, before any window, or by the check that
// runs once the windows answer (LibraryCheck: it never holds them up),
// whatever window is open then; restoring ends this run of the windows and
// the library is opened again.
template <class Where>
int runLibrary(QApplication& app, const Where& where)
{
    std::unique_ptr<LibraryCheck> check;
    std::optional<Recovery::Copy> toRestore;
    QString folder;
    try {
        if constexpr (std::is_same_v<Where, QString>) {
            folder = where;
            try {
                DM = new TDM(folder, &app);
            } catch (const AppError&) {
                const QString damage = Recovery::damage(QDir(folder).filePath(QLatin1String(Connection::FileName)));
                if (damage.isEmpty()) throw;
                toRestore = DamagedLibrary::ask(folder, damage);
                return toRestore && DamagedLibrary::restore(folder, *toRestore) ? ReopenLibrary : 1;
            }
        } else {
            // The server is reached while the windows are created.
            DM = new TDM(where, &app);
        }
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
    // The check and the copy of the day begin once the windows answer. A
    // copy that failed is said in the status bar; a damaged file is asked
    // about, and this run of the windows ends.
    QTimer begin;
    begin.setSingleShot(true);
    QObject::connect(&begin, &QTimer::timeout, [&] {
        check = std::make_unique<LibraryCheck>(
            DM->ADOConnection1->filePath(), DailyCopies::settingsFor(folder), Text::today(),
            [&](const LibraryCheck::Outcome& found) {
                if (!found.copyFailure.isEmpty()) StatusHint::show(found.copyFailure + u'.');
                if (found.damage.isEmpty()) return;
                toRestore = DamagedLibrary::ask(folder, found.damage);
                QCoreApplication::exit(toRestore ? ReopenLibrary : 1);
            });
    });
    if (!DM->ADOConnection1->onServer()) begin.start(0);
    // The tables' images are made behind the windows once they answer; a
    // list opened before its table's is ready is read from the engine.
    QTimer images;
    images.setSingleShot(true);
    QObject::connect(&images, &QTimer::timeout, [] { DM->ADOConnection1->images().buildInBackground(); });
    images.start(0);
    int rc = app.exec();
    check.reset();  // a copy still under way is given up, its file removed
    DestroyForms();
    delete DM;
    DM = nullptr;
    if (rc == ReopenLibrary && !(toRestore && DamagedLibrary::restore(folder, *toRestore))) rc = 1;
    return rc;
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
    // A library restored from its copy is opened anew, as at start.
    int rc = ReopenLibrary;
    while (rc == ReopenLibrary)
        rc = parser.isSet(options.server) ? runLibrary(app, ServerAddress{parser.value(options.server), true})
                                          : runLibrary(app, folder);
    return rc;
}

