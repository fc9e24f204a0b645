#pragma once
// The files the program writes under a temporary name and renames when
// whole: the copies of the library (".foliarii-YYYY-MM-DD.sqlite.XXXXXX",
// ".foliarii-до-обновления-….sqlite.XXXXXX" and their journals), a library
// being restored (".foliarii-restore-XXXXXX"), a workbook
// (".foliarii-XXXXXX.xlsx") and a PDF file (".foliarii-XXXXXX.pdf"). A program killed while it writes one leaves it
// behind; the next start sweeps such files away (sweep()), except those
// another running program is writing, on this computer or another one
// sharing the folder.
//
// The writer holds a lock on its file while it writes: an open file
// description lock (F_OFD_SETLK) on the file's first byte, which the
// database engine never locks and which, unlike the engine's own POSIX
// locks, does not go when another descriptor of the file is closed. The
// sweeper tries the same lock without waiting: taken, nobody writes the file
// and it goes; refused, it stays.
#include <QString>
#include <QStringList>
#include <sys/types.h>

namespace TemporaryFiles {

// A new file under a temporary name, locked while this object lives; unless
// it was moved to its place, it is removed (with the engine's journal beside
// it) when the object goes.
class Writing {
public:
    // Makes the file from pattern, whose last "XXXXXX" is replaced by six
    // letters and digits, with exactly mode. isOpen() tells whether it was
    // made; error() then holds the system's error number.
    Writing(const QString& pattern, mode_t mode);
    ~Writing();
    Writing(const Writing&) = delete;
    Writing& operator=(const Writing&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int error() const { return error_; }
    QString errorString() const;
    const QString& fileName() const { return name_; }
    int handle() const { return fd_; }

    // Gives the file the name path: in place of a file of that name, or,
    // with overwrite false, only when there is none. False with error() set
    // when it cannot; the file then stays under its temporary name.
    bool moveTo(const QString& path, bool overwrite = true);

private:
    QString name_;
    int fd_ = -1;
    int error_ = 0;
    bool moved_ = false;
};

// Whether a file name is of the temporary naming above (a journal of such
// a file included).
bool isTemporaryName(const QString& fileName);

// Removes from each folder the files of the temporary naming that no
// running program writes, with their journals. Returns, for each file that
// could not be removed, its path and why; files of another user that cannot
// be looked into are that user's program's to sweep and are passed over.
QStringList sweep(const QStringList& folders);

} // namespace TemporaryFiles
