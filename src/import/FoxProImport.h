#pragma once
// Moving in: the six tables of the old FoxPro database folder read into a new
// library, in one transaction. The library must be new (no database file in
// the folder, an empty file, or the six tables without a row); an existing
// library is never overwritten or added to. A value that does not fit its
// column stops the import with a message naming the file, the record and the
// field, and the target folder is left as it was.
#include <QList>
#include <QString>

namespace Work {
class Progress;
}

namespace FoxPro {

struct TableCount {
    QString table;
    QString file;
    int read = 0;     // records in the file
    int written = 0;  // rows written to the library
    int deleted = 0;  // records marked deleted, skipped
};

// Reads OLD_DIR's six tables (file names matched without regard to case,
// ".dbf") into the library in databaseFolder; throws AppError. The folder is
// made when it does not exist (and removed again when the import fails).
// With progress: the records read, then the rows written, table by table;
// told to stop, it throws Work::Stopped and leaves the folder as it was.
QList<TableCount> importFolder(const QString& oldFolder, const QString& databaseFolder,
                               Work::Progress* progress = nullptr);

// One line per table: rows read, written, skipped as deleted.
QString report(const QList<TableCount>& counts);

} // namespace FoxPro
