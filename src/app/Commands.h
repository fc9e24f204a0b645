#pragma once
// The program's commands that run without a window: moving the old FoxPro
// database folder in, a backup for a scheduled job, and putting a backup back. They print what they
// did, or what failed, and return the exit code.
#include <QString>

// foliarii --import OLD_DIR --database DIR
int runImport(const QString& oldFolder, const QString& databaseFolder);
// foliarii --backup FILE --database DIR
int runBackup(const QString& file, const QString& databaseFolder);
// foliarii --restore FILE --database DIR: FILE, checked, takes the library's
// place; the library's file is kept beside it (Recovery::restore).
int runRestore(const QString& file, const QString& databaseFolder);
