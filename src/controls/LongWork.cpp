#include "LongWork.h"
#include "Busy.h"
#include "Events.h"
#include "data/AppError.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <vector>

namespace LongWork {
namespace {

constexpr int BarAfterMs = 500;  // work still going then shows its bar
constexpr int RefreshMs = 100;   // the bar follows the work this often
constexpr int StopWaitMs = 450;  // a stopped work is waited for this long
constexpr int BarSteps = 1000;

// What the window's thread and the work's thread share.
struct Session {
    Work::Progress progress;
    std::function<void(Work::Progress&)> work;
    std::atomic<bool> abandoned{false};  // the window's thread waits for it no more
    enum class Outcome { Done, Stopped, Failed } outcome = Outcome::Done;
    QString failure;
};

thread_local Session* current = nullptr;  // in the work's thread, its session

// The threads of stopped work that had not ended when their window was
// given back: deleted once they end, waited for when the program ends.
std::vector<QThread*>& leftToEnd()
{
    static std::vector<QThread*> threads;
    return threads;
}

void deleteEnded()
{
    auto& threads = leftToEnd();
    for (auto it = threads.begin(); it != threads.end();) {
        if ((*it)->isFinished()) {
            (*it)->wait();
            delete *it;
            it = threads.erase(it);
        } else {
            ++it;
        }
    }
}

// At the program's end: a work still removing its files is let finish (it
// may be asking the window's thread for a slice, so events keep coming).
void waitForTheLeft()
{
    for (QThread* t : leftToEnd()) {
        while (!t->wait(20)) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        delete t;
    }
    leftToEnd().clear();
}

QThread* threadOf(const std::shared_ptr<Session>& s)
{
    QThread* thread = QThread::create([s] {
        current = s.get();
        try {
            s->work(s->progress);
        } catch (const Work::Stopped&) {
            s->outcome = Session::Outcome::Stopped;
        } catch (const AppError& e) {
            s->outcome = Session::Outcome::Failed;
            s->failure = e.message();
        } catch (const std::exception& e) {
            s->outcome = Session::Outcome::Failed;
            s->failure = QString::fromUtf8(e.what());
        } catch (...) {
            s->outcome = Session::Outcome::Failed;
            s->failure = QStringLiteral("Неизвестная ошибка");
        }
        s->work = nullptr;  // what the work owned goes in its own thread
        current = nullptr;
    });
    thread->setObjectName(QStringLiteral("LongWork"));
    return thread;
}

// The bar: the work's stage, how far it got, and "Отмена".
class Bar {
public:
    Bar(QWidget* window, const QString& caption, const Work::Progress& progress)
        : dialog_(window), bar_(new QProgressBar), progress_(progress)
    {
        dialog_.setObjectName(QStringLiteral("LongWorkBar"));
        dialog_.setWindowTitle(caption);
        dialog_.setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
        dialog_.setAutoClose(false);
        dialog_.setAutoReset(false);
        dialog_.setMinimumWidth(420);
        bar_->setAccessibleName(caption);
        bar_->setAlignment(Qt::AlignCenter);
        dialog_.setBar(bar_);  // set first: the dialog's own setValue would run the event loop
        cancel_ = new QPushButton(QStringLiteral("Отмена"));
        cancel_->setObjectName(QStringLiteral("Cancel"));
        hint(cancel_, QStringLiteral("Остановить работу: ничего не будет записано"));
        dialog_.setCancelButton(cancel_);
        bar_->setRange(0, BarSteps);
        refresh();
        QObject::connect(&timer_, &QTimer::timeout, &dialog_, [this] { refresh(); });
        timer_.start(RefreshMs);
        dialog_.show();
    }
    QProgressDialog& dialog() { return dialog_; }

private:
    void refresh()
    {
        const Work::Progress::Seen s = progress_.seen();
        const QLocale ru(QLocale::Russian, QLocale::Russia);
        QString text = s.what;
        if (s.steps > 0) {
            text += QStringLiteral("\n%1 из %2").arg(ru.toString(std::min(s.done, s.steps)), ru.toString(s.steps));
            if (!s.counting.isEmpty()) text += u' ' + s.counting;
        }
        if (text != shown_) {
            dialog_.setLabelText(text);
            shown_ = text;
        }
        cancel_->setEnabled(progress_.stoppable());  // its last step goes to its end
        if (s.steps > 0) {
            if (bar_->maximum() == 0) bar_->setRange(0, BarSteps);
            bar_->setValue(int(double(std::min(s.done, s.steps)) * BarSteps / double(s.steps)));
        } else {
            bar_->setRange(0, 0);  // how far cannot be told: the bar runs to and fro
        }
    }

    QProgressDialog dialog_;
    QProgressBar* bar_;
    QPushButton* cancel_;
    const Work::Progress& progress_;
    QTimer timer_;
    QString shown_;
};

} // namespace

bool run(QWidget* window, const QString& caption, std::function<void(Work::Progress&)> work)
{
    deleteEnded();
    auto s = std::make_shared<Session>();
    s->work = std::move(work);

    QEventLoop loop;
    QObject waiting;  // ends with this call: so do the connections made for it
    bool ended = false, cancelled = false;
    QThread* thread = threadOf(s);
    QObject::connect(thread, &QThread::finished, &waiting, [&] {
        ended = true;
        loop.quit();
    });
    thread->start();
    QTimer later;
    later.setSingleShot(true);
    QObject::connect(&later, &QTimer::timeout, &loop, &QEventLoop::quit);

    // The first moments: the desk repaints, what is typed or clicked waits.
    {
        const Busy busy;
        later.start(BarAfterMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    if (!ended) {
        Bar bar(window, caption, s->progress);
        QObject::connect(&bar.dialog(), &QProgressDialog::canceled, &waiting, [&] {
            cancelled = true;
            s->progress.stop();
            loop.quit();
        });
        loop.exec();
    }
    if (!ended && cancelled) {
        // A little while for the work to stop; its last step (a commit, a
        // rename) is waited for to its end.
        const Busy busy;
        later.start(StopWaitMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        while (!ended && !s->progress.stoppable()) {
            later.start(RefreshMs);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
    }
    if (!ended) {
        // Stopped, but still removing what it made: it ends on its own.
        s->abandoned = true;
        static const bool waitedForAtTheEnd = [] {
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit,
                             QCoreApplication::instance(), &waitForTheLeft);
            return true;
        }();
        (void)waitedForAtTheEnd;
        leftToEnd().push_back(thread);
        return false;
    }
    thread->wait();
    delete thread;
    switch (s->outcome) {
    case Session::Outcome::Done: return true;
    case Session::Outcome::Stopped: return false;
    case Session::Outcome::Failed: break;
    }
    throw AppError(s->failure);
}

void onWindowThread(const std::function<void()>& f)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread()) {
        f();
        return;
    }
    Session* s = current;
    if (s) s->progress.check();
    bool ran = false, failed = false;
    QString failure;
    QMetaObject::invokeMethod(
        app,
        [&] {
            if (s && s->abandoned) return;
            try {
                f();
                ran = true;
            } catch (const AppError& e) {
                failed = true;
                failure = e.message();
            } catch (const std::exception& e) {
                failed = true;
                failure = QString::fromUtf8(e.what());
            } catch (...) {
                failed = true;
                failure = QStringLiteral("Неизвестная ошибка");
            }
        },
        Qt::BlockingQueuedConnection);
    if (failed) throw AppError(failure);
    if (!ran) throw Work::Stopped();
}

} // namespace LongWork
