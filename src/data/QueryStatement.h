#pragma once
// What a query runs: its statement as the window holds it (lines), the
// statement translated to the engine's dialect (Dialect.h), its :name
// parameters bound by position with their types, and what the engine says of
// its result: where each field comes from and which tables' rows it names.
// The rows it gives are the query's (QueryRows.h), and writing them back is
// RowWriting's.
#include "Schema.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

class Connection;
class Statement;

enum class ParamType { Unknown, Integer, Text, DateTime };

// A prefix search as a search box asks it: every column of table, the rows
// whose column, folded to upper case, is like pattern. lines are the
// statement that says so, as the window holds it (SQL()) and as the engine
// runs it where nothing quicker answers; they take the pattern as their one
// parameter.
struct PrefixQuery {
    QString table;
    QString column;
    QString pattern;    // the folded typed text and %: % and _ are wildcards
    QStringList lines;  // select * from <table> / ... upper(<column>) like :pattern
};

// What the engine says of a statement's result: where each field comes from
// and which tables' rows it identifies.
struct ResultShape {
    QString sql;          // the statement as run, table rowids first
    QStringList tables;   // tables whose rowid the result carries
    QList<int> tableOf;   // per field: index into tables, or -1
    QStringList columnOf; // per field: the table column
    QStringList names;    // the result's field names
};

class QueryStatement {
public:
    explicit QueryStatement(const Connection* conn) : conn_(conn) {}

    // A new statement: its parameters are found and left unbound.
    void set(const QStringList& lines);
    // The statement of a search, its pattern bound.
    void setSearch(const PrefixQuery& search);
    const QStringList& lines() const { return lines_; }
    const QString& translated() const { return translated_; }
    // What the statement is, when it is a search.
    const std::optional<PrefixQuery>& search() const { return search_; }

    int paramCount() const { return int(paramNames_.size()); }
    void declareParams(const QList<ParamType>& types);  // design-time types, in order
    void setParam(int i, const QVariant& value);        // with the declared type
    void setParam(int i, ParamType type, const QVariant& value);
    const QList<QVariant>& values() const { return paramValues_; }
    void bind(Statement& st) const;

    // The type a field of the result is read in where no table column tells
    // it (a computed field). Kept across set().
    void declareFieldType(const QString& field, ColumnType type) { declaredTypes_.insert(field.toLower(), type); }

    // What the engine says of the result. A search runs the same statement
    // text at every key: the last one looked at is remembered.
    ResultShape shape() const;
    // The type each field of a result of that shape is read in.
    QList<ColumnType> fieldTypes(const ResultShape& shape) const;
    // The statement the engine runs for a result of that shape, and its
    // values: the statement as written, or on a server a search for a plain
    // prefix as the range of the folded column, which the server's index
    // answers alone.
    QString engineStatement(const ResultShape& shape, QList<QVariant>& values) const;

private:
    const Connection* conn_;
    QStringList lines_;
    QString translated_;
    std::optional<PrefixQuery> search_;
    QStringList paramNames_;
    QList<ParamType> paramTypes_;
    QList<QVariant> paramValues_;
    QHash<QString, ColumnType> declaredTypes_;  // by field name in lower case
    mutable QString lastShapeText_;             // the last statement looked at and its shape
    mutable ResultShape lastShape_;
};
