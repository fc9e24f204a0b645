#include "Dialect.h"

#include <QRegularExpression>

namespace {

bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Applies the word-level rules to a stretch of text outside string literals.
QString translatePlain(const QString& text)
{
    static const QRegularExpression valueKeyword(QStringLiteral("\\bvalue(\\s*\\()"),
                                                 QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression blankAfterPoint(QStringLiteral("(\\w)\\.\\s+(\\w)"));
    QString out = text;
    out.replace(valueKeyword, QStringLiteral("values\\1"));
    out.replace(blankAfterPoint, QStringLiteral("\\1.\\2"));
    return out;
}

} // namespace

TranslatedStatement translateStatement(const QString& statement)
{
    TranslatedStatement result;
    QString plain;  // text outside literals not yet translated
    const auto flush = [&] {
        result.sql += translatePlain(plain);
        plain.clear();
    };
    const qsizetype n = statement.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = statement.at(i);
        if (c == u'\'' || c == u'"') {
            // A string literal in either kind of quote becomes a single-quoted one.
            flush();
            QString value;
            qsizetype j = i + 1;
            for (; j < n; ++j) {
                if (statement.at(j) == c) {
                    if (j + 1 < n && statement.at(j + 1) == c) { value += c; ++j; continue; }
                    break;
                }
                value += statement.at(j);
            }
            value.replace(u'\'', QStringLiteral("''"));
            result.sql += u'\'' + value + u'\'';
            i = j + 1;
        } else if (c == u':' && i + 1 < n && isNameChar(statement.at(i + 1))
                   && (i == 0 || !isNameChar(statement.at(i - 1)))) {
            flush();
            qsizetype j = i + 1;
            while (j < n && isNameChar(statement.at(j))) ++j;
            result.parameters << statement.mid(i + 1, j - i - 1);
            result.sql += u'?';
            i = j;
        } else {
            plain += c;
            ++i;
        }
    }
    flush();
    return result;
}
