// The real program's command line, run as the librarian or a scheduled job
// runs it: what it prints and the exit code, under a Russian system and under
// the bare C locale, where the program speaks Russian too. A misused option
// is said before the display is looked for.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Latin words the program may print: its own name and the names that are
// written as they are (products, the server address's syntax, a file, the
// environment's variables, the files a restore keeps aside), longest first.
const QStringList Names{"foliarii.replaced-…", "foliarii.damaged-…", "postgresql://", "?user=", "service=",
                        "~/.pgpass", "PGPASSWORD", "PostgreSQL", "FoxPro", "pg_dump", "DISPLAY", "foliarii"};

// The Latin words left in text once the option names, the given texts (the
// command line and its echo) and the names above are taken out.
QStringList latinWords(QString text, const QStringList& given)
{
    text.remove(QRegularExpression(QStringLiteral("(?<![\\w-])--?[a-z][a-z-]*")));
    for (const QString& g : given)
        if (!g.isEmpty()) text.replace(g, QStringLiteral(" "));
    for (const QString& name : Names) text.replace(name, QStringLiteral(" "));
    QStringList words;
    for (const QRegularExpressionMatch& m : QRegularExpression(QStringLiteral("[A-Za-z]+")).globalMatch(text))
        words << m.captured();
    return words;
}

} // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answersInRussian_data();
    void answersInRussian();
};

void CommandLineTest::answersInRussian_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("display");  // the offscreen platform, else none at all
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    struct Case {
        const char* name;
        QStringList arguments;
        bool display;
        int exitCode;
        QString says;
    };
    const QList<Case> cases{
        {"help", {"--help"}, false, 0, "Использование: "},
        {"help, short", {"-h"}, false, 0, "  --restore <ФАЙЛ>"},
        {"version", {"--version"}, false, 0, "foliarii " FOLIARII_VERSION "\n"},
        {"version, short", {"-v"}, false, 0, "foliarii " FOLIARII_VERSION "\n"},
        {"unknown option", {"--databse", "база"}, false, 2, "foliarii: Неизвестный параметр «databse»."},
        {"unknown option, with a display", {"--bogus"}, true, 2, "foliarii: Неизвестный параметр «bogus»."},
        {"help with Qt's options is not offered", {"--help-all"}, false, 2, "Неизвестный параметр «help-all»."},
        {"value missing", {"--import"}, false, 2, "foliarii: Отсутствует значение после «--import»."},
        {"value missing, at the end", {"--server", "service=библиотека", "--database"}, false, 2,
         "Отсутствует значение после «--database»."},
        {"value not taken", {"--version=2"}, false, 2, "Неожиданное значение после «--version»."},
        {"two commands", {"--backup", "копия.sqlite", "--restore", "копия.sqlite"}, false, 2,
         "foliarii: --import, --backup и --restore нельзя указывать вместе\n"},
        {"a command on a server", {"--backup", "копия.sqlite", "--server", "service=библиотека"}, false, 2,
         "копии базы на сервере делает pg_dump"},
        {"server and folder", {"--server", "service=библиотека", "--database", "база"}, false, 2,
         "foliarii: --server и --database нельзя указывать вместе\n"},
        {"import without a new folder", {"--import", "старая"}, false, 2,
         "foliarii: укажите папку новой библиотеки: --database ПАПКА\n"},
        {"a command needs no display", {"--backup", "копия.sqlite", "--database", "нет-такой"}, false, 1,
         "нет базы данных библиотеки"},
        {"no display", {}, false, 1, "foliarii: нет графического экрана"},
        {"no display for a folder", {"--database", "база"}, false, 1, "foliarii: нет графического экрана"},
        {"options of the windowing system with a display", {"-platform", "offscreen", "--version"}, true, 0,
         "foliarii " FOLIARII_VERSION "\n"},
    };
    for (const char* locale : {"ru_RU.UTF-8", "C"})
        for (const Case& c : cases)
            QTest::addRow("%s, %s", c.name, locale)
                << QString::fromLatin1(locale) << c.arguments << c.display << c.exitCode << c.says;
}

void CommandLineTest::answersInRussian()
{
    QFETCH(QString, locale);
    QFETCH(QStringList, arguments);
    QFETCH(bool, display);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QTemporaryDir work;
    QVERIFY(QDir(work.path()).mkdir(QStringLiteral("база")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LC_MESSAGES", "LANGUAGE"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), locale);
    env.insert(QStringLiteral("HOME"), work.path());
    // A desktop session has its runtime folder; without it the toolkit says
    // so in English before the program has a word.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), work.path());
    QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (display) env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work.path());
    p.start(QStringLiteral(FOLIARII_PROGRAM), arguments);
    QVERIFY(p.waitForFinished(60000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    QVERIFY2(p.exitStatus() == QProcess::NormalExit, qPrintable(out));
    QVERIFY2(p.exitCode() == exitCode, qPrintable(QStringLiteral("exit code %1:\n%2").arg(p.exitCode()).arg(out)));
    QVERIFY2(out.contains(says), qPrintable(out));
    QStringList given = arguments;
    for (const QString& a : arguments)  // an unknown option is echoed without its dashes
        given << u'«' + QString(a).remove(QRegularExpression(QStringLiteral("^-+"))) + u'»';
    const QString paths = QString(out)
                              .replace(QStringLiteral(FOLIARII_PROGRAM), QStringLiteral(" "))
                              .replace(QDir(work.path()).canonicalPath(), QStringLiteral(" "))
                              .replace(work.path(), QStringLiteral(" "));
    const QStringList latin = latinWords(paths, given);
    QVERIFY2(latin.isEmpty(), qPrintable(latin.join(u' ') + QStringLiteral("\n") + out));
    QVERIFY2(!QDir(work.path()).exists(QStringLiteral("нет-такой")), "a folder was made where none was asked for");
}

QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_commandline.moc"
