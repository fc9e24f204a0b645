#pragma once
// Who may read the files the program writes. A library holds its readers'
// passport series and numbers, so:
// - a library file the program creates is read and written by its owner
//   only (0600), and a database folder it creates is its owner's only
//   (0700), whatever the umask;
// - a copy of a library (the day's copy, a backup, the copy before a schema
//   move, a workbook of a list) takes the mode of the library it copies
//   (owner-only for a library on a server);
// - a file put in place by a restore takes the mode and group of the file
//   it replaces.
// The mode of a file that is already there is never changed.
#include <QString>
#include <sys/types.h>

class Connection;

namespace FileModes {

constexpr mode_t OwnerOnly = 0600;
constexpr mode_t OwnerOnlyFolder = 0700;

// The permission bits a copy of the library file takes: the file's own,
// owner-only when it cannot be looked at.
mode_t copyModeOf(const QString& libraryFile);
// The same for the library of conn: owner-only for a database on a server.
mode_t copyModeOf(const Connection& conn);

// The mode of a folder made to hold copies of a file of fileMode: the
// owner's all, and searching for whoever may read or write the copies.
mode_t folderModeFor(mode_t fileMode);

// Makes folder, and any missing folder above it, with exactly mode; the
// folders already there stay as they are. True when folder is there.
bool makeFolder(const QString& folder, mode_t mode = OwnerOnlyFolder);

// Makes file, empty and owner-only, unless something is there already.
// True when it was made here; false with errno set otherwise (EEXIST when
// another program made it first).
bool createOwnerOnly(const QString& file);

// Gives the open file fd the mode and group of the file like. A group the
// user may not give it leaves the file without the group's rights: they
// would go to another group. False when the mode could not be set.
bool takeModeAndGroup(int fd, const QString& like);

} // namespace FileModes
