/*
 * Works out permission bits from an existing library file and applies them to new folders and open
 * files. The bits for a copy come from copyModeOf, and folderModeFor turns them into a folder's
 * mode, which makeFolder can apply. Modes are set again after creation, because the umask may have
 * narrowed them.
 */
#include "FileModes.h"
#include "Connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileModes {

namespace {

constexpr mode_t PermissionBits = 0777;

} // namespace

mode_t copyModeOf(const QString& libraryFile)
{
    struct stat st {};
    if (::stat(QFile::encodeName(libraryFile).constData(), &st) != 0) return OwnerOnly;
    // The owner always reads and writes his copies.
    return (st.st_mode & PermissionBits) | S_IRUSR | S_IWUSR;
}

mode_t copyModeOf(const Connection& conn)
{
    return conn.onServer() ? OwnerOnly : copyModeOf(conn.filePath());
}

mode_t folderModeFor(mode_t fileMode)
{
    // For example, 0640 gives 0700 | 0040 | 0010 = 0750, while 0600 gives 0700.
    mode_t mode = S_IRWXU | (fileMode & (S_IRWXG | S_IRWXO));
    if (fileMode & (S_IRGRP | S_IWGRP)) mode |= S_IXGRP;
    if (fileMode & (S_IROTH | S_IWOTH)) mode |= S_IXOTH;
    return mode;
}

bool makeFolder(const QString& folder, mode_t mode)
{
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (QFileInfo(path).isDir()) return true;
    // The missing folders from the top down.
    QStringList missing;
    // With only /a present, /a/b/c collects /a/b, then /a/b/c. The root is its own parent, which
    // ends the climb.
    for (QString at = path; !at.isEmpty() && !QFileInfo::exists(at);) {
        missing.prepend(at);
        const QString up = QFileInfo(at).path();
        if (up == at) break;
        at = up;
    }
    for (const QString& at : missing) {
        const QByteArray name = QFile::encodeName(at);
        if (::mkdir(name.constData(), mode) == 0) {
            ::chmod(name.constData(), mode);  // the umask takes nothing away
        } else if (errno != EEXIST) {
            return false;
        }
    }
    // Looked at again because EEXIST also comes from a plain file of that name.
    return QFileInfo(path).isDir();
}

bool createOwnerOnly(const QString& file)
{
    const int fd = ::open(QFile::encodeName(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, OwnerOnly);
    if (fd < 0) return false;
    ::fchmod(fd, OwnerOnly);
    ::close(fd);
    return true;
}

bool takeModeAndGroup(int fd, const QString& like)
{
    struct stat was {}, now {};
    if (::stat(QFile::encodeName(like).constData(), &was) != 0 || ::fstat(fd, &now) != 0) return false;
    mode_t mode = was.st_mode & PermissionBits;
    // The group is settled before the mode: if it cannot be given, 0660 becomes 0600. An owner of
    // -1 leaves the owner unchanged.
    if (now.st_gid != was.st_gid && ::fchown(fd, uid_t(-1), was.st_gid) != 0) mode &= ~mode_t(S_IRWXG);
    return ::fchmod(fd, mode) == 0;
}

} // namespace FileModes
