#pragma once
// The statements of the windows are written in the dialect of the original
// engine. This is the one place where they are brought to SQLite's:
//   - "word" in double quotes is a text value: it becomes 'word';
//   - value( after an insert's table name is values(;
//   - a blank after the point of table. column is dropped;
//   - :name parameters become positional ? and are listed in order.
// Nothing else rewrites statements.
#include <QString>
#include <QStringList>

struct TranslatedStatement {
    QString sql;             // what SQLite runs
    QStringList parameters;  // names of :name parameters in order of appearance
};

TranslatedStatement translateStatement(const QString& statement);
