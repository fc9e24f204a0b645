#pragma once
// How a table's shared image (TableImage.h) answers a query's statement:
// exactly a list of every row of the one table, or a prefix search over one
// of its text columns, where every field is a plain column of that table (as
// the engine says). Any other statement the engine answers.
#include "QueryStatement.h"
#include "Schema.h"

#include <QString>
#include <optional>
#include <vector>

class TableImage;

struct ImagePlan {
    const TableDef* table = nullptr;
    std::vector<int> fields;  // per field: the table column
    int prefixColumn = -1;    // the column searched, or -1 for every row
    QString pattern;          // of like, Latin letters in capitals

    // The plan of a statement whose result has that shape; none where an
    // image cannot answer it.
    static std::optional<ImagePlan> of(const QueryStatement& statement, const ResultShape& shape);
    // The image's rows the statement gives, in its order.
    std::vector<int> rows(const TableImage& image) const;
};
