// foliarii-fill: fills an empty library with a realistic fund, readers,
// loans and reference lists, for trying the program on a full database and
// for measuring it. The same seed gives the same data.
//
//   foliarii-fill --database DIR | --server URI [--books N] [--readers M] [--loans K] [--seed S]
#include "data/AppError.h"
#include "data/Connection.h"
#include "data/Schema.h"
#include "data/Statement.h"
#include "data/Text.h"
#include "data/ChangeLog.h"
#include "data/Transaction.h"
#include "data/UDM.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <cstdio>
#include <map>
#include <memory>
#include <random>

namespace {

// The draws go by position, so adding, removing or moving an entry in these lists changes the data
// a given seed produces. The surnames include double ones with a hyphen and some with ё, Щ and Ю.
const QStringList Surnames = {
    "Иванов", "Петров", "Сидоров", "Кузнецов", "Смирнов", "Попов", "Васильев", "Соколов", "Михайлов",
    "Новиков", "Фёдоров", "Морозов", "Волков", "Алексеев", "Лебедев", "Семёнов", "Егоров", "Павлов",
    "Козлов", "Степанов", "Николаев", "Орлов", "Андреев", "Макаров", "Никитин", "Захаров", "Зайцев",
    "Соловьёв", "Борисов", "Яковлев", "Григорьев", "Романов", "Воробьёв", "Сергеев", "Королёв", "Гусев",
    "Тимофеев", "Белов", "Комаров", "Ершов", "Щукин", "Жуков", "Чернышёв", "Ильин", "Юдин",
    "Римский-Корсаков", "Салтыков-Щедрин", "Мамин-Сибиряк", "Новиков-Прибой", "Петров-Водкин"};
const QStringList FirstNames = {"Иван", "Пётр", "Сергей", "Алексей", "Николай", "Михаил", "Анна", "Мария",
                                "Елена", "Ольга", "Татьяна", "Дмитрий", "Андрей", "Юрий", "Наталья", "Фёдор"};
const QStringList Patronymics = {"Иванович", "Петрович", "Сергеевич", "Алексеевич", "Николаевич",
                                 "Михайлович", "Ивановна", "Петровна", "Сергеевна", "Андреевна"};
// No entry may be empty: title() raises the first letter of whichever word comes first, the
// one-letter "и" included.
const QStringList TitleWords = {"Сталь", "и", "шлак", "Основы", "механики", "Теория", "машин", "Ремонт",
                                "станков", "Война", "мир", "Тихий", "Дон", "Записки", "охотника",
                                "Литейное", "дело", "Сопротивление", "материалов", "Обработка", "металлов"};
const QStringList Cities = {"Москва", "Санкт-Петербург", "Екатеринбург", "Нижний Тагил", "Челябинск",
                            "Пермь", "Уфа", "Самара", "Казань", "Тула", "Орёл", "Ижевск"};
const QStringList Streets = {"Ленина", "Мира", "Заводская", "Садовая", "Школьная", "Лесная", "Набережная"};
const QStringList Offices = {"ОВД Ленинского района", "ОВД Заводского района", "УВД города",
                             "Отделение УФМС", "ОВД Октябрьского района", "Паспортный стол №2"};

// Holds the one random generator and the prepared statements of a run. Every draw moves the
// generator on, so the order of calls is part of what the seed determines.
class Filler {
public:
    Filler(Connection* conn, quint64 seed) : conn_(conn), rnd_(seed) {}

    // Gives 0 to n - 1, so n must be at least 1. The ends of between() are both included.
    int pick(int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(rnd_)); }
    int between(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd_); }
    const QString& any(const QStringList& l) { return l[pick(int(l.size()))]; }

    // A surname as a librarian types it: mostly capitalised, some in lower or
    // upper case.
    QString surname()
    {
        const QString s = any(Surnames);
        // Of twenty equal chances one gives lower case, one upper case and eighteen leave the name
        // as listed, so about 5% of the names fall to each odd form.
        switch (pick(20)) {
        case 0: return s.toLower();
        case 1: return Text::foldUpper(s);
        default: return s;
        }
    }

    QString title()
    {
        QStringList words;
        // The number of words is drawn once, at the start of the loop. Words are drawn
        // independently, so a title can hold the same one twice.
        for (int n = between(1, 4); n > 0; --n) words << any(TitleWords);
        words[0][0] = words[0][0].toUpper();
        return words.join(u' ');
    }

    void insert(const QString& sql, const QVariantList& values)
    {
        // Each statement is prepared once and run again for every row.
        auto& st = statements_[sql];
        // The statement's text is the key, so values must go in as parameters: a text with the
        // values written into it would prepare and keep a new statement for each row.
        if (!st) st = std::make_unique<Statement>(conn_, sql);
        for (int i = 0; i < values.size(); ++i) st->bind(i, values[i]);
        st->step();
        // Leaves the statement ready for the bindings of the next row.
        st->reset();
    }

private:
    // Borrowed from the data module in fill(), which is declared before the filler and so is
    // destroyed after it and its statements.
    Connection* conn_;
    std::mt19937_64 rnd_;
    std::map<QString, std::unique_ptr<Statement>> statements_;
};

// Seven named departments and 300 numbered shops, 307 in all. The readers' departments are drawn
// from the same list that is written to the reference table.
QStringList departments()
{
    QStringList d = {"Отдел кадров", "Бухгалтерия", "Плановый отдел", "Отдел главного механика",
                     "Отдел технического контроля", "Конструкторское бюро", "Заводоуправление"};
    for (int i = 1; i <= 300; ++i) d << QStringLiteral("Цех №%1").arg(i);
    return d;
}

int fill(const QString& folder, const QString& server, int books, int readers, int loans, quint64 seed)
{
    // An empty server address selects the folder. main has already made sure that exactly one of
    // the two was given.
    const auto dm = server.isEmpty() ? std::make_unique<TDM>(folder) : std::make_unique<TDM>(ServerAddress{server});
    Connection* conn = dm->ADOConnection1;
    // Looks through the schema's whole table list before anything is written, so one row in a
    // table this program never fills is enough to refuse.
    for (const TableDef& t : Schema::tables()) {
        Statement count(conn, QStringLiteral("select count(*) from %1").arg(t.name));
        if (count.step() && count.integer(0) > 0)
            throw AppError(QStringLiteral("В базе %1 уже есть записи (таблица %2): заполняется только пустая база")
                               .arg(conn->databaseName(), t.name));
    }
    Filler f(conn, seed);
    // Covers all the inserts, and the commit is the last database step: an exception on the way
    // leaves before it is reached.
    Transaction filling(conn);
    ChangeLog::BulkWrite bulk(conn);
    const QStringList deps = departments();
    for (const QString& d : deps) f.insert(QStringLiteral("insert into razd values(?)"), {d});
    for (const QString& c : Cities) f.insert(QStringLiteral("insert into Goroda4 values(?)"), {c});
    for (const QString& o : Offices) f.insert(QStringLiteral("insert into kem_vidan values(?)"), {o});

    const QDate first(1990, 1, 1);
    for (int i = 0; i < books; ++i) {
        // The values stand in a braced list, which C++ evaluates from left to right, so the draws
        // keep their order. For i = 4 the row gets num 4, the next number 5 and the inventory
        // number 100004. Dates start at the beginning of 1990 and reach 12999 days on, into August
        // 2025.
        f.insert(QStringLiteral("insert into inventarnaia_kniga1 values(?,?,?,?,?,?,?,?,?,?,0)"),
                 {i, i + 1, first.addDays(f.pick(13000)).toString(Qt::ISODate), 100000 + i, f.surname(),
                  f.any(FirstNames), f.any(Patronymics), f.title(), f.between(1900, 2026), f.between(50, 5000)});
    }
    for (int i = 0; i < readers; ++i) {
        // Card numbers count up from 1000. Department, city and office come from the lists just
        // written, so each has its entry in a reference table; streets have no such table here.
        f.insert(QStringLiteral("insert into formuliar_chitatelia2 values(?,?,?,?,?,?,?,?,?,?,?,?,?)"),
                 {i, 1000 + i, f.surname(), f.any(FirstNames), f.any(Patronymics), f.any(deps), f.any(Cities),
                  f.any(Streets), f.between(1, 120), f.between(1, 300), f.between(1000, 9999),
                  f.between(100000, 999999), f.any(Offices)});
    }
    // Without books or readers no loan is made, as pick() needs at least one to choose from.
    for (int i = 0; i < loans && books > 0 && readers > 0; ++i) {
        const QDate issued = QDate(2005, 1, 1).addDays(f.pick(7000));
        // The book and the card are drawn from the numbers given above: with three books, 100000
        // to 100002. The issue date is stored in the short form and the return date, ten days
        // later, in ISO form. About 15 loans in 100 stay open, some 3000 of the default 20000, and
        // one book may have several.
        f.insert(QStringLiteral("insert into vidacha_knig31 values(?,?,?,?,?,?)"),
                 {i, 100000 + f.pick(books), 1000 + f.pick(readers), Text::shortDate(issued),
                  issued.addDays(10).toString(Qt::ISODate),
                  f.pick(100) < 15 ? QStringLiteral("Долг") : QStringLiteral("Сдана")});
    }
    // The bulk write is finished inside the transaction, ahead of the commit.
    bulk.finish();
    filling.commit();
    std::printf("%s: %d books, %d readers, %d loans, %lld departments, %lld cities, %lld offices\n",
                qPrintable(conn->databaseName()), books, readers, loans, qlonglong(deps.size()),
                qlonglong(Cities.size()), qlonglong(Offices.size()));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLocale::setDefault(Text::locale());
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Fills an empty library of Фолиарий with generated data."));
    p.addHelpOption();
    const QCommandLineOption database({"d", "database"}, "The database folder (it must exist).", "DIR");
    const QCommandLineOption server("server", "A database on a PostgreSQL server instead (a connection URI).",
                                    "URI");
    const QCommandLineOption books("books", "Books in the fund.", "N", "10000");
    const QCommandLineOption readers("readers", "Reader cards.", "M", "2000");
    const QCommandLineOption loans("loans", "Loans, returned and outstanding.", "K", "20000");
    const QCommandLineOption seed("seed", "The seed: the same seed gives the same data.", "S", "1");
    p.addOptions({database, server, books, readers, loans, seed});
    p.process(app);
    // The two are equal when both options are given or neither is.
    if (p.isSet(database) == p.isSet(server)) {
        std::fprintf(stderr, "foliarii-fill: either --database DIR or --server URI is required\n");
        return 2;
    }
    try {
        // toInt gives 0 for text that is not a number, which leaves that table without rows.
        return fill(p.value(database), p.value(server), p.value(books).toInt(), p.value(readers).toInt(), p.value(loans).toInt(),
                    p.value(seed).toULongLong());
    } catch (const AppError& e) {
        std::fprintf(stderr, "foliarii-fill: %s\n", e.what());
        return 1;
    }
}
