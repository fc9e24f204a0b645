/*
 * Cuts a statement into tokens in one left-to-right pass in the constructor and answers questions
 * about them afterwards. Each turn of the loop picks a kind from the character at hand and the one
 * after it, finds the token's end and goes on from there, so no character is skipped or taken
 * twice. Tokens hold only offsets into the kept copy of the statement, from which text() and
 * value() read.
 */
#include "SqlText.h"

namespace {

bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Signs of two characters that are one operator.
bool pairedSign(QChar a, QChar b)
{
    static const char* const pairs[] = {"<=", ">=", "<>", "!=", "==", "||", "::"};
    for (const char* p : pairs)
        if (a == QLatin1Char(p[0]) && b == QLatin1Char(p[1])) return true;
    return false;
}

} // namespace

SqlText::SqlText(const QString& sql) : sql_(sql)
{
    const int n = int(sql_.size());
    // Past the end this gives a null character, so looking one ahead needs no bounds test.
    const auto at = [&](int i) { return i < n ? sql_[i] : QChar(); };
    int depth = 0;
    for (int i = 0; i < n;) {
        const QChar c = sql_[i];
        Kind kind = Sign;
        int end = i + 1;
        if (c.isSpace()) {
            kind = Blank;
            while (end < n && sql_[end].isSpace()) ++end;
        } else if (c == u'\'' || c == u'"') {
            kind = c == u'\'' ? Quoted : DoubleQuoted;
            for (;; ++end) {
                if (end >= n) break;
                if (sql_[end] == c) {
                    if (at(end + 1) != c) {
                        ++end;
                        break;
                    }
                    // Steps over the second quote of a pair, so 'it''s' stays one token instead of
                    // ending after it.
                    ++end;  // a doubled quote
                }
            }
        } else if (c == u'-' && at(i + 1) == u'-') {
            kind = Comment;
            while (end < n && sql_[end] != u'\n') ++end;
        } else if (c == u'/' && at(i + 1) == u'*') {
            kind = Comment;
            const qsizetype close = sql_.indexOf(QLatin1String("*/"), i + 2);
            end = close < 0 ? n : int(close) + 2;
        } else if (c.isLetter() || c == u'_') {
            kind = Word;
            while (end < n && isNameChar(sql_[end])) ++end;
        } else if (c.isDigit()) {
            // A point is no name character: 1.5 becomes a number, a sign and a number.
            kind = Number;
            while (end < n && isNameChar(sql_[end])) ++end;
        } else if (c == u'?') {
            kind = Parameter;
        } else if (c == u':' && isNameChar(at(i + 1)) && (i == 0 || !isNameChar(sql_[i - 1]))) {
            kind = Parameter;
            while (end < n && isNameChar(sql_[end])) ++end;
        } else if (pairedSign(c, at(i + 1))) {
            end = i + 2;
        }
        // Lowered before the push and raised after it, so both brackets carry the outer depth: in
        // f(a) the depths are 0, 0, 1, 0.
        if (kind == Sign && c == u')') --depth;
        tokens_.push_back({kind, i, end - i, depth});
        if (kind == Sign && c == u'(') ++depth;
        i = end;
    }
}

// The view points into sql_ and must not outlive this object.
QStringView SqlText::text(int i) const
{
    const Token& t = tokens_[size_t(i)];
    return QStringView(sql_).mid(t.begin, t.size);
}

QString SqlText::value(int i) const
{
    const Token& t = tokens_[size_t(i)];
    const QStringView s = text(i);
    if (t.kind == Parameter) return s.mid(1).toString();
    if (t.kind != Quoted && t.kind != DoubleQuoted) return s.toString();
    const QChar quote = s.front();
    QString out;
    out.reserve(s.size());
    for (int k = 1; k < s.size(); ++k) {
        if (s[k] == quote) {
            if (k + 1 < s.size() && s[k + 1] == quote) {
                out += quote;
                ++k;
                continue;
            }
            break;
        }
        out += s[k];
    }
    return out;
}

bool SqlText::is(int i, QLatin1String word) const
{
    if (i < 0 || i >= size()) return false;
    const Kind k = tokens_[size_t(i)].kind;
    // Quoted tokens never match, so a keyword inside a text value is not taken for one.
    return (k == Word || k == Sign) && text(i).compare(word, Qt::CaseInsensitive) == 0;
}

int SqlText::significant(int i) const
{
    while (i < size() && (tokens_[size_t(i)].kind == Blank || tokens_[size_t(i)].kind == Comment)) ++i;
    return i;
}

QStringList SqlText::topLevelWords() const
{
    QStringList words;
    for (int i = 0; i < size(); ++i)
        if (tokens_[size_t(i)].kind == Word && tokens_[size_t(i)].depth == 0) words << text(i).toString().toUpper();
    return words;
}
