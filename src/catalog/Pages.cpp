/*
 * Builds the catalogue's response bodies as HTML strings, from the inside out: a list of titles or
 * a table of copies is assembled first, then set into a body under its heading, and page() puts
 * the frame around it and encodes the whole as UTF-8. results() stops short of the frame and
 * returns the bare fragment. The wording helpers, such as titleName and dueText, return plain
 * text, which is escaped where it enters the markup. Nothing is kept between calls, but the
 * wording of due dates depends on the current day.
 */
#include "Pages.h"

#include "data/Loans.h"
#include "data/Text.h"

#include <QUrl>

namespace Catalog::Pages {

namespace {

// Replaces angle brackets, ampersands and double quotes, so the result fits element text and
// attributes alike. A single quote passes unchanged, so attributes here must stay in double
// quotes.
QString esc(const QString& s) { return s.toHtmlEscaped(); }
// Encodes the UTF-8 bytes of the text: "Б" becomes %D0%91. The result is plain ASCII, so
// fromLatin1 loses nothing and an attribute can take it without esc().
QString url(const QString& s) { return QString::fromLatin1(QUrl::toPercentEncoding(s)); }

QString titleName(const Title& t) { return t.title.isEmpty() ? QStringLiteral("Без названия") : t.title; }
QString authorName(const Title& t) { return t.author.isEmpty() ? QStringLiteral("Автор не указан") : t.author; }

QString letterNav(const QList<Letter>& letters)
{
    // With no letters the whole block goes, heading included; error() relies on this.
    if (letters.isEmpty()) return {};
    QString html = QStringLiteral("<nav class=\"bukvy\" aria-labelledby=\"bukvy-zagolovok\">"
                                  "<h2 id=\"bukvy-zagolovok\">Авторы по первой букве фамилии</h2><ul>");
    // The letter is encoded twice over, percent-encoded for the address and escaped for the text
    // and the label. The count is a number with fixed words, so it goes in as it is.
    for (const Letter& l : letters)
        html += QStringLiteral("<li><a href=\"/avtory?bukva=%1\" aria-label=\"Авторы на букву %2: %3\">%2</a></li>")
                    .arg(url(l.letter), esc(l.letter),
                         Loans::plural(l.titles, QStringLiteral("название"), QStringLiteral("названия"),
                                       QStringLiteral("названий")));
    return html + QStringLiteral("</ul></nav>");
}

// The heading must come as plain text, since it is escaped here; an escaped one would show its
// entities to the reader. The body must come as finished HTML, since it is inserted untouched.
QByteArray page(const QString& heading, const QString& body, const QList<Letter>& letters)
{
    // One arg() call fills the three markers together. With chained calls, a "%3" typed by the
    // reader and standing in the body would itself be filled with the letters' block. The tabindex
    // on main lets the skip link move the focus there.
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"ru\"><head><meta charset=\"utf-8\">"
                          "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
                          "<title>%1 — каталог библиотеки</title>"
                          "<link rel=\"stylesheet\" href=\"/static/catalog.css\">"
                          "<script src=\"/static/catalog.js\" defer></script></head>\n<body>"
                          "<a class=\"propusk\" href=\"#glavnoe\">Перейти к содержанию</a>"
                          "<header class=\"shapka\"><p><a href=\"/\">Каталог библиотеки завода</a></p></header>\n"
                          "<main id=\"glavnoe\" tabindex=\"-1\">%2</main>\n%3"
                          "<footer class=\"podval\"><p>Книги выдаёт и бронирует библиотекарь. Каталог показывает, "
                          "какие книги есть в фонде и какие из них на полке.</p></footer>"
                          "</body></html>\n")
        .arg(esc(heading), body, letterNav(letters))
        .toUtf8();
}

// The form sends q without s, so a new search starts from the first title whatever page it is sent
// from. The limit of 200 is the one Service applies to the typed text.
QString searchForm(const QString& typed)
{
    return QStringLiteral("<form id=\"poisk\" class=\"poisk\" role=\"search\" action=\"/\" method=\"get\">"
                          "<label for=\"q\">Автор или название</label>"
                          "<div class=\"stroka\"><input id=\"q\" name=\"q\" type=\"search\" value=\"%1\" "
                          "maxlength=\"200\" autocomplete=\"off\" spellcheck=\"false\" "
                          "aria-describedby=\"podskazka\" aria-controls=\"rezultaty\">"
                          "<button type=\"submit\">Найти</button></div>"
                          "<p id=\"podskazka\" class=\"podskazka\">Первые буквы фамилии автора или названия книги. "
                          "Книги находятся по мере того, как вы печатаете.</p></form>")
        .arg(esc(typed));
}

// The titles found, with links to the pages before and after; pageUrl
// gives the address of the page from a place.
template <typename PageUrl>
QString titleList(const Found& found, const QString& nothing, PageUrl pageUrl)
{
    // The message is inserted as markup, so the caller escapes whatever the reader typed before
    // passing it.
    if (found.total == 0)
        return QStringLiteral("<p class=\"itog\" data-total=\"0\">%1</p>").arg(nothing);
    // Counted from 0 this is the place just after the titles shown; counted from 1 it is the last
    // title shown. With first 20 and 20 titles it is 40: the line says "с 21 по 40" and the next
    // page begins at place 40.
    const int last = found.first + int(found.titles.size());
    QString html = QStringLiteral("<p class=\"itog\" data-total=\"%1\">Найдено %2")
                       .arg(found.total)
                       .arg(Loans::plural(found.total, QStringLiteral("название"), QStringLiteral("названия"),
                                          QStringLiteral("названий")));
    if (found.total > int(found.titles.size()))
        html += QStringLiteral(", показаны с %1 по %2").arg(found.first + 1).arg(last);
    // Keeps the numbering running across pages: a page from place 20 starts at 21, not at 1.
    html += QStringLiteral(".</p><ol class=\"nazvaniia\" start=\"%1\">").arg(found.first + 1);
    for (const Title& t : found.titles) {
        // (A title whose copies have no inventory number has no page.)
        const QString name = t.inv ? QStringLiteral("<a href=\"/kniga?inv=%1\">%2</a>").arg(t.inv).arg(esc(titleName(t)))
                                   : esc(titleName(t));
        html += QStringLiteral("<li class=\"nazvanie\"><h2>%1</h2>"
                               "<p class=\"avtor\">%2</p><p class=\"nalichie\"><span class=\"ekz\">%3</span>")
                    .arg(name, esc(authorName(t)), esc(copiesText(t)));
        if (const QString due = dueText(t); !due.isEmpty())
            html += QStringLiteral(" <span class=\"srok\">%1</span>").arg(esc(due));
        if (const QString waiting = waitingText(t); !waiting.isEmpty())
            html += QStringLiteral(" <span class=\"ochered\">%1</span>").arg(esc(waiting));
        html += QStringLiteral("</p></li>");
    }
    html += QStringLiteral("</ol>");
    if (found.first > 0 || last < found.total) {
        html += QStringLiteral("<nav class=\"stranicy\" aria-label=\"Страницы результатов\">");
        // A place smaller than a page, as in an address edited by hand, would give a negative
        // start, so max() stops at 0. The address is escaped because of the "&" between its
        // parameters.
        if (found.first > 0)
            html += QStringLiteral("<a rel=\"prev\" href=\"%1\">Предыдущие</a> ")
                        .arg(esc(pageUrl(std::max(0, found.first - Catalogue::PageSize))));
        if (last < found.total)
            html += QStringLiteral("<a rel=\"next\" href=\"%1\">Следующие</a>").arg(esc(pageUrl(last)));
        html += QStringLiteral("</nav>");
    }
    return html;
}

QString resultsHtml(const QString& typed, const Found& found)
{
    // Blank text is no search: the result is empty whatever was found, not a message that nothing
    // was found.
    if (Text::trimBlanks(typed).isEmpty()) return {};
    return titleList(found, QStringLiteral("По запросу «%1» ничего не найдено.").arg(esc(Text::trimBlanks(typed))),
                     [&](int first) { return QStringLiteral("/?q=%1&s=%2").arg(url(typed)).arg(first); });
}

} // namespace

QString copiesText(const Title& t)
{
    return QStringLiteral("%1, на полке %2")
        .arg(Loans::plural(t.copies, QStringLiteral("экземпляр"), QStringLiteral("экземпляра"),
                           QStringLiteral("экземпляров")))
        .arg(t.onShelf);
}

QString dueText(const Title& t)
{
    // No date gives an empty string, which callers take as a sign to leave the whole span out.
    if (!t.nearestDue.isValid()) return {};
    // A book due today is not late yet; the overdue wording starts the day after.
    return t.nearestDue < Text::today() ? QStringLiteral("должна была вернуться до %1").arg(dateText(t.nearestDue))
                                        : QStringLiteral("вернётся до %1").arg(dateText(t.nearestDue));
}

QString waitingText(const Title& t)
{
    if (t.waiting == 0) return {};
    // The verb is singular for 1, 21 or 101 but not for 11 or 111: 21 leaves 1 and 21, so "ждёт";
    // 111 leaves 1 and 11, so "ждут".
    const bool one = t.waiting % 10 == 1 && t.waiting % 100 != 11;
    return QStringLiteral("%1 %2 в очереди")
        .arg(one ? QStringLiteral("ждёт") : QStringLiteral("ждут"))
        .arg(Loans::plural(t.waiting, QStringLiteral("читатель"), QStringLiteral("читателя"),
                           QStringLiteral("читателей")));
}

QByteArray results(const QString& typed, const Found& found) { return resultsHtml(typed, found).toUtf8(); }

QByteArray search(const QString& typed, const Found& found, const QList<Letter>& letters)
{
    const QString list = resultsHtml(typed, found);
    // The page's name is passed unescaped, as page() expects. The results element is written even
    // when the list is empty, because the search box names it in aria-controls.
    return page(Text::trimBlanks(typed).isEmpty() ? QStringLiteral("Поиск книг")
                                                  : QStringLiteral("Поиск: %1").arg(Text::trimBlanks(typed)),
                QStringLiteral("<h1>Поиск книг</h1>%1<p id=\"soobshchenie\" class=\"skryto\" role=\"status\"></p>"
                               "<div id=\"rezultaty\" class=\"rezultaty\">%2</div>")
                    .arg(searchForm(typed), list),
                letters);
}

QByteArray letter(const QString& letter, const Found& found, const QList<Letter>& letters)
{
    const QString list =
        titleList(found, QStringLiteral("Авторов на букву «%1» в фонде нет.").arg(esc(letter)), [&](int first) {
            return QStringLiteral("/avtory?bukva=%1&s=%2").arg(url(letter)).arg(first);
        });
    // The letter goes plain to page() and escaped into the h1. The box is empty here, and a search
    // sent from it leaves the letter for the general search.
    return page(QStringLiteral("Авторы на букву %1").arg(letter),
                QStringLiteral("<h1>Авторы на букву %1</h1>%2<p id=\"soobshchenie\" class=\"skryto\" "
                               "role=\"status\"></p><div id=\"rezultaty\" class=\"rezultaty\">%3</div>")
                    .arg(esc(letter), searchForm(QString()), list),
                letters);
}

QByteArray title(const TitlePage& p, const QList<Letter>& letters)
{
    const Title& t = p.title;
    QString html = QStringLiteral("<h1>%1</h1><p class=\"avtor\">%2</p><p class=\"nalichie\"><span class=\"ekz\">%3</span>")
                       .arg(esc(titleName(t)), esc(authorName(t)), esc(copiesText(t)));
    if (const QString due = dueText(t); !due.isEmpty())
        html += QStringLiteral(" <span class=\"srok\">%1</span>").arg(esc(due));
    if (const QString waiting = waitingText(t); !waiting.isEmpty())
        html += QStringLiteral(" <span class=\"ochered\">%1</span>").arg(esc(waiting));
    html += QStringLiteral("</p><table class=\"ekzempliary\"><caption>Экземпляры</caption><thead><tr>"
                           "<th scope=\"col\">Инвентарный номер</th><th scope=\"col\">Год издания</th>"
                           "<th scope=\"col\">Где книга</th></tr></thead><tbody>");
    for (const Copy& c : p.copies) {
        QString state;
        // There is no default, so a state without a case leaves its cell empty: a new Copy::State
        // needs its wording here.
        switch (c.state) {
        case Copy::State::OnShelf: state = QStringLiteral("на полке"); break;
        case Copy::State::Kept:
            // A copy can be kept with no end date; the wording then drops the date rather than
            // print an invalid one.
            state = c.keptUntil.isValid()
                        ? QStringLiteral("отложена для читателя до %1").arg(dateText(c.keptUntil))
                        : QStringLiteral("отложена для читателя");
            break;
        case Copy::State::OnLoan:
            // Validity is tested first, because an invalid date compares as earlier than today and
            // would read as overdue.
            state = !c.due.isValid()          ? QStringLiteral("выдана")
                    : c.due < Text::today() ? QStringLiteral("выдана, должна была вернуться до %1").arg(dateText(c.due))
                                            : QStringLiteral("выдана, вернётся до %1").arg(dateText(c.due));
            break;
        }
        // The number fills %1 alone and cannot contain a marker; the year and the state then fill
        // %2 and %3 in one call.
        html += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                    .arg(c.inv)
                    .arg(c.year.isNull() ? QStringLiteral("—") : esc(Text::display(c.year)), esc(state));
    }
    html += QStringLiteral("</tbody></table><p><a href=\"/\">К поиску</a></p>");
    return page(titleName(t), html, letters);
}

// The status only chooses the words here; the caller sets it on the response as well.
QByteArray error(int status)
{
    QString heading, text;
    switch (status) {
    case 404:
        heading = QStringLiteral("Страница не найдена");
        text = QStringLiteral("Такой страницы в каталоге нет. Начните с поиска книг.");
        break;
    case 405:
        heading = QStringLiteral("Такой запрос не поддерживается");
        text = QStringLiteral("Каталог только показывает книги. Начните с поиска книг.");
        break;
    default:
        heading = QStringLiteral("Каталог не смог ответить");
        text = QStringLiteral("Произошла ошибка. Повторите через минуту; если она не пройдёт, скажите библиотекарю.");
        break;
    }
    // No letters are passed, so this page needs nothing from the library and can be built even
    // when reading it has just failed.
    return page(heading,
                QStringLiteral("<h1>%1</h1><p>%2</p><p><a href=\"/\">К поиску книг</a></p>").arg(esc(heading), esc(text)),
                {});
}

} // namespace Catalog::Pages
