#include "Export.h"
#include "data/AppError.h"

void ExportToSpreadsheet(Query&, const DBGrid&, const QString&, const QString&)
{
    throw AppError(QStringLiteral("Перевод в таблицу ещё не сделан"));
}
