#include "Dialect.h"
#include "SqlText.h"

#include <vector>

// ------------------------------------------------------------------ the windows' dialect to SQLite's

TranslatedStatement translateStatement(const QString& statement)
{
    const SqlText s(statement);
    TranslatedStatement result;
    result.sql.reserve(statement.size());
    for (int i = 0; i < s.size(); ++i) {
        switch (s[i].kind) {
        case SqlText::DoubleQuoted: {
            // A text value: in single quotes, an apostrophe inside doubled.
            QString value = s.value(i);
            value.replace(u'\'', QLatin1String("''"));
            result.sql += u'\'' + value + u'\'';
            continue;
        }
        case SqlText::Parameter:
            if (s.text(i) != u"?") {
                result.parameters << s.value(i);
                result.sql += u'?';
                continue;
            }
            break;
        case SqlText::Word:
            if (s.is(i, QLatin1String("value")) && s.is(s.next(i), QLatin1String("("))) {
                result.sql += QLatin1String("values");
                continue;
            }
            break;
        case SqlText::Blank:
            // table. column
            if (i >= 2 && s.is(i - 1, QLatin1String(".")) && s[i - 2].kind == SqlText::Word && i + 1 < s.size()
                && s[i + 1].kind == SqlText::Word)
                continue;
            break;
        default: break;
        }
        result.sql += s.text(i);
    }
    return result;
}

// ------------------------------------------------------------------ SQLite's dialect to the server's

namespace {

bool isComparison(const SqlText& s, int i)
{
    if (s[i].kind != SqlText::Sign) return false;
    for (const char* op : {"<", "<=", ">", ">="})
        if (s.is(i, QLatin1String(op))) return true;
    return false;
}

// The last token of the right operand of the like at i, or -1 when there is
// none or it is followed by an escape clause. The operand ends where the
// like's own expression ends: at a closing bracket around it, a comma, a
// comparison or a word of lower precedence.
int likeOperandEnd(const SqlText& s, int like)
{
    static const char* const ends[] = {"AND", "OR", "NOT", "IS", "IN", "LIKE", "GLOB", "BETWEEN", "ESCAPE",
                                       "THEN", "WHEN", "ELSE", "END", "FROM", "WHERE", "GROUP", "HAVING",
                                       "ORDER", "LIMIT", "UNION", "INTERSECT", "EXCEPT", "RETURNING",
                                       ",", ";", "=", "==", "<>", "!=", "<", "<=", ">", ">="};
    const int depth = s[like].depth;
    int last = -1;
    for (int i = s.next(like); i < s.size(); i = s.next(i)) {
        if (s[i].depth < depth) break;
        if (s[i].depth == depth) {
            bool stop = false;
            for (const char* e : ends) stop = stop || s.is(i, QLatin1String(e));
            if (stop) return s.is(i, QLatin1String("ESCAPE")) ? -1 : last;
        }
        last = i;
    }
    return last;
}

} // namespace

QString serverDialect(const QString& sqliteSql, int* parameters)
{
    const SqlText s(sqliteSql);
    QString out;
    out.reserve(sqliteSql.size() + 32);
    int count = 0;
    std::vector<int> escapeAfter;     // last tokens of like operands
    std::vector<bool> dropped(size_t(s.size()), false);
    for (int i = 0; i < s.size(); ++i) {
        if (dropped[size_t(i)]) continue;
        QString token = s.text(i).toString();
        switch (s[i].kind) {
        case SqlText::Parameter: token = u'$' + QString::number(++count); break;
        case SqlText::Word:
            if (s.is(i, QLatin1String("rowid"))) {
                token = QStringLiteral("ctid");
            } else if (s.is(i, QLatin1String("upper")) && s.is(s.next(i), QLatin1String("("))) {
                token = QStringLiteral("foliarii_upper");
            } else if (s.is(i, QLatin1String("is")) && s.next(i) < s.size() && s[s.next(i)].kind == SqlText::Parameter) {
                // Nulls compare equal, as with SQLite's IS.
                token = QStringLiteral("IS NOT DISTINCT FROM");
            } else if (s.is(i, QLatin1String("like"))) {
                // SQLite's like knows no escape character unless told one.
                if (const int end = likeOperandEnd(s, i); end >= 0) escapeAfter.push_back(end);
            }
            break;
        case SqlText::Sign: {
            // "op value collate binary": the texts' bytes compared, which the
            // server's pattern operators do (and its folded indexes answer).
            const int value = s.next(i), collate = s.next(value), binary = s.next(collate);
            if (isComparison(s, i) && value < s.size() && s[value].kind != SqlText::Sign
                && s.is(collate, QLatin1String("collate")) && s.is(binary, QLatin1String("binary"))) {
                token = u'~' + token + u'~';
                for (int d = value + 1; d <= binary; ++d) dropped[size_t(d)] = true;
            }
            break;
        }
        default: break;
        }
        out += token;
        for (int e : escapeAfter)
            if (e == i) out += QLatin1String(" escape ''");
    }
    if (parameters) *parameters = count;
    return out;
}

// ------------------------------------------------------------------ statements of the query object

QString withRowids(const QString& select, const QStringList& tables)
{
    if (tables.isEmpty()) return select;
    const SqlText s(select);
    for (int i = 0; i < s.size(); ++i) {
        if (s[i].depth != 0 || !s.is(i, QLatin1String("select")) || s[i].kind != SqlText::Word) continue;
        QStringList ids;
        for (const QString& t : tables) ids << t + QStringLiteral(".rowid");
        const int after = s[i].begin + s[i].size;
        return select.left(after) + u' ' + ids.join(u',') + u',' + select.mid(after);
    }
    return select;
}

std::optional<PrefixRange> prefixRange(const QString& column, const QString& pattern)
{
    if (pattern.size() < 2 || !pattern.endsWith(u'%')) return std::nullopt;
    const QString prefix = pattern.chopped(1);
    if (prefix.contains(u'%') || prefix.contains(u'_')) return std::nullopt;
    const char16_t last = prefix.back().unicode();
    if (QChar::isSurrogate(last) || last == 0xD7FF || last == 0xFFFF) return std::nullopt;
    QString beyond = prefix;
    beyond.back() = QChar(char16_t(last + 1));
    return PrefixRange{QStringLiteral("upper(%1) >= ? collate binary and upper(%1) < ? collate binary").arg(column),
                       prefix, beyond};
}
