#pragma once
// The one place where statements are rewritten, each read once by the one
// reader of SQL text (SqlText.h), so that quotes, comments and brackets mean
// the same thing in every translation.
//
// The windows write their statements in the dialect of the original engine;
// translateStatement brings them to SQLite's:
//   - "word" in double quotes is a text value: it becomes 'word';
//   - value( is values(;
//   - a blank after the point of table. column is dropped;
//   - :name parameters become positional ? and are listed in order.
// serverDialect brings a statement of SQLite's dialect to the PostgreSQL
// server's (see Server.h): a row is named by its place (rowid is ctid), the
// fold of the searches is the program's own function, "IS ?" compares nulls
// as SQLite's does, like knows no escape character unless told one, texts
// compared byte for byte ("upper(c) >= ? collate binary") use the server's
// byte-order operators (~>=~), which its indexes of folded columns answer,
// ? are numbered $1, $2...
#include <QString>
#include <QStringList>
#include <optional>

struct TranslatedStatement {
    QString sql;             // what SQLite runs
    QStringList parameters;  // names of :name parameters in order of appearance
};

TranslatedStatement translateStatement(const QString& statement);

// The statement as the server runs it, and how many parameters it takes.
QString serverDialect(const QString& sqliteSql, int* parameters = nullptr);

// A select of SQLite's dialect that gives first the rowid of each of the
// tables, then its own fields: the ids are put after its top-level select.
QString withRowids(const QString& select, const QStringList& tables);

// The rows of a prefix search (the folded column like "PREFIX%") whose
// pattern is a plain prefix, as the range of the folded column from the
// prefix up to, not including, the prefix with its last letter one further
// (the order of the letters' codes, the byte order of UTF-8): a server's
// index of the folded column answers it alone, where like makes the server
// fold every row found once more.
struct PrefixRange {
    QString condition;  // upper(column) >= ? collate binary and upper(column) < ? collate binary
    QString from, to;   // its two values
};
// None for a pattern with a wildcard other than the last %, or for an empty prefix.
std::optional<PrefixRange> prefixRange(const QString& column, const QString& pattern);
