#pragma once
// A damaged library file at start-up: the librarian is told which file it is
// and which copy can take its place, and chooses "Восстановить" or "Выход".
#include "data/Recovery.h"

#include <QString>
#include <optional>

namespace DamagedLibrary {

// Says that the library of databaseFolder is damaged (damage: the engine's
// words) and names the newest good copy of the copies folder with its date.
// Returns that copy when the librarian chose "Восстановить"; nothing on
// "Выход", or when there is no good copy (the box says so).
std::optional<Recovery::Copy> ask(const QString& databaseFolder, const QString& damage);

// Puts the copy in place (the damaged file kept beside it) under the bar of
// long work and says what was done; true when the library can be opened
// again. "Отмена" leaves every file as it was (and is said so).
bool restore(const QString& databaseFolder, const Recovery::Copy& copy);

} // namespace DamagedLibrary
