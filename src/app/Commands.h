#pragma once
// The program's commands that run without a window: moving the old FoxPro
// database folder in, and a backup for a scheduled job. They print what they
// did, or what failed, and return the exit code.
#include <QString>

// foliarii --import OLD_DIR --database DIR
int runImport(const QString& oldFolder, const QString& databaseFolder);
// foliarii --backup FILE --database DIR
int runBackup(const QString& file, const QString& databaseFolder);
