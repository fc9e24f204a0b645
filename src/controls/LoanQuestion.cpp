#include "LoanQuestion.h"
#include "Messages.h"
#include "data/Holds.h"
#include "data/Loans.h"
#include "data/Query.h"
#include "data/Text.h"

#include <QSet>
#include <functional>

namespace {

// At most this many books or readers are named; the rest are counted.
constexpr int Named = 10;

// The read value of a field of a row, as text; empty when the list lacks it.
QString read(const Query& q, int row, const char* field)
{
    return Text::trimBlanks(Text::display(q.ReadValue(row, q.FieldIndex(QLatin1String(field)))));
}

QString lines(const QStringList& items)
{
    QStringList shown = items.mid(0, Named);
    for (QString& s : shown) s.prepend(QStringLiteral("  • "));
    if (items.size() > Named) shown << QStringLiteral("  … и ещё %1").arg(items.size() - Named);
    return shown.join(u'\n');
}

QString readerNamed(const Loans::Reader& r)
{
    return r.hasCard ? QStringLiteral("%1 (читательский билет № %2)").arg(r.fullName()).arg(r.ticket)
                     : QStringLiteral("читательский билет № %1 (карточки нет)").arg(r.ticket);
}

// The question for a card whose reader holds books or waits for them (his
// holds are cancelled with the card); empty when he does neither.
QString aboutReader(const Query& q, int row, qlonglong ticket)
{
    const QList<Loans::Book> books = Loans::heldBy(q.connection(), ticket);
    const int holds = Holds::openHoldsOf(q.connection(), ticket);
    if (books.isEmpty() && holds == 0) return {};
    QStringList name{read(q, row, "familia"), read(q, row, "imia"), read(q, row, "otchectvo")};
    name.removeAll(QString());
    const QString who = (name.isEmpty() ? QStringLiteral("У читателя") : QStringLiteral("У читателя %1").arg(name.join(u' ')))
                        + QStringLiteral(" (читательский билет № %1)").arg(ticket);
    const QString held = holds == 1 ? QStringLiteral("есть бронь: при удалении карточки она будет снята.")
                                    : QStringLiteral("есть брони (%1): при удалении карточки они будут сняты.").arg(holds);
    if (books.isEmpty()) return QStringLiteral("%1 %2\n\nУдалить карточку читателя?").arg(who, held);
    QStringList items;
    for (const Loans::Book& b : books) {
        QString item = QStringLiteral("инв. № %1").arg(b.inv);
        if (!b.title.isEmpty() || !b.author.isEmpty())
            item += QStringLiteral(" — %1«%2»").arg(b.author.isEmpty() ? QString() : b.author + u' ', b.title);
        items << item;
    }
    return QStringLiteral("%1 на руках %2:\n%3%4\n\nУдалить карточку читателя, у которого книги на руках?")
        .arg(who,
             Loans::plural(books.size(), QStringLiteral("книга"), QStringLiteral("книги"), QStringLiteral("книг")),
             lines(items), holds == 0 ? QString() : QStringLiteral("\n\nУ него также ") + held);
}

// The question for a book that is on loan; empty when it is not.
QString aboutBook(const Query& q, int row, qlonglong inv)
{
    // Each reader once, however many loans of the book he has open.
    QList<Loans::Reader> holders;
    QSet<qlonglong> named;
    for (const Loans::Reader& r : Loans::holdersOf(q.connection(), inv))
        if (!named.contains(r.ticket)) named.insert(r.ticket), holders << r;
    if (holders.isEmpty()) return {};
    const QString title = read(q, row, "nazvanie"), author = read(q, row, "fam_avtor");
    QString book = title.isEmpty() ? QStringLiteral("Книга") : QStringLiteral("Книга «%1»").arg(title);
    book += author.isEmpty() ? QStringLiteral(" (инв. № %1)").arg(inv)
                             : QStringLiteral(" (%1, инв. № %2)").arg(author).arg(inv);
    QString held;
    if (holders.size() == 1) {
        held = QStringLiteral("на руках у читателя: %1.").arg(readerNamed(holders.first()));
    } else {
        QStringList items;
        for (const Loans::Reader& r : holders) items << readerNamed(r);
        held = QStringLiteral("на руках у %1:\n%2")
                   .arg(Loans::plural(holders.size(), QStringLiteral("читателя"), QStringLiteral("читателей"),
                                      QStringLiteral("читателей")),
                        lines(items));
    }
    return QStringLiteral("%1 %2\n\nУдалить книгу, которая на руках?").arg(book, held);
}

// The lists whose rows name what loans point at: the table, the column
// loans refer to it by, and the question.
struct Held {
    const char* table;
    const char* key;
    std::function<QString(const Query&, int row, qlonglong key)> question;
};

const Held Guarded[] = {
    {"inventarnaia_kniga1", "inv_nomer", aboutBook},
    {"formuliar_chitatelia2", "num_chit_b", aboutReader},
};

} // namespace

bool mayDeleteWhatIsOnLoan(const Query& q)
{
    const int row = q.RecNo();
    if (row < 0 || q.State() == QueryState::Insert) return true;
    const QString table = q.DeleteTable();
    for (const Held& h : Guarded) {
        if (table.compare(QLatin1String(h.table), Qt::CaseInsensitive) != 0) continue;
        bool number = false;
        const qlonglong key = q.ReadValue(row, q.FieldIndex(QLatin1String(h.key))).toLongLong(&number);
        if (!number) return true;
        const QString question = h.question(q, row, key);
        if (question.isEmpty()) return true;
        return Msg::show({Msg::Icon::Warning, Msg::AppTitle, question, {Msg::Button::Yes, Msg::Button::No},
                          Msg::Button::No})
               == Msg::Button::Yes;
    }
    return true;
}
