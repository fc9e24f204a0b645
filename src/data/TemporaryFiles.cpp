#include "TemporaryFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TemporaryFiles {

namespace {

const QString Journal = QStringLiteral("-journal");

// The files this program is writing: the sweep, run in another thread of
// the same program, never opens them (closing a descriptor of a file would
// take the engine's POSIX locks on it away).
std::mutex& writingMutex()
{
    static std::mutex m;
    return m;
}
QSet<QString>& writing()
{
    static QSet<QString> files;
    return files;
}
bool beingWrittenHere(const QString& path)
{
    const std::lock_guard<std::mutex> lock(writingMutex());
    return writing().contains(path);
}

QString systemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// The writer's lock on the first byte; 0 when held, else the error number
// (EAGAIN or EACCES: another holds it). Kernels without open file
// description locks get a whole-file flock instead, on both sides.
int lockFirstByte(int fd, bool wait)
{
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 1;
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return 0;
    if (errno != EINVAL) return errno == EWOULDBLOCK ? EAGAIN : errno;
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return 0;
    return errno == EWOULDBLOCK ? EAGAIN : errno;
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The path still names the file open as fd.
bool stillNamed(int fd, const QByteArray& path)
{
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::lstat(path.constData(), &named) == 0 && sameFile(open, named);
}

QString filled(const QString& pattern)
{
    static const char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const qsizetype at = pattern.lastIndexOf(QLatin1String("XXXXXX"));
    QString name = pattern;
    if (at < 0) name += QLatin1String("XXXXXX");
    const qsizetype from = at < 0 ? pattern.size() : at;
    for (qsizetype i = 0; i < 6; ++i)
        name[from + i] = QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))]);
    return name;
}

// Removes one file of the temporary naming unless a writer holds it; the
// failure, or empty.
QString sweepOne(const QString& path)
{
    if (beingWrittenHere(path)) return {};
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if (err == ENOENT) return {};  // gone meanwhile
        // Another user's file: his program sweeps it.
        if ((err == EACCES || err == EPERM) && ::lstat(name.constData(), &st) == 0 && st.st_uid != ::geteuid())
            return {};
        return systemError(err);
    }
    QString failure;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const int locked = lockFirstByte(fd, false);
        if (locked == 0) {
            if (stillNamed(fd, name)) {
                if (::unlink(name.constData()) != 0 && errno != ENOENT) failure = systemError(errno);
                else if (::unlink(QFile::encodeName(path + Journal).constData()) != 0 && errno != ENOENT)
                    failure = systemError(errno);
            }
        } else if (locked != EAGAIN && locked != EACCES) {
            failure = systemError(locked);  // the lock cannot be tried: who writes it cannot be told
        }
    }
    ::close(fd);
    return failure;
}

} // namespace

Writing::Writing(const QString& pattern, mode_t mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QFileInfo(filled(pattern)).absoluteFilePath();
        const QByteArray path = QFile::encodeName(name);
        const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0) {
            error_ = errno;
            if (error_ == EEXIST) continue;
            return;
        }
        ::fchmod(fd, mode);  // the umask takes nothing away
        // Held from now on: a sweeper that took the file before the lock
        // removed it, and another name is tried.
        const int locked = lockFirstByte(fd, true);
        if (locked == 0 && !stillNamed(fd, path)) {
            ::close(fd);
            continue;
        }
        {
            const std::lock_guard<std::mutex> lock(writingMutex());
            writing().insert(name);
        }
        name_ = name;
        fd_ = fd;
        error_ = 0;
        return;
    }
}

Writing::~Writing()
{
    if (fd_ < 0) return;
    if (!moved_) {
        ::unlink(QFile::encodeName(name_).constData());
        ::unlink(QFile::encodeName(name_ + Journal).constData());
    }
    {
        const std::lock_guard<std::mutex> lock(writingMutex());
        writing().remove(name_);
    }
    ::close(fd_);
}

QString Writing::errorString() const { return systemError(error_); }

bool Writing::moveTo(const QString& path, bool overwrite)
{
    const QByteArray from = QFile::encodeName(name_), to = QFile::encodeName(path);
    int rc = 0;
    if (overwrite) {
        rc = std::rename(from.constData(), to.constData());
    } else {
        rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
        if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {  // a file system without it
            struct stat st {};
            if (::lstat(to.constData(), &st) == 0) errno = EEXIST;
            else rc = std::rename(from.constData(), to.constData());
        }
    }
    if (rc != 0) {
        error_ = errno;
        return false;
    }
    moved_ = true;
    return true;
}

bool isTemporaryName(const QString& fileName)
{
    static const QRegularExpression own(
        QStringLiteral("^\\.foliarii-(?:[A-Za-z0-9]{6}(?:\\.xlsx|\\.pdf)?|restore-[A-Za-z0-9]{6}|"
                       "(?:[0-9]{4}-[0-9]{2}-[0-9]{2}|до-обновления-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6})"
                       "\\.sqlite\\.[A-Za-z0-9]{6})(?:-journal)?$"));
    return own.match(fileName).hasMatch();
}

QStringList sweep(const QStringList& folders)
{
    QStringList failures;
    QSet<QString> seen;
    const auto failed = [&](const QString& path, const QString& why) {
        failures << QStringLiteral("%1 (%2)").arg(QDir::toNativeSeparators(path), why);
    };
    for (const QString& folder : folders) {
        const QString dir = QFileInfo(folder).canonicalFilePath();
        if (dir.isEmpty() || seen.contains(dir) || !QFileInfo(dir).isDir()) continue;
        seen.insert(dir);
        const QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
        // The files first, each with its journal; then journals left alone.
        for (const QString& name : names) {
            if (!isTemporaryName(name) || name.endsWith(Journal)) continue;
            const QString why = sweepOne(QDir(dir).filePath(name));
            if (!why.isEmpty()) failed(QDir(dir).filePath(name), why);
        }
        for (const QString& name : names) {
            if (!isTemporaryName(name) || !name.endsWith(Journal)) continue;
            const QString path = QDir(dir).filePath(name);
            const QString of = path.chopped(Journal.size());
            if (QFileInfo::exists(of) || beingWrittenHere(of)) continue;  // its file's writer holds it
            if (::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT) failed(path, systemError(errno));
        }
    }
    return failures;
}

} // namespace TemporaryFiles
