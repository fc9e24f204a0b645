#pragma once
// A statement read as SQL reads it, once, for every place that looks into a
// statement or rewrites it: the translations to each engine's dialect
// (Dialect.h) and what the query object needs to know of a statement.
//
// The statement is cut into tokens that together hold every character of it
// in order. A quoted text ('...') or name ("...") keeps a doubled quote
// inside; a comment runs from -- to the end of the line or from /* to */;
// an unclosed quote or comment runs to the end. Words are letters of any
// alphabet, digits and _, not beginning with a digit; a parameter is ? or
// :name (not the :: of a cast). Each token knows how many brackets are open
// around it.
#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

class SqlText {
public:
    enum Kind {
        Blank,      // spaces, tabs, line breaks
        Comment,
        Word,       // a name or a keyword
        Number,     // begins with a digit
        Quoted,     // '...'
        DoubleQuoted,  // "..."
        Parameter,  // ? or :name
        Sign,       // ( ) , . ; and operators: <= >= <> != == || :: as one
    };
    struct Token {
        Kind kind;
        int begin;  // in the statement
        int size;
        int depth;  // brackets open around it (a bracket counts as outside itself)
    };

    explicit SqlText(const QString& sql);

    const QString& sql() const { return sql_; }
    int size() const { return int(tokens_.size()); }
    const Token& operator[](int i) const { return tokens_[size_t(i)]; }

    // The token as written.
    QStringView text(int i) const;
    // Of a quoted token the text between its quotes, a doubled quote made
    // single; of :name the name; of any other token its text.
    QString value(int i) const;
    // A word or sign that reads as the given one, letter case aside.
    bool is(int i, QLatin1String word) const;
    // The first token from i on that is no blank or comment; size() if none.
    int significant(int i) const;
    // The same after i.
    int next(int i) const { return significant(i + 1); }

    // The words outside every bracket, in upper case: what the statement
    // does at its top level.
    QStringList topLevelWords() const;

private:
    QString sql_;
    std::vector<Token> tokens_;
};
