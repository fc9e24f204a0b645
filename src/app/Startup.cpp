#include "Startup.h"
#include "Commands.h"
#include "DamagedLibrary.h"
#include "Forms.h"
#include "Pictures.h"
#include "Zastavka.h"
#include "controls/Events.h"
#include "controls/Messages.h"
#include "data/AppError.h"
#include "data/FileModes.h"
#include "data/Holds.h"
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
#include <QThread>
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

// Qt's own texts in Russian while it lives: the command line's help and
// complaints, the standard buttons of boxes and dialogs. The program speaks
// Russian whatever the system's language.
class QtInRussian {
public:
    QtInRussian()
    {
        if (translator_.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
            QCoreApplication::installTranslator(&translator_);
    }
    QtInRussian(const QtInRussian&) = delete;
    QtInRussian& operator=(const QtInRussian&) = delete;

private:
    QTranslator translator_;
};

// The options the program takes. The names of their values are Russian, as
// the words of the help around them: they stand for what the user writes.
struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Показать эту справку и завершить работу.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Показать версию программы и завершить работу.")};
    QCommandLineOption database{QStringLiteral("database"), QStringLiteral("Папка базы данных."),
                                QStringLiteral("ПАПКА")};
    QCommandLineOption server{QStringLiteral("server"),
                              QStringLiteral("Работать с базой данных на сервере PostgreSQL по адресу АДРЕС: "
                                             "postgresql://сервер/база?user=роль или service=ИМЯ. Пароль берётся из "
                                             "~/.pgpass, файла служб или переменной PGPASSWORD."),
                              QStringLiteral("АДРЕС")};
    QCommandLineOption import{QStringLiteral("import"),
                              QStringLiteral("Перенести старую базу FoxPro из папки СТАРАЯ_ПАПКА в новую библиотеку "
                                             "(папка --database) и завершить работу."),
                              QStringLiteral("СТАРАЯ_ПАПКА")};
    QCommandLineOption backup{QStringLiteral("backup"),
                              QStringLiteral("Записать резервную копию базы (папка --database) в файл ФАЙЛ и "
                                             "завершить работу."),
                              QStringLiteral("ФАЙЛ")};
    QCommandLineOption restore{QStringLiteral("restore"),
                               QStringLiteral("Поставить резервную копию ФАЙЛ на место базы (папка --database) и "
                                              "завершить работу. Прежний файл остаётся рядом под именем "
                                              "foliarii.replaced-… (foliarii.damaged-…, если он повреждён)."),
                               QStringLiteral("ФАЙЛ")};
};

Options describeCommandLine(QCommandLineParser& p)
{
    p.setApplicationDescription(QStringLiteral("Фолиарий: учёт книжного фонда и читателей библиотеки"));
    Options o;
    p.addOptions({o.help, o.version, o.database, o.server, o.import, o.backup, o.restore});
    return o;
}

// A command line the program cannot follow: said on the error output.
int refuse(const QString& why)
{
    std::fprintf(stderr, "foliarii: %s\n", why.toUtf8().constData());
    return 2;
}

// The database folder given, or the per-user one.
QString databaseFolder(const QCommandLineParser& p, const Options& o)
{
    return p.isSet(o.database) ? p.value(o.database) : TDM::defaultFolder();
}

// Does what a parsed command line asks that needs no window: --help and
// --version print and end the program, --import, --backup and --restore run
// here, options that do not go together are refused. The exit code, or none
// when the windows are to open.
std::optional<int> obey(QCommandLineParser& p, const Options& o)
{
    if (p.isSet(o.help)) p.showHelp(0);
    if (p.isSet(o.version)) p.showVersion();
    const int commands = int(p.isSet(o.import)) + int(p.isSet(o.backup)) + int(p.isSet(o.restore));
    if (commands > 1) return refuse(QStringLiteral("--import, --backup и --restore нельзя указывать вместе"));
    if (commands == 1 && p.isSet(o.server))
        return refuse(QStringLiteral("--import, --backup и --restore работают с папкой базы (--database), не с "
                                     "сервером; копии базы на сервере делает pg_dump"));
    if (p.isSet(o.server) && p.isSet(o.database))
        return refuse(QStringLiteral("--server и --database нельзя указывать вместе"));
    if (p.isSet(o.restore)) return runRestore(p.value(o.restore), databaseFolder(p, o));
    if (p.isSet(o.backup)) return runBackup(p.value(o.backup), databaseFolder(p, o));
    if (p.isSet(o.import)) {
        // A new library is made only where it is named.
        if (!p.isSet(o.database)) return refuse(QStringLiteral("укажите папку новой библиотеки: --database ПАПКА"));
        return runImport(p.value(o.import), p.value(o.database));
    }
    return std::nullopt;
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
    std::unique_ptr<TForm18> moving;  // the splash of a schema move, until the windows' own shows
    QString folder;
    try {
        if constexpr (std::is_same_v<Where, QString>) {
            folder = where;
            try {
                // A library of an older version is moved first, at a splash
                // window that stays until the windows' own shows.
                if (Connection::olderVersion(folder)) {
                    moving = std::make_unique<TForm18>();
                    moving->show();
                    if (!moving->MoveLibrary(folder)) return 1;
                }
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
        moving.reset();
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
                QStringList failures;
                for (const QString& failure : {found.sweepFailure, found.copyFailure})
                    if (!failure.isEmpty()) failures << failure + u'.';
                if (!failures.isEmpty()) StatusHint::show(failures.join(u' '));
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
    // At the first start of a day on this desk the holds kept past their day
    // expire, each copy going to the next in its queue; what happened, or
    // why not, is said in the status bar.
    QTimer holds;
    holds.setSingleShot(true);
    QObject::connect(&holds, &QTimer::timeout, [] {
        try {
            if (const int n = Holds::expireOncePerDay(DM->ADOConnection1, Text::today()); n > 0)
                StatusHint::show(QStringLiteral("Истекло броней, не взятых в срок: %1; отложенные книги переданы "
                                                "следующим в очереди.")
                                     .arg(n));
        } catch (const AppError& e) {
            StatusHint::show(QStringLiteral("Истёкшие брони не сняты: %1.").arg(e.message()));
        }
    });
    holds.start(0);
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

    // The command line is read before the display is looked for: help, the
    // version, the commands and a misused option need none. The options of
    // the windowing system (-platform, -session…) are taken out by the
    // windows' application object, so with a display a command line refused
    // here is read once more below.
    {
        QCoreApplication core(argc, argv);
        const QtInRussian russian;
        QLocale::setDefault(Text::locale());
        QCommandLineParser p;
        const Options o = describeCommandLine(p);
        if (p.parse(QCoreApplication::arguments())) {
            if (const std::optional<int> rc = obey(p, o)) return *rc;
        } else if (displayMissing()) {
            return refuse(p.errorText());
        }
        if (displayMissing()) {
            std::fprintf(stderr, "foliarii: нет графического экрана (переменная DISPLAY не задана); запустите "
                                 "программу в графическом сеансе\n");
            return 1;
        }
    }

    QApplication app(argc, argv);
    const QtInRussian russian;
    // The program ends when the splash window closes, and only then.
    QApplication::setQuitOnLastWindowClosed(false);
    QApplication::setWindowIcon(Pictures::appIcon());
    useProgramFont();
    // Numbers in the spreadsheet files are written with the C library.
    std::setlocale(LC_NUMERIC, "C");
    QLocale::setDefault(Text::locale());

    QCommandLineParser parser;
    const Options options = describeCommandLine(parser);
    if (!parser.parse(QCoreApplication::arguments())) return refuse(parser.errorText());
    if (const std::optional<int> rc = obey(parser, options)) return *rc;

    QString folder;
    if (parser.isSet(options.database)) {
        folder = parser.value(options.database);
    } else if (!parser.isSet(options.server)) {
        folder = TDM::defaultFolder();
        FileModes::makeFolder(folder);  // the readers' cards are the librarian's only
    }
    // A statement waiting for another program's lock shows the wait cursor
    // (the window's thread sets it, also for a statement of long work).
    Connection::setWaitIndicator([](bool waiting) {
        QMetaObject::invokeMethod(qApp, [waiting] {
            if (waiting) QApplication::setOverrideCursor(Qt::WaitCursor);
            else QApplication::restoreOverrideCursor();
        }, QThread::currentThread() == qApp->thread() ? Qt::DirectConnection : Qt::QueuedConnection);
    });
    // A library restored from its copy is opened anew, as at start.
    int rc = ReopenLibrary;
    while (rc == ReopenLibrary)
        rc = parser.isSet(options.server) ? runLibrary(app, ServerAddress{parser.value(options.server), true})
                                          : runLibrary(app, folder);
    return rc;
}

