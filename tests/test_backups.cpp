// The copies the program keeps by itself and the way back from a damaged
// file: a copy on the first start of each day and none on the next start of
// the same day, the rotation over a year and more, copies that hold whole
// transactions while another program writes, copies that cannot be written,
// damage found and only damage, and a good copy put in place with the
// damaged file kept beside it.
#include "BarWatch.h"
#include "Fixture.h"
#include "app/Commands.h"
#include "app/DamagedLibrary.h"
#include "data/AppError.h"
#include "data/Backup.h"
#include "data/Connection.h"
#include "data/DailyCopies.h"
#include "data/FileModes.h"
#include "data/LibraryCheck.h"
#include "data/Progress.h"
#include "data/Recovery.h"
#include "data/Schema.h"
#include "data/TemporaryFiles.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProgressDialog>
#include <QSettings>
#include <QStandardPaths>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <csignal>
#include <sqlite3.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QString libraryFile(const QString& folder) { return QDir(folder).filePath(QLatin1String(Connection::FileName)); }

QByteArray sha(const QString& path) { return QCryptographicHash::hash(fileContents(path), QCryptographicHash::Sha256); }

// Files of a folder, hidden ones (temporary files) included, sorted.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// The first column of the first row, with the engine alone, as another tool reads.
QString rawValue(const QString& file, const QString& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    QString out;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        out = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    else
        out = QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}

// A library of the program with departments in it: the six tables as the
// program makes them, then rows written by another tool.
void makeLibrary(const QString& folder, int departments)
{
    { Connection made(folder); }
    sqliteTool(libraryFile(folder),
               QStringLiteral("with recursive n(i) as (select 1 union all select i + 1 from n where i < %1) "
                              "insert into razd select printf('Отдел номер %d с длинным названием', i) from n")
                   .arg(departments));
}

// Bytes of the page that holds the departments' rows overwritten, as a bad
// sector or a torn write leaves it: the file still opens, its check fails.
void damageTablePage(const QString& file)
{
    const int page = rawValue(file, QStringLiteral("select rootpage from sqlite_master where name = 'razd'")).toInt();
    const int size = rawValue(file, QStringLiteral("PRAGMA page_size")).toInt();
    QVERIFY(page > 1 && size > 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    f.seek(qint64(page - 1) * size);
    f.write(QByteArray(64, '\x5a'));
}

// The check of the library and the copy of the day, as start-up runs them,
// waited for.
LibraryCheck::Outcome startOn(const QString& folder, const QDate& day)
{
    LibraryCheck check(libraryFile(folder), DailyCopies::settingsFor(folder), day, {});
    check.wait();
    return check.outcome();
}

QString copiesOf(const QString& folder) { return DailyCopies::settingsFor(folder).folder; }

// Another program adding departments ten to a transaction until it is
// killed: `--writer FILE`.
int runWriter(const QString& file)
{
    sqlite3* w = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &w, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_busy_timeout(w, 10000);
    sqlite3_exec(w, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);  // commits, quickly
    for (int batch = 0;; ++batch) {
        sqlite3_sleep(1);
        std::string sql = "BEGIN IMMEDIATE;";
        for (int i = 0; i < 10; ++i) sql += "insert into razd values('Пишущий " + std::to_string(batch * 10 + i) + "');";
        sql += "COMMIT;";
        if (sqlite3_exec(w, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            sqlite3_exec(w, "ROLLBACK", nullptr, nullptr, nullptr);
        else if (batch == 0) std::printf("writing\n"), std::fflush(stdout);
    }
}

// The start of a day in a process of its own, with a file-size limit when
// one is given (a full disk): `--copy FOLDER YYYY-MM-DD [bytes]`. Prints
// what came of the copy.
int runCopy(const QStringList& args)
{
    if (args.size() > 4) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit small{};
        getrlimit(RLIMIT_FSIZE, &small);
        small.rlim_cur = args.at(4).toULong();
        setrlimit(RLIMIT_FSIZE, &small);
    }
    const LibraryCheck::Outcome o = startOn(args.at(2), QDate::fromString(args.at(3), Qt::ISODate));
    std::printf("copy: %s\nfailure: %s\ndamage: %s\n", qPrintable(o.copy), qPrintable(o.copyFailure),
                qPrintable(o.damage));
    return 0;
}

// The permission bits and group of a file or folder.
int modeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
gid_t groupOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_gid : gid_t(-1);
}
void setMode(const QString& path, int mode) { ::chmod(QFile::encodeName(path).constData(), mode_t(mode)); }
QString octal(int mode) { return QStringLiteral("0%1").arg(mode, 3, 8, QLatin1Char('0')); }

// The umask of the process while one lives.
class Umask {
public:
    explicit Umask(int mask) : saved_(::umask(mode_t(mask))) {}
    ~Umask() { ::umask(saved_); }

private:
    mode_t saved_;
};

// A copy written a few pages at a time with a pause after each step, in a
// process of its own, as another program writes it: `--copy-slowly SOURCE
// TARGET`. Says "copying" after the first step.
int runSlowCopy(const QStringList& args)
{
    sqlite3* source = nullptr;
    sqlite3_open_v2(QFile::encodeName(args.at(2)).constData(), &source, SQLITE_OPEN_READONLY, nullptr);
    bool said = false;
    Backup::Pace pace;
    pace.pagesPerStep = 4;
    pace.progress = [&](int) {
        if (!said) std::printf("copying\n"), std::fflush(stdout);
        said = true;
        sqlite3_sleep(100);
    };
    Backup::write(source, args.at(2), args.at(3), pace);
    sqlite3_close(source);
    return 0;
}

// Another program holding the file's exclusive lock until it is killed:
// `--hold FILE`.
int runHolder(const QString& file)
{
    sqlite3* h = nullptr;
    sqlite3_open_v2(QFile::encodeName(file).constData(), &h, SQLITE_OPEN_READWRITE, nullptr);
    if (sqlite3_exec(h, "BEGIN EXCLUSIVE; insert into razd values('держит')", nullptr, nullptr, nullptr) != SQLITE_OK)
        return 1;
    std::printf("holding\n");
    std::fflush(stdout);
    for (;;) sqlite3_sleep(1000);
}

// Every sleep of the engine, counted: a wait for a lock is a run of them
// (the engine's busy handlers and the program's own sleep through the VFS).
std::atomic<int> engineSleeps{0};
sqlite3_vfs* realVfs = nullptr;
int countedSleep(sqlite3_vfs*, int microseconds)
{
    ++engineSleeps;
    return realVfs->xSleep(realVfs, microseconds);
}
class CountedSleeps {
public:
    CountedSleeps()
    {
        realVfs = sqlite3_vfs_find(nullptr);
        counting_ = *realVfs;
        counting_.zName = "foliarii-counting";
        counting_.xSleep = countedSleep;
        sqlite3_vfs_register(&counting_, 1);
        engineSleeps = 0;
    }
    ~CountedSleeps()
    {
        sqlite3_vfs_unregister(&counting_);
        sqlite3_vfs_register(realVfs, 1);
    }
    int count() const { return engineSleeps; }
    void reset() { engineSleeps = 0; }

private:
    sqlite3_vfs counting_{};
};

// The engine's opening of one file held back until released (or 20 s
// passed): a work that opens it waits there, at a known stage, for as long
// as a test needs.
std::mutex heldMutex;
std::condition_variable heldRelease;
bool heldReleased = false;
QString heldFile;
sqlite3_vfs* openingVfs = nullptr;
int heldOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
{
    if (name && QFileInfo(QString::fromUtf8(name)).canonicalFilePath() == heldFile) {
        std::unique_lock<std::mutex> lock(heldMutex);
        heldRelease.wait_for(lock, std::chrono::seconds(20), [] { return heldReleased; });
    }
    return openingVfs->xOpen(openingVfs, name, file, flags, outFlags);
}
class HeldOpening {
public:
    explicit HeldOpening(const QString& file)
    {
        heldFile = QFileInfo(file).canonicalFilePath();
        heldReleased = false;
        openingVfs = sqlite3_vfs_find(nullptr);
        holding_ = *openingVfs;
        holding_.zName = "foliarii-holding";
        holding_.xOpen = heldOpen;
        sqlite3_vfs_register(&holding_, 1);
    }
    ~HeldOpening()
    {
        release();
        sqlite3_vfs_unregister(&holding_);
        sqlite3_vfs_register(openingVfs, 1);
    }
    void release()
    {
        {
            const std::lock_guard<std::mutex> lock(heldMutex);
            heldReleased = true;
        }
        heldRelease.notify_all();
    }

private:
    sqlite3_vfs holding_{};
};

// The library taken back to version 3 as the older program left it.
void toVersionThree(const QString& file)
{
    sqliteTool(file, QStringLiteral("DROP TABLE pin_chitatelia; DROP TABLE broni; ") + Schema::changeLogDrops().join(u';')
                         + QStringLiteral("; DROP TABLE zhurnal_izmenenii; PRAGMA user_version=3;"));
}

} // namespace

class BackupsTest : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        QFile::remove(DailyCopies::settingsFile());
        if (Connection::librarianWaits()) Connection::showWaiting(false);  // a test that failed mid-wait
    }

    // The first start of each day takes that day's copy, a whole library;
    // a second start the same day takes none and leaves the copy as it was.
    void aCopyOnTheFirstStartOfEachDay()
    {
        QTemporaryDir dir;
        makeLibrary(dir.path(), 50);
        const QString copies = QDir(dir.path()).filePath(QStringLiteral("backups"));
        QCOMPARE(copiesOf(dir.path()), copies);

        // The outcome reaches the event loop of the thread that started it.
        std::optional<LibraryCheck::Outcome> delivered;
        {
            LibraryCheck first(libraryFile(dir.path()), DailyCopies::settingsFor(dir.path()), QDate(2026, 3, 9),
                               [&](const LibraryCheck::Outcome& o) { delivered = o; });
            QTRY_VERIFY(delivered.has_value());
        }
        QCOMPARE(delivered->copy, QDir(copies).filePath(QStringLiteral("foliarii-2026-03-09.sqlite")));
        QVERIFY(delivered->copyFailure.isEmpty() && delivered->damage.isEmpty());
        const QString copy9 = delivered->copy;
        QCOMPARE(rawValue(copy9, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
        QCOMPARE(rawValue(copy9, QStringLiteral("select count(*) from razd")), QStringLiteral("50"));
        QCOMPARE(rawValue(copy9, QStringLiteral("PRAGMA application_id")), QString::number(Connection::ApplicationId));

        sqliteTool(libraryFile(dir.path()), QStringLiteral("insert into razd values('после копии')"));
        const QByteArray taken = sha(copy9);
        const LibraryCheck::Outcome again = startOn(dir.path(), QDate(2026, 3, 9));
        QVERIFY(again.copy.isEmpty() && again.copyFailure.isEmpty());
        QCOMPARE(sha(copy9), taken);

        const LibraryCheck::Outcome next = startOn(dir.path(), QDate(2026, 3, 10));
        QCOMPARE(rawValue(next.copy, QStringLiteral("select count(*) from razd")), QStringLiteral("51"));
        QCOMPARE(filesIn(copies), (QStringList{"foliarii-2026-03-09.sqlite", "foliarii-2026-03-10.sqlite"}));
    }

    // The settings file's group "backups": a folder of one's own, relative to
    // the database folder, and how many copies are kept.
    void theSettingsFileNamesFolderAndCounts()
    {
        QTemporaryDir top;
        QVERIFY(QDir(top.path()).mkdir(QStringLiteral("lib")));
        const QDir dir(top.filePath(QStringLiteral("lib")));
        makeLibrary(dir.path(), 5);
        {
            QSettings s(DailyCopies::settingsFile(), QSettings::IniFormat);
            s.setValue(QStringLiteral("backups/folder"), QStringLiteral("../копии библиотеки"));
            s.setValue(QStringLiteral("backups/daily"), 2);
            s.setValue(QStringLiteral("backups/monthly"), 2);
        }
        QVERIFY(DailyCopies::settingsFile().startsWith(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"))));
        const QString copies = QDir::cleanPath(dir.filePath(QStringLiteral("../копии библиотеки")));
        QCOMPARE(copies, top.filePath(QStringLiteral("копии библиотеки")));
        QCOMPARE(copiesOf(dir.path()), copies);
        for (int day = 25; day <= 28; ++day) startOn(dir.path(), QDate(2026, 2, day));
        for (int day = 1; day <= 3; ++day) startOn(dir.path(), QDate(2026, 3, day));
        QCOMPARE(filesIn(copies), (QStringList{"foliarii-2026-02-28.sqlite", "foliarii-2026-03-01.sqlite",
                                               "foliarii-2026-03-02.sqlite", "foliarii-2026-03-03.sqlite"}));
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("backups"))));
    }

    // 400 days of starts: the newest 7 copies and, before them, the newest
    // of each of 12 months remain. Files of any other name are never touched.
    void rotationOverFourHundredDays()
    {
        QTemporaryDir dir;
        makeLibrary(dir.path(), 5);
        const QString copies = copiesOf(dir.path());
        QDir().mkpath(copies);
        const QStringList others = {"foliarii-до-обновления-2025-01-01-101010.sqlite", "foliarii-2025-02-30.sqlite",
                                    "foliarii-2025-01-01.sqlite.txt", "foliarii.damaged-2025-01-01-101010.sqlite"};
        for (const QString& name : others) {
            QFile f(QDir(copies).filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(name.toUtf8());
        }
        sqlite3* source = nullptr;
        sqlite3_open_v2(QFile::encodeName(libraryFile(dir.path())).constData(), &source, SQLITE_OPEN_READONLY, nullptr);
        const QDate first(2025, 11, 10);
        for (int d = 0; d < 400; ++d)
            QVERIFY(!DailyCopies::takeToday(source, libraryFile(dir.path()), DailyCopies::settingsFor(dir.path()),
                                            first.addDays(d))
                         .isEmpty());
        sqlite3_close(source);
        QCOMPARE(first.addDays(399), QDate(2026, 12, 14));
        QStringList expected = others;
        for (const char* day : {"2026-12-14", "2026-12-13", "2026-12-12", "2026-12-11", "2026-12-10", "2026-12-09",
                                "2026-12-08",  // daily
                                "2026-12-07", "2026-11-30", "2026-10-31", "2026-09-30", "2026-08-31", "2026-07-31",
                                "2026-06-30", "2026-05-31", "2026-04-30", "2026-03-31", "2026-02-28", "2026-01-31"})
            expected << QStringLiteral("foliarii-%1.sqlite").arg(QLatin1String(day));
        expected.sort();
        QCOMPARE(filesIn(copies), expected);
        for (const QString& name : others) QCOMPARE(fileContents(QDir(copies).filePath(name)), name.toUtf8());
    }

    // Taken while another program adds departments ten to a transaction,
    // every copy is whole and holds whole transactions only.
    void copiesWhileAnotherProgramWrites()
    {
        QTemporaryDir dir;
        makeLibrary(dir.path(), 150000);  // some megabytes: the copy takes several steps
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), {"--writer", libraryFile(dir.path())});
        QVERIFY(writer.waitForReadyRead(30000));
        QList<int> seen;
        for (int day = 1; day <= 6; ++day) {
            const LibraryCheck::Outcome o = startOn(dir.path(), QDate(2026, 5, day));
            QVERIFY2(o.copyFailure.isEmpty() && o.damage.isEmpty(), qPrintable(o.copyFailure + o.damage));
            QCOMPARE(rawValue(o.copy, QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
            const int rows = rawValue(o.copy, QStringLiteral("select count(*) from razd")).toInt();
            QVERIFY2(rows >= 150000 && rows % 10 == 0, qPrintable(QString::number(rows)));
            seen << rows;
        }
        writer.kill();
        writer.waitForFinished();
        QVERIFY(seen.last() > seen.first());  // the writer ran on during the copies
        QCOMPARE(filesIn(copiesOf(dir.path())).size(), 6);  // and no temporary file stayed
    }

    // The program ending while the copy of the day is under way gives it up
    // and leaves no file behind, only whole copies.
    void aCopyGivenUpLeavesNoFile()
    {
        QTemporaryDir dir;
        makeLibrary(dir.path(), 150000);
        const QString copies = copiesOf(dir.path());
        QVERIFY(QDir().mkpath(copies));
        sqlite3* source = nullptr;
        sqlite3_open_v2(QFile::encodeName(libraryFile(dir.path())).constData(), &source, SQLITE_OPEN_READONLY, nullptr);
        const std::atomic<bool> stop{true};
        QVERIFY(messageOf([&] {
                    Backup::write(source, libraryFile(dir.path()), QDir(copies).filePath(QStringLiteral("x.sqlite")),
                                  {64, &stop});
                }).endsWith(QStringLiteral("копирование прервано")));
        sqlite3_close(source);
        QCOMPARE(filesIn(copies), QStringList());
        for (int wait = 0; wait < 40; wait += 8) {
            {
                LibraryCheck check(libraryFile(dir.path()), DailyCopies::settingsFor(dir.path()), QDate(2026, 4, 1), {});
                QThread::msleep(ulong(wait));
            }
            for (const QString& name : filesIn(copies)) {
                QCOMPARE(name, QStringLiteral("foliarii-2026-04-01.sqlite"));
                QCOMPARE(rawValue(QDir(copies).filePath(name), QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
            }
        }
    }

    void aCopyThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("words");
        QTest::newRow("full disk") << "full" << "нет места на диске|ошибка записи на диск";
        QTest::newRow("read-only folder") << "read-only" << "нет права записи";
        QTest::newRow("a file in the folder's place") << "file" << "нельзя создать";
    }

    // The copy of the day fails: said in words, no file left half-written,
    // the older copies as they were, and the program goes on.
    void aCopyThatCannotBeWritten()
    {
        QFETCH(QString, how);
        QFETCH(QString, words);
        QTemporaryDir dir;
        makeLibrary(dir.path(), 3000);
        const QString copies = copiesOf(dir.path());
        QStringList args{"--copy", dir.path(), "2026-04-02"};
        QString program = QCoreApplication::applicationFilePath();
        if (how == "file") {
            QFile f(copies);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            QCOMPARE(startOn(dir.path(), QDate(2026, 4, 1)).copyFailure, QString());
        }
        if (how == "full") args << "16384";
        if (how == "read-only") {
            setMode(libraryFile(dir.path()), 0644);  // the other user reads the library, writes no copy
            QFile::setPermissions(copies, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
            QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                  | QFile::ReadOther | QFile::ExeOther);
            if (geteuid() == 0) {  // the superuser may write anything
                if (QStandardPaths::findExecutable("setpriv").isEmpty()) QSKIP("no setpriv to drop the superuser's rights");
                args = QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + args;
                program = QStandardPaths::findExecutable("setpriv");
            }
        }
        const QStringList before = QFileInfo(copies).isDir() ? filesIn(copies) : QStringList();
        const QByteArray older = sha(QDir(copies).filePath(QStringLiteral("foliarii-2026-04-01.sqlite")));
        const QByteArray library = sha(libraryFile(dir.path()));
        QProcess p;
        p.start(program, args);
        QVERIFY(p.waitForFinished(60000));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        QVERIFY2(p.exitCode() == 0, qPrintable(out + p.readAllStandardError()));
        QVERIFY2(out.contains(QStringLiteral("failure: Копия базы за 02.04.2026 не записана: "))
                     && out.contains(QRegularExpression(words)) && out.contains(copies),
                 qPrintable(out));
        QVERIFY(out.contains("copy: \n"));
        QFile::setPermissions(copies, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (QFileInfo(copies).isDir()) QCOMPARE(filesIn(copies), before);
        QCOMPARE(sha(QDir(copies).filePath(QStringLiteral("foliarii-2026-04-01.sqlite"))), older);
        QCOMPARE(sha(libraryFile(dir.path())), library);
    }

    void damageIsFoundAndOnlyDamage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("a whole library") << "whole" << false;
        QTest::newRow("a table page overwritten") << "page" << true;
        QTest::newRow("cut short") << "short" << true;
        QTest::newRow("another program's database") << "foreign" << false;
        QTest::newRow("a text file") << "text" << false;
    }

    // The check calls damaged what the engine finds broken, not what is
    // merely not the library (its opening says that).
    void damageIsFoundAndOnlyDamage()
    {
        QFETCH(QString, file);
        QFETCH(bool, damaged);
        QTemporaryDir dir;
        const QString path = libraryFile(dir.path());
        if (file == "text" || file == "foreign") {
            if (file == "text") {
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("Список книг\n");
            } else {
                sqliteTool(path, QStringLiteral("create table t(a); insert into t values(1)"));
            }
        } else {
            makeLibrary(dir.path(), 3000);
            if (file == "page") damageTablePage(path);
            if (file == "short") QVERIFY(QFile::resize(path, QFileInfo(path).size() / 2));
        }
        const QByteArray before = sha(path);
        QCOMPARE(!Recovery::damage(path).isEmpty(), damaged);
        const LibraryCheck::Outcome o = startOn(dir.path(), QDate(2026, 6, 1));
        QCOMPARE(!o.damage.isEmpty(), damaged);
        // A damaged file is not copied: its copy would push a good one out.
        if (damaged) QVERIFY(!QFileInfo::exists(copiesOf(dir.path())) && o.copy.isEmpty());
        QCOMPARE(sha(path), before);
    }

    // The copy offered is the newest of the copies folder that passes the
    // integrity check and is this program's library.
    void theNewestGoodCopyIsOffered()
    {
        QTemporaryDir dir;
        makeLibrary(dir.path(), 3000);
        const QString copies = copiesOf(dir.path());
        for (int day = 1; day <= 4; ++day) startOn(dir.path(), QDate(2026, 7, day));
        damageTablePage(QDir(copies).filePath(QStringLiteral("foliarii-2026-07-04.sqlite")));
        sqliteTool(QDir(copies).filePath(QStringLiteral("foliarii-2026-07-03.sqlite")), QStringLiteral("PRAGMA application_id=7"));
        QFile::remove(QDir(copies).filePath(QStringLiteral("foliarii-2026-07-02.sqlite")));
        QFile text(QDir(copies).filePath(QStringLiteral("foliarii-2026-07-02.sqlite")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("не база");
        text.close();
        const std::optional<Recovery::Copy> good = Recovery::newestGood(copies);
        QVERIFY(good.has_value());
        QCOMPARE(good->date, QDate(2026, 7, 1));
        QCOMPARE(good->path, QDir(copies).filePath(QStringLiteral("foliarii-2026-07-01.sqlite")));
        QVERIFY(!Recovery::newestGood(dir.filePath(QStringLiteral("none"))).has_value());
    }

    void restoreRefusesWhatIsNotAGoodLibrary_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("words");
        QTest::newRow("damaged") << "damaged" << "он повреждён";
        QTest::newRow("another program's") << "foreign" << "это файл другой программы";
        QTest::newRow("a newer version") << "newer" << "другой версии (9)";
        QTest::newRow("no tables of the library") << "tables" << "нет таблицы inventarnaia_kniga1";
        QTest::newRow("not a database") << "text" << "это не база данных";
        QTest::newRow("missing") << "missing" << "файла нет";
        QTest::newRow("the library itself") << "itself" << "это сам файл базы данных";
    }

    // --restore refuses a file that cannot take the library's place, says
    // why on the error output, and changes nothing.
    void restoreRefusesWhatIsNotAGoodLibrary()
    {
        QFETCH(QString, copy);
        QFETCH(QString, words);
        QTemporaryDir dir, other;
        makeLibrary(dir.path(), 10);
        QString file = other.filePath(QStringLiteral("копия.sqlite"));
        if (copy == "text") {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("не база");
        } else if (copy == "tables") {
            sqliteTool(file, QStringLiteral("create table t(a)"));
        } else if (copy == "itself") {
            file = libraryFile(dir.path());
        } else if (copy != "missing") {
            QVERIFY(QFile::copy(libraryFile(dir.path()), file));
            if (copy == "damaged") {
                QVERIFY(QDir(other.path()).mkdir(QStringLiteral("big")));
                makeLibrary(other.filePath(QStringLiteral("big")), 3000);
                QFile::remove(file);
                QVERIFY(QFile::copy(libraryFile(other.filePath(QStringLiteral("big"))), file));
                damageTablePage(file);
            }
            if (copy == "foreign") sqliteTool(file, QStringLiteral("PRAGMA application_id=7"));
            if (copy == "newer") sqliteTool(file, QStringLiteral("PRAGMA user_version=9"));
        }
        const QStringList files = filesIn(dir.path());
        const QByteArray library = sha(libraryFile(dir.path()));
        QVERIFY(messageOf([&] { Recovery::restore(dir.path(), file, QDateTime::currentDateTime()); }).contains(words));
        QCOMPARE(runRestore(file, dir.path()), 1);
        QCOMPARE(filesIn(dir.path()), files);
        QCOMPARE(sha(libraryFile(dir.path())), library);
    }

    // The copy takes the library's place; the damaged file, with its journal,
    // is kept beside it byte for byte under a name never used before; the
    // copy stays where it was; the library opens as of the copy.
    void restorePutsTheCopyInPlaceAndKeepsTheDamagedFile()
    {
        QTemporaryDir dir;
        makeLibrary(dir.path(), 3000);
        const LibraryCheck::Outcome day = startOn(dir.path(), QDate(2026, 8, 1));
        sqliteTool(libraryFile(dir.path()), QStringLiteral("insert into razd values('после копии')"));
        damageTablePage(libraryFile(dir.path()));
        {
            QFile journal(libraryFile(dir.path()) + QStringLiteral("-journal"));
            QVERIFY(journal.open(QIODevice::WriteOnly));
            journal.write("журнал прерванной записи");
        }
        const QByteArray damaged = fileContents(libraryFile(dir.path()));
        const QByteArray copy = fileContents(day.copy);
        const QDateTime when(QDate(2026, 8, 2), QTime(10, 30, 5));
        const QString aside = Recovery::restore(dir.path(), day.copy, when);
        QCOMPARE(aside, dir.filePath(QStringLiteral("foliarii.damaged-2026-08-02-103005.sqlite")));
        QCOMPARE(fileContents(aside), damaged);
        QCOMPARE(fileContents(aside + QStringLiteral("-journal")), QByteArray("журнал прерванной записи"));
        QCOMPARE(fileContents(libraryFile(dir.path())), copy);
        QCOMPARE(fileContents(day.copy), copy);
        QCOMPARE(filesIn(dir.path()), (QStringList{"foliarii.damaged-2026-08-02-103005.sqlite",
                                                   "foliarii.damaged-2026-08-02-103005.sqlite-journal",
                                                   "foliarii.sqlite"}));
        {
            Connection restored(dir.path());
            QCOMPARE(rawValue(libraryFile(dir.path()), QStringLiteral("select count(*) from razd")), QStringLiteral("3000"));
        }
        // Restored again over a whole library, twice in the same second: it
        // is kept as replaced, not damaged, under a name never used before;
        // the first file aside stays.
        QCOMPARE(runRestore(day.copy, dir.path()), 0);
        const QString second = Recovery::restore(dir.path(), day.copy, when);
        QCOMPARE(second, dir.filePath(QStringLiteral("foliarii.replaced-2026-08-02-103005.sqlite")));
        const QString third = Recovery::restore(dir.path(), day.copy, when);
        QCOMPARE(third, dir.filePath(QStringLiteral("foliarii.replaced-2026-08-02-103005-2.sqlite")));
        QCOMPARE(fileContents(aside), damaged);
    }

    // A restore told to stop (Ctrl+C of --restore, "Отмена" under its bar)
    // while it checks the copy, checks the library or copies changes
    // nothing: the library, the copy and the folder stay as they were, no
    // temporary file is left; under the bar a box says so.
    void aStoppedRestoreChangesNothing()
    {
        QTemporaryDir dir, other;
        makeLibrary(dir.path(), 1000000);
        const QString copy = other.filePath(QStringLiteral("копия.sqlite"));
        QCOMPARE(runBackup(copy, dir.path()), 0);
        // (A quick digest: the files are a hundred megabytes.)
        const auto digest = [](const QString& path) {
            return QCryptographicHash::hash(fileContents(path), QCryptographicHash::Md5);
        };
        const QStringList files = filesIn(dir.path());
        const QByteArray library = digest(libraryFile(dir.path())), copied = digest(copy);
        const auto unchanged = [&] {
            QCOMPARE(filesIn(dir.path()), files);
            QCOMPARE(filesIn(other.path()), QStringList{QStringLiteral("копия.sqlite")});
        };

        for (const QString& stage : {QStringLiteral("Проверка копии "), QStringLiteral("Проверка файла "),
                                     QStringLiteral("Копирование ")}) {
            Work::Progress progress;
            std::atomic<bool> ended{false}, seen{false};
            std::thread watcher([&] {
                while (!ended) {
                    if (progress.seen().what.startsWith(stage)) {
                        seen = true;
                        progress.stop();
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });
            bool stopped = false;
            try {
                Recovery::restore(dir.path(), copy, QDateTime::currentDateTime(), &progress);
            } catch (const Work::Stopped&) {
                stopped = true;
            }
            ended = true;
            watcher.join();
            QVERIFY2(seen && stopped, qPrintable(stage));
            unchanged();
        }

        // Under the bar: the restore held at the latest where it opens the
        // library to check it (the whole restore takes about as long as the
        // bar's delay), let go once "Отмена" was pressed.
        BoxRecorder boxes;
        HeldOpening held(libraryFile(dir.path()));
        BarWatch watch(BarWatch::Cancel::AtOnce,
                       [&](QProgressDialog*) { QTimer::singleShot(0, [&] { held.release(); }); });
        QVERIFY(!DamagedLibrary::restore(dir.path(), {copy, QDate(2026, 9, 14)}));
        QVERIFY2(watch.label.startsWith(QStringLiteral("Проверка ")), qPrintable(watch.label));
        QVERIFY(watch.shown && watch.modal && watch.cancelled);
        QCOMPARE(watch.caption, QStringLiteral("Восстановление библиотеки"));
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Восстановление отменено: файлы библиотеки остались как "
                                                           "были. Программа завершает работу.")});
        QTRY_COMPARE(filesIn(dir.path()), files);
        unchanged();
        QCOMPARE(digest(libraryFile(dir.path())), library);
        QCOMPARE(digest(copy), copied);
    }

    void theFileSetAsideIsNamedForWhatItIs_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("kept");
        QTest::newRow("a whole library") << "whole" << "foliarii.replaced-";
        QTest::newRow("a table page overwritten") << "page" << "foliarii.damaged-";
        QTest::newRow("cut short") << "short" << "foliarii.damaged-";
        QTest::newRow("another program's database") << "foreign" << "foliarii.replaced-";
        QTest::newRow("not a database") << "text" << "foliarii.replaced-";
    }

    // --restore keeps the file it replaces as "replaced", and as "damaged"
    // only when the engine finds it so; it says under which name.
    void theFileSetAsideIsNamedForWhatItIs()
    {
        QFETCH(QString, file);
        QFETCH(QString, kept);
        QTemporaryDir dir, other;
        makeLibrary(other.path(), 10);
        const QString copy = libraryFile(other.path());
        const QString path = libraryFile(dir.path());
        if (file == "text") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("Список книг\n");
        } else if (file == "foreign") {
            sqliteTool(path, QStringLiteral("create table t(a); insert into t values(1)"));
        } else {
            makeLibrary(dir.path(), 3000);
            if (file == "page") damageTablePage(path);
            if (file == "short") QVERIFY(QFile::resize(path, QFileInfo(path).size() / 2));
        }
        const QByteArray before = fileContents(path);
        QCOMPARE(runRestore(copy, dir.path()), 0);
        const QStringList files = filesIn(dir.path());
        QCOMPARE(files.size(), 2);
        QVERIFY2(files.first().startsWith(kept) && files.first().endsWith(QStringLiteral(".sqlite")), qPrintable(files.first()));
        QCOMPARE(fileContents(dir.filePath(files.first())), before);
        QCOMPARE(sha(path), sha(copy));
    }

    void filesAreTheOwnersOrAsTheLibrarys_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("library");  // the library's mode before; 0: there is none
        QTest::addColumn<int>("expected");
        for (const int mask : {022, 002}) {
            const QString under = QStringLiteral(", umask %1").arg(octal(mask));
            const auto row = [&](const char* name) { return &QTest::newRow(qPrintable(QLatin1String(name) + under)); };
            *row("a new library") << "new" << mask << 0 << 0600;
            *row("a database folder made") << "folder" << mask << 0 << 0700;
            *row("an existing library opened") << "existing" << mask << 0644 << 0644;
            *row("the day's copy of an owner-only library") << "day" << mask << 0600 << 0600;
            *row("the day's copy of a library its group shares") << "day" << mask << 0660 << 0660;
            *row("the day's copy of a library all may read") << "day" << mask << 0644 << 0644;
            *row("the copies folder of an owner-only library") << "copies" << mask << 0600 << 0700;
            *row("the copies folder of a library its group shares") << "copies" << mask << 0660 << 0770;
            *row("--backup") << "backup" << mask << 0640 << 0640;
            *row("the copy before a schema move") << "upgrade" << mask << 0660 << 0660;
            *row("a restore over an owner-only library") << "restore" << mask << 0600 << 0600;
            *row("a restore over a library its group shares") << "restore" << mask << 0660 << 0660;
            *row("a restore into a folder without a library") << "restore" << mask << 0 << 0600;
        }
    }

    // Who may read what the program writes, whatever the umask: a new
    // library and a database folder made are the owner's only; a copy has
    // the mode of its library (the folder of copies lets the same people
    // in); a restored library has the mode and group of the file it
    // replaces. A library's own mode is never changed.
    void filesAreTheOwnersOrAsTheLibrarys()
    {
        QFETCH(QString, what);
        QFETCH(int, mask);
        QFETCH(int, library);
        QFETCH(int, expected);
        QTemporaryDir dir, other;
        const QString file = libraryFile(dir.path());
        if (library != 0) {
            makeLibrary(dir.path(), 10);
            if (what == "upgrade") toVersionThree(file);
            setMode(file, library);
        }
        const Umask umask(mask);
        QString made;  // the file or folder looked at
        gid_t group = gid_t(-1);  // the group it must have, when one is set
        if (what == "new" || what == "existing") {
            { Connection opened(dir.path()); }
            made = file;
        } else if (what == "folder") {
            made = dir.filePath(QStringLiteral("foliarii/Baza"));
            QVERIFY(FileModes::makeFolder(made));
            QCOMPARE(octal(modeOf(dir.filePath(QStringLiteral("foliarii")))), octal(expected));
            QCOMPARE(octal(modeOf(dir.path())), octal(0700));  // (QTemporaryDir's) as it was
        } else if (what == "day" || what == "copies") {
            const LibraryCheck::Outcome o = startOn(dir.path(), QDate(2026, 3, 9));
            QVERIFY2(!o.copy.isEmpty(), qPrintable(o.copyFailure));
            made = what == "day" ? o.copy : copiesOf(dir.path());
        } else if (what == "backup") {
            made = other.filePath(QStringLiteral("копия.sqlite"));
            QCOMPARE(runBackup(made, dir.path()), 0);
        } else if (what == "upgrade") {
            const Connection moved(dir.path());
            made = moved.upgradeCopy();
            QVERIFY(!made.isEmpty());
        } else if (what == "restore") {
            makeLibrary(other.path(), 10);
            const QString copy = libraryFile(other.path());
            setMode(copy, 0604);  // the copy's own mode is not taken
            if (library != 0 && geteuid() == 0) {  // the superuser gives the library a group not his
                group = 65534;
                QCOMPARE(::chown(QFile::encodeName(file).constData(), uid_t(-1), group), 0);
            }
            QCOMPARE(runRestore(copy, dir.path()), 0);
            made = file;
        }
        QCOMPARE(octal(modeOf(made)), octal(expected));
        if (group != gid_t(-1)) QCOMPARE(groupOf(made), group);
        if (library != 0 && what != "restore") QCOMPARE(octal(modeOf(file)), octal(library));
    }

    void aCopyKilledMidWayIsSweptAtTheNextStart_data()
    {
        QTest::addColumn<QString>("copy");
        QTest::newRow("the day's copy") << "day";
        QTest::newRow("the copy before a schema move") << "upgrade";
    }

    // A copy whose program was killed half-way leaves its temporary file
    // (and journal); the next start removes it, and what a restore or a
    // copy cut short left, and says nothing. Files of other names stay.
    void aCopyKilledMidWayIsSweptAtTheNextStart()
    {
        QFETCH(QString, copy);
        QTemporaryDir dir;
        makeLibrary(dir.path(), 150000);
        const QString copies = copiesOf(dir.path());
        QVERIFY(QDir().mkpath(copies));
        const QString folder = copy == "day" ? copies : dir.path();
        const QString target = QDir(folder).filePath(
            copy == "day" ? DailyCopies::nameOf(QDate(2026, 4, 1))
                          : Backup::beforeUpgradeName(QDateTime(QDate(2026, 4, 1), QTime(9, 30))));
        const QStringList others = {".foliarii-заметки.txt", ".мой.sqlite.AbC123", ".foliarii-AbC123.pdf.txt",
                                    "foliarii-AbC123", ".foliarii-2026-04-01.sqlite.AbC12"};
        for (const QString& name : others) {
            QFile f(QDir(folder).filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("чужой файл");
        }
        const QStringList before = filesIn(folder);

        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(), {"--copy-slowly", libraryFile(dir.path()), target});
        QVERIFY(writer.waitForReadyRead(30000));
        writer.kill();
        writer.waitForFinished();
        QStringList left;
        for (const QString& name : filesIn(folder))
            if (!before.contains(name)) left << name;
        QVERIFY2(!left.isEmpty() && left.first().startsWith(u'.' + QFileInfo(target).fileName() + u'.'),
                 qPrintable(left.join(u' ')));
        // A restore and a PDF cut short, a journal without its file.
        for (const QString& name : {QStringLiteral(".foliarii-restore-Ab12Cd"), QStringLiteral(".foliarii-x9Y8z7"),
                                    QStringLiteral(".foliarii-Pq45Rs.pdf")}) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("SQLite format 3");
        }
        QFile orphan(QDir(copies).filePath(QStringLiteral(".foliarii-2026-03-01.sqlite.Zz99Yy-journal")));
        QVERIFY(orphan.open(QIODevice::WriteOnly));
        orphan.close();

        const LibraryCheck::Outcome o = startOn(dir.path(), QDate(2026, 4, 2));
        QCOMPARE(o.sweepFailure, QString());
        QCOMPARE(o.copyFailure, QString());
        QStringList expected = before;
        if (copy == "day") expected << QStringLiteral("foliarii-2026-04-02.sqlite");
        expected.sort();
        QCOMPARE(filesIn(folder), expected);
        for (const QString& name : filesIn(dir.path()) + filesIn(copies))
            QVERIFY2(!TemporaryFiles::isTemporaryName(name), qPrintable(name));
    }

    // A copy another program is writing survives a start, and so does one
    // this program is writing; once the writer is gone, the next start
    // sweeps it away.
    void aCopyBeingWrittenIsLeftAlone()
    {
        QTemporaryDir dir;
        makeLibrary(dir.path(), 150000);
        const QString copies = copiesOf(dir.path());
        QVERIFY(QDir().mkpath(copies));
        QProcess writer;
        writer.start(QCoreApplication::applicationFilePath(),
                     {"--copy-slowly", libraryFile(dir.path()), QDir(copies).filePath(DailyCopies::nameOf(QDate(2026, 5, 1)))});
        QVERIFY(writer.waitForReadyRead(30000));
        const QStringList writing = filesIn(copies);
        QVERIFY2(!writing.isEmpty() && TemporaryFiles::isTemporaryName(writing.first()), qPrintable(writing.join(u' ')));
        {
            const TemporaryFiles::Writing mine(QDir(copies).filePath(QStringLiteral(".foliarii-2026-05-03.sqlite.XXXXXX")),
                                               FileModes::OwnerOnly);
            QVERIFY(mine.isOpen());
            const LibraryCheck::Outcome o = startOn(dir.path(), QDate(2026, 5, 2));
            QCOMPARE(o.sweepFailure, QString());
            QCOMPARE(TemporaryFiles::sweep({copies}), QStringList());
            QVERIFY(QFileInfo::exists(mine.fileName()));
            for (const QString& name : writing) QVERIFY2(QFileInfo::exists(QDir(copies).filePath(name)), qPrintable(name));
            QCOMPARE(writer.state(), QProcess::Running);
        }
        writer.kill();
        writer.waitForFinished();
        QCOMPARE(TemporaryFiles::sweep({copies}), QStringList());
        QCOMPARE(filesIn(copies), QStringList{QStringLiteral("foliarii-2026-05-02.sqlite")});
    }

    // While a statement of the librarian's waits for a lock, the check and
    // the copy of the day hold nothing that would make him wait longer: they
    // give way, and go on once his wait has ended.
    void theCheckAndTheCopyGiveWayToTheLibrarian()
    {
        QTemporaryDir dir;
        makeLibrary(dir.path(), 3000);
        const QString copies = copiesOf(dir.path());
        std::optional<LibraryCheck::Outcome> delivered;
        Connection::showWaiting(true);  // (no indicator is set here: only the wait is told)
        QVERIFY(Connection::librarianWaits());
        LibraryCheck check(libraryFile(dir.path()), DailyCopies::settingsFor(dir.path()), QDate(2026, 6, 1),
                           [&](const LibraryCheck::Outcome& o) { delivered = o; });
        QTest::qWait(300);
        QVERIFY(!delivered.has_value());
        QVERIFY(!QFileInfo::exists(copies));
        Connection::showWaiting(false);
        QTRY_VERIFY_WITH_TIMEOUT(delivered.has_value(), 60000);
        QVERIFY(delivered->damage.isEmpty());
        QCOMPARE(delivered->copy, QDir(copies).filePath(QStringLiteral("foliarii-2026-06-01.sqlite")));
    }

    // With another program holding the file's exclusive lock at start-up,
    // the opening waits once, as every statement does, and says the file
    // is busy; the look for damage that follows does not wait again.
    void aLockHeldAtStartUpIsWaitedForOnce()
    {
        QTemporaryDir dir;
        makeLibrary(dir.path(), 10);
        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(), {"--hold", libraryFile(dir.path())});
        QVERIFY(holder.waitForReadyRead(30000));
        int waits = 0;
        Connection::setWaitIndicator([&](bool on) { waits += on ? 1 : 0; });
        {
            CountedSleeps sleeps;
            const QString refused = messageOf([&] { Connection opening(dir.path()); });
            QVERIFY2(refused.contains(QStringLiteral("занят другой программой")), qPrintable(refused));
            QCOMPARE(waits, 1);
            QVERIFY(sleeps.count() > 1);  // the wait of the opening is one of sleeps
            QVERIFY(!Connection::librarianWaits());
            sleeps.reset();
            QCOMPARE(Recovery::damage(libraryFile(dir.path())), QString());
            QCOMPARE(Recovery::damage(libraryFile(dir.path()), true), QString());
            QCOMPARE(sleeps.count(), 0);
        }
        Connection::setWaitIndicator({});
        QCOMPARE(waits, 1);
        holder.kill();
        holder.waitForFinished();
    }

    // The question at start-up names the file and the copy with its date;
    // "Выход" changes nothing, "Восстановить" puts the copy in place; with
    // no good copy the box says so.
    void theQuestionAtStartUp()
    {
        QTemporaryDir dir;
        makeLibrary(dir.path(), 3000);
        startOn(dir.path(), QDate(2026, 9, 14));
        damageTablePage(libraryFile(dir.path()));
        const QString damage = Recovery::damage(libraryFile(dir.path()));
        const QStringList files = filesIn(dir.path());
        const QByteArray damaged = sha(libraryFile(dir.path()));
        BoxRecorder boxes;
        boxes.answers = {Msg::Button::Exit};
        QVERIFY(!DamagedLibrary::ask(dir.path(), damage).has_value());
        QCOMPARE(boxes.shown.size(), 1);
        const Msg::Box& box = boxes.shown.first();
        QCOMPARE(box.buttons, (QList<Msg::Button>{Msg::Button::Restore, Msg::Button::Exit}));
        QCOMPARE(box.icon, Msg::Icon::Error);
        const QString copy = QDir(copiesOf(dir.path())).filePath(QStringLiteral("foliarii-2026-09-14.sqlite"));
        for (const QString& part : {libraryFile(dir.path()), copy, QStringLiteral("14.09.2026"), QStringLiteral("повреждён")})
            QVERIFY2(box.text.contains(part), qPrintable(box.text));
        QCOMPARE(filesIn(dir.path()), files);
        QCOMPARE(sha(libraryFile(dir.path())), damaged);

        boxes.clear();
        boxes.answers = {Msg::Button::Restore};
        const std::optional<Recovery::Copy> chosen = DamagedLibrary::ask(dir.path(), damage);
        QVERIFY(chosen.has_value());
        QVERIFY(DamagedLibrary::restore(dir.path(), *chosen));
        QCOMPARE(sha(libraryFile(dir.path())), sha(copy));
        QVERIFY2(boxes.texts().last().contains(QStringLiteral("восстановлена из копии от 14.09.2026")),
                 qPrintable(boxes.texts().last()));

        QTemporaryDir bare;
        makeLibrary(bare.path(), 3000);
        damageTablePage(libraryFile(bare.path()));
        boxes.clear();
        QVERIFY(!DamagedLibrary::ask(bare.path(), QStringLiteral("страница 5")).has_value());
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown.first().buttons, QList<Msg::Button>{Msg::Button::Ok});
        QVERIFY(boxes.shown.first().text.contains(QStringLiteral("нет исправной копии")));
    }
};

int main(int argc, char** argv)
{
    const QStringList args = [&] {
        QStringList a;
        for (int i = 0; i < argc; ++i) a << QString::fromLocal8Bit(argv[i]);
        return a;
    }();
    if (args.size() >= 3 && args.at(1) == "--writer") return runWriter(args.at(2));
    if (args.size() >= 3 && args.at(1) == "--hold") return runHolder(args.at(2));
    if (args.size() >= 4 && args.at(1) == "--copy-slowly") return runSlowCopy(args);
    if (args.size() >= 4 && args.at(1) == "--copy") {
        QCoreApplication app(argc, argv);
        return runCopy(args);
    }
    // The settings file of the tests, never the user's (the processes above
    // inherit it).
    QTemporaryDir config, home;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("HOME", QFile::encodeName(home.path()));  // the documents folder the start sweeps
    QApplication app(argc, argv);
    BackupsTest t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_backups.moc"
