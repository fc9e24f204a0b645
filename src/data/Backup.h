#pragma once
// A backup of the library: a consistent copy of its database file, taken with
// the engine's online backup while the program (or another one) works on it.
#include <QString>

class QDateTime;

class Connection;

namespace Backup {

// Writes the copy to file. The copy is made under a temporary name beside
// file and renamed to it only when complete, so a failed backup (disk full,
// no right to write) leaves no half-written file under that name and an
// older backup there stays as it was. Throws AppError saying what failed.
void write(const Connection& conn, const QString& file);

// The name offered for a backup taken today: foliarii-YYYY-MM-DD.sqlite.
QString suggestedName();

// The name of the copy written before a library is moved to a new schema
// version, at that moment: foliarii-до-обновления-YYYY-MM-DD-HHMMSS.sqlite.
QString beforeUpgradeName(const QDateTime& when);

} // namespace Backup
