/*
 * Runs the import, backup and restore jobs of the command line and turns their outcome into an
 * exit code: 0 for success, 1 for an AppError, 128 plus the signal's number for a stopped import
 * or restore. Those two keep a TerminalWork in an inner block and hand its progress object to the
 * job; a signal handler asks that object to stop, while a second thread reads it to draw the line.
 * The block ends before the outcome is printed, so the line is wiped and the old signal handlers
 * are back by then.
 */
#include "Commands.h"
#include "data/AppError.h"
#include "data/Backup.h"
#include "data/Connection.h"
#include "data/Progress.h"
#include "data/Recovery.h"
#include "import/FoxProImport.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

void say(FILE* to, const QString& text)
{
    std::fputs(text.toUtf8().constData(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

// Long work at the command line: on a terminal, a line of the error output
// says how far it got, rewritten in place a few times a second; Ctrl+C
// (SIGINT) or SIGTERM is its "Отмена": the work stops at its next look at the
// flag and undoes what it made. A job without a terminal gets no line.
class TerminalWork {
public:
    // The progress object is published before the handlers are installed, so the first signal
    // already finds it. There is one such pointer for the process, so only one TerminalWork may
    // exist at a time.
    TerminalWork()
    {
        current().store(&progress_);
        struct sigaction stop {};
        stop.sa_handler = &TerminalWork::stopped;
        sigemptyset(&stop.sa_mask);
        sigaction(SIGINT, &stop, &oldInt_);
        sigaction(SIGTERM, &stop, &oldTerm_);
        // Started in the body, when the mutex, the condition and the flag declared after the
        // thread already exist.
        if (::isatty(STDERR_FILENO)) reporter_ = std::thread([this] { report(); });
    }
    ~TerminalWork()
    {
        {
            // The flag changes under the mutex; otherwise the reporter could test it, miss the
            // notification and sleep through another interval.
            const std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (reporter_.joinable()) reporter_.join();
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
        // Cleared only after the old handlers are back, so ours cannot run without a target or
        // reach a destroyed object.
        current().store(nullptr);
    }
    TerminalWork(const TerminalWork&) = delete;
    TerminalWork& operator=(const TerminalWork&) = delete;

    Work::Progress& progress() { return progress_; }
    // The exit code of a stopped work, as a shell reports a signal's end.
    static int stoppedCode() { return 128 + signalSeen().load(); }

private:
    static std::atomic<Work::Progress*>& current()
    {
        static std::atomic<Work::Progress*> p{nullptr};
        return p;
    }
    static std::atomic<int>& signalSeen()
    {
        static std::atomic<int> s{SIGINT};
        return s;
    }
    // Runs inside a signal handler, so it does no more than store the number and raise the stop;
    // printing or locking does not belong here.
    static void stopped(int signal)
    {
        signalSeen().store(signal);
        if (Work::Progress* p = current().load()) p->stop();
    }

    void report()
    {
        const QLocale ru(QLocale::Russian, QLocale::Russia);
        int width = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        // Waits with the mutex released. A timeout draws the line, the flag ends the loop; work
        // that ends within the first 250 ms shows no line.
        while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return done_; })) {
            const Work::Progress::Seen s = progress_.seen();
            if (s.what.isEmpty()) continue;
            QString line = s.what;
            // Without a known number of steps only the name and an ellipsis appear. The count is
            // capped at the total, so 120 of 100 shows as 100%.
            if (s.steps > 0)
                line += QStringLiteral(": %1 из %2 %3 (%4%)")
                            .arg(ru.toString(std::min(s.done, s.steps)), ru.toString(s.steps), s.counting)
                            .arg(std::min(s.done, s.steps) * 100 / s.steps);
            else
                line += QStringLiteral("…");
            // The Russian locale groups digits with a no-break space, which is replaced by a plain
            // one.
            line.replace(QChar(0x00a0), u' ');
            if (progress_.stopping()) line = QStringLiteral("Остановка…");
            const int shown = int(line.size());
            // After a line of 40 characters, one of 30 gets ten spaces, so nothing of the old text
            // remains.
            line += QString(std::max(0, width - shown), u' ');  // over the longer line before
            width = shown;
            std::fprintf(stderr, "\r%s", line.toUtf8().constData());
            std::fflush(stderr);
        }
        // Blanks the last line and returns to its start, so the next message begins on a clean
        // line.
        if (width > 0) {
            std::fprintf(stderr, "\r%s\r", QString(width, u' ').toUtf8().constData());
            std::fflush(stderr);
        }
    }

    Work::Progress progress_;
    struct sigaction oldInt_ {}, oldTerm_ {};
    std::thread reporter_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
};

} // namespace

int runImport(const QString& oldFolder, const QString& databaseFolder)
{
    try {
        QList<FoxPro::TableCount> counts;
        {
            TerminalWork work;
            counts = FoxPro::importFolder(oldFolder, databaseFolder, &work.progress());
        }
        say(stdout, FoxPro::report(counts));
        say(stdout, QStringLiteral("Старая база перенесена в %1").arg(QDir(databaseFolder).absolutePath()));
        return 0;
    } catch (const Work::Stopped&) {
        say(stderr, QStringLiteral("Импорт прерван: новая библиотека не создана, папка %1 оставлена как была.")
                        .arg(QDir(databaseFolder).absolutePath()));
        return TerminalWork::stoppedCode();
    } catch (const AppError& e) {
        say(stderr, QStringLiteral("Импорт остановлен, новая библиотека не изменена. %1.").arg(e.message()));
        return 1;
    }
}

// Uses no TerminalWork, so it shows no progress and signals keep their usual effect.
int runBackup(const QString& file, const QString& databaseFolder)
{
    try {
        const QString db = QDir(databaseFolder).filePath(QLatin1String(Connection::FileName));
        // A backup of a library that is not there would make an empty one.
        if (!QFileInfo(db).isFile() || QFileInfo(db).size() == 0)
            throw AppError(QStringLiteral("В папке %1 нет базы данных библиотеки").arg(QDir(databaseFolder).absolutePath()));
        const Connection conn(databaseFolder);
        Backup::write(conn, file);
        say(stdout, QStringLiteral("Резервная копия базы записана в файл %1").arg(QFileInfo(file).absoluteFilePath()));
        return 0;
    } catch (const AppError& e) {
        say(stderr, e.message() + u'.');
        return 1;
    }
}

int runRestore(const QString& file, const QString& databaseFolder)
{
    try {
        const QString library = QDir(databaseFolder).absoluteFilePath(QLatin1String(Connection::FileName));
        QString aside;
        {
            TerminalWork work;
            aside = Recovery::restore(databaseFolder, file, QDateTime::currentDateTime(), &work.progress());
        }
        say(stdout, QStringLiteral("Библиотека %1 восстановлена из копии %2").arg(library, QFileInfo(file).absoluteFilePath()));
        // An empty name means that there is no earlier library file to tell about.
        if (!aside.isEmpty()) say(stdout, QStringLiteral("Прежний файл библиотеки сохранён как %1").arg(aside));
        return 0;
    } catch (const Work::Stopped&) {
        say(stderr, QStringLiteral("Восстановление прервано. Файлы библиотеки не изменены."));
        return TerminalWork::stoppedCode();
    } catch (const AppError& e) {
        say(stderr, e.message() + QStringLiteral(". Файлы библиотеки не изменены."));
        return 1;
    }
}
