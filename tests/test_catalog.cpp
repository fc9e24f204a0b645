// The readers' catalogue against the statements: the titles a typed prefix
// finds and their availability, as the catalogue reads them from its images
// after the desk's own changes, equal to what the engine answers; and its
// connection, read only, writing nothing, whatever the engine.
#include "Catalogue.h"
#include "Pages.h"
#include "Service.h"
#include "data/Connection.h"
#include "data/Holds.h"
#include "data/Statement.h"
#include "data/TableImages.h"
#include "data/Text.h"
#include "data/Transaction.h"
#include "support/Fixture.h"

#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QtTest>

using namespace Catalog;

namespace {

const QDate Today(2026, 12, 18);

const char* const Fund[] = {
    // One title three ways: case, blanks at the ends, е for ё.
    "insert into inventarnaia_kniga1 values (1, 1, '2020-01-01', 101, 'Фёдоров', 'Иван', 'Петрович', 'Сталь и шлак', 1980, 100, 0)",
    "insert into inventarnaia_kniga1 values (2, 2, '2020-01-01', 102, ' фёдоров', 'иван', 'ПЕТРОВИЧ ', 'сталь и шлак ', 1985, 100, 0)",
    "insert into inventarnaia_kniga1 values (3, 3, '2020-01-01', 103, 'Федоров', 'Иван', 'Петрович', 'Сталь и шлак', 1990, 100, 0)",
    "insert into inventarnaia_kniga1 values (4, 4, '2020-01-01', 104, 'Фёдоров', 'Иван', 'Петрович', 'Основы механики', null, 100, 0)",
    // Another author of the same title is another title.
    "insert into inventarnaia_kniga1 values (5, 5, '2020-01-01', 105, 'Фёдоров', 'Пётр', 'Иванович', 'Сталь и шлак', 1991, 100, 0)",
    "insert into inventarnaia_kniga1 values (6, 6, '2020-01-01', 201, 'Петров-Водкин', 'Кузьма', 'Сергеевич', 'Записки', 1970, 100, 0)",
    "insert into inventarnaia_kniga1 values (7, 7, '2020-01-01', 202, 'Петров', 'Пётр', 'Петрович', '100% сталь', 2001, 100, 0)",
    "insert into inventarnaia_kniga1 values (8, 8, '2020-01-01', 203, 'Петров', 'Пётр', 'Петрович', '1000 задач', 2002, 100, 0)",
    "insert into inventarnaia_kniga1 values (9, 9, '2020-01-01', 301, 'О''Брайен', 'Том', null, 'Тихий Дон', 1999, 100, 0)",
    "insert into inventarnaia_kniga1 values (10, 10, '2020-01-01', 401, 'Шлаков', 'Иван', 'Иванович', '<b>Дон</b> & Ко', 2010, 100, 0)",
    "insert into inventarnaia_kniga1 values (11, 11, '2020-01-01', 501, null, null, null, 'Дон', 2011, 100, 0)",
    // A copy without an inventory number: counted, never lent, no page.
    "insert into inventarnaia_kniga1 values (12, 12, '2020-01-01', null, 'Шлаков', 'Иван', 'Иванович', 'Без номера', 2012, 100, 0)",
    "insert into formuliar_chitatelia2 values (1, 11, 'Ридеров', 'Игорь', 'Ильич', 'Цех 1', 'Тула', 'Мира', 1, 1, 4501, 111111, 'ОВД')",
    "insert into formuliar_chitatelia2 values (2, 12, 'Ридерова', 'Анна', 'Ильинична', 'Цех 1', 'Тула', 'Мира', 1, 1, 4502, 222222, 'ОВД')",
    "insert into formuliar_chitatelia2 values (3, 13, 'Читаев', 'Олег', 'Олегович', 'Цех 2', 'Тула', 'Мира', 1, 1, 4503, 333333, 'ОВД')",
    "insert into formuliar_chitatelia2 values (4, 14, 'Книжников', 'Лев', 'Львович', 'Цех 2', 'Тула', 'Мира', 1, 1, 4504, 444444, 'ОВД')",
    "insert into formuliar_chitatelia2 values (5, 21, 'Должников', 'Ян', 'Янович', 'Цех 3', 'Тула', 'Мира', 1, 1, 4505, 555555, 'ОВД')",
    // Two open loans of one copy: the earlier due date counts.
    "insert into vidacha_knig31 values (1, 101, 21, '14.12.2026', '2026-12-24', 'Долг')",
    "insert into vidacha_knig31 values (2, 102, 21, '10.12.2026', '2026-12-30', 'Долг')",
    "insert into vidacha_knig31 values (3, 102, 21, '09.12.2026', '2026-12-20', 'Долг')",
    "insert into vidacha_knig31 values (4, 103, 21, '01.01.2020', '2020-01-11', 'Сдана')",
    "insert into vidacha_knig31 values (5, 201, 21, '01.12.2026', '2026-12-10', 'Долг')",
    "insert into vidacha_knig31 values (6, 104, 21, '01.12.2026', '2026-12-11', 'Сдана')",
};

Connection* desk() { return DM->ADOConnection1; }

// The fund, and holds placed at the desk: 11 gets copy 103 kept at once,
// 12 and 13 wait, 14's hold is cancelled.
void fill()
{
    for (const char* sql : Fund) Statement::run(desk(), QString::fromUtf8(sql));
    for (const qlonglong ticket : {11, 12, 13, 14}) Holds::place(desk(), ticket, 101, Today);
    Statement st(desk(), "select num from broni where num_chit_b = 14");
    QVERIFY(st.step());
    Holds::cancel(desk(), st.integer(0), Holds::Reason::Librarian, Today);
}

// The catalogue as the service opens it: a connection of its own, read only.
struct Opened {
    std::unique_ptr<Connection> conn;
    std::unique_ptr<TableImages> images;
    std::unique_ptr<Catalogue> catalogue;
    explicit Opened(const QString& folder)
    {
        conn = onServer() ? std::make_unique<Connection>(ServerAddress{testServerUri(), false, Access::ReadOnly})
                          : std::make_unique<Connection>(folder, nullptr, Access::ReadOnly);
        images = std::make_unique<TableImages>(conn.get());
        catalogue = std::make_unique<Catalogue>(conn.get());
    }
};

// A title as the tests compare it: "author|title|copies|on shelf|out|kept|nearest due|waiting".
QString line(const Title& t)
{
    return QStringList{t.author,
                       t.title,
                       QString::number(t.copies),
                       QString::number(t.onShelf),
                       QString::number(t.out),
                       QString::number(t.kept),
                       t.nearestDue.toString(Qt::ISODate),
                       QString::number(t.waiting)}
        .join(u'|');
}

QStringList lines(const Found& found)
{
    QStringList out;
    for (const Title& t : found.titles) out << line(t);
    return out;
}

// What the engine answers: the desk's prefix statement on each column, the
// titles of the rows found (every copy of the same author and title), and
// for each copy its open loans and the holds of its title.
QStringList expected(const QString& typed, Field field)
{
    if (Text::trimBlanks(typed).isEmpty()) return {};
    const QString pattern = Data::prefixPattern(typed);
    QSet<QString> keys;
    for (const char* col : {"fam_avtor", "nazvanie"}) {
        if ((field == Field::Author && QLatin1String(col) != QLatin1String("fam_avtor"))
            || (field == Field::Title && QLatin1String(col) != QLatin1String("nazvanie")))
            continue;
        Statement st(desk(), QStringLiteral("select * from inventarnaia_kniga1 where 1=1 and upper(%1) like ?").arg(col));
        st.bind(0, pattern);
        while (st.step())
            keys << Holds::titleKey(st.value(4).toString(), st.value(5).toString(), st.value(6).toString(),
                                    st.value(7).toString());
    }
    QMap<QString, Title> titles;  // by key: sorted as the catalogue orders them
    Statement all(desk(), "select inv_nomer, fam_avtor, imia_avtor, otch_avtor, nazvanie from inventarnaia_kniga1");
    while (all.step()) {
        const QString key = Holds::titleKey(all.value(1).toString(), all.value(2).toString(), all.value(3).toString(),
                                            all.value(4).toString());
        if (!keys.contains(key)) continue;
        const bool first = !titles.contains(key);
        Title& t = titles[key];
        if (first) {
            QStringList author;
            for (int c = 1; c <= 3; ++c) author << Text::trimBlanks(all.value(c).toString());
            author.removeAll(QString());
            t.author = author.join(u' ');
            t.title = Text::trimBlanks(all.value(4).toString());
            Statement w(desk(), "select count(*) from broni where kluch = ? and sostoianie = 'ждёт'");
            w.bind(0, key);
            w.step();
            t.waiting = int(w.integer(0));
        }
        ++t.copies;
        Statement loans(desk(), "select count(*), min(data_vozvr) from vidacha_knig31 where inv_num = ? and coctoianie = 'Долг'");
        loans.bind(0, all.value(0));
        loans.step();
        Statement kept(desk(), "select count(*) from broni where inv_num = ? and sostoianie = 'отложена'");
        kept.bind(0, all.value(0));
        kept.step();
        if (loans.integer(0) > 0) {
            ++t.out;
            const QDate due = Text::isoDate(loans.value(1).toString());
            if (!t.nearestDue.isValid() || due < t.nearestDue) t.nearestDue = due;
        } else if (kept.integer(0) > 0) {
            ++t.kept;
        } else {
            ++t.onShelf;
        }
    }
    QStringList out;
    for (const Title& t : titles) out << line(t);
    return out;
}

struct Case {
    const char* typed;
    Field field;
    int titles;  // how many the statement finds: the fixture is what the test says it is
};

const Case Cases[] = {
    {"фёд", Field::Either, 3},     // case; the title of 101-103 whole though 103 is spelt Федоров
    {"ФЕД", Field::Either, 1},     // е is not ё in the desk's search: only 103's surname, its title whole
    {"  петров ", Field::Either, 3},  // blanks cut; Петров-Водкин begins with Петров
    {"100%", Field::Either, 2},    // % stays the desk's wildcard: 100% and 1000
    {"1_0", Field::Either, 2},     // and _ too
    {"о'б", Field::Either, 1},     // an apostrophe is data
    {"дон", Field::Either, 1},     // the title "Дон" of a book without author; "Тихий Дон" not
    {"<b>", Field::Title, 1},
    {"сталь", Field::Title, 2},    // titles only: two authors' "Сталь и шлак"
    {"сталь", Field::Author, 0},
    {"ш", Field::Author, 2},
    {"", Field::Either, 0},
    {"яя", Field::Either, 0},
};

} // namespace

class CatalogTest : public QObject {
    Q_OBJECT
private slots:
    void init() { Text::setToday(Today); }
    void cleanup() { Text::setToday({}); }
    void searchAgreesWithTheStatements();
    void desksChangesAreSeenAtTheNextAnswer();
    void titlePageListsEveryCopy();
    void pagesEscapeTheFundAndSayNothingOfReaders();
    void longListsComeInPages();
    void catalogueNeverWrites();
};

void CatalogTest::searchAgreesWithTheStatements()
{
    TempDatabase db;
    fill();
    Opened c(db.folder());
    for (const Case& k : Cases) {
        const QString typed = QString::fromUtf8(k.typed);
        const QStringList want = expected(typed, k.field);
        QCOMPARE(want.size(), k.titles);
        const Found found = c.catalogue->search(typed, k.field);
        QCOMPARE(found.total, k.titles);
        QVERIFY2(lines(found) == want, qPrintable(typed + ":\n" + lines(found).join('\n') + "\n≠\n" + want.join('\n')));
    }
    // The title of three copies: two out (the earlier due date of copy 102's
    // two loans counts), one kept for the first reader, two readers waiting.
    QCOMPARE(lines(c.catalogue->search("фёдоров", Field::Author)).value(1),
             QString("Фёдоров Иван Петрович|Сталь и шлак|3|0|2|1|2026-12-20|2"));
}

void CatalogTest::desksChangesAreSeenAtTheNextAnswer()
{
    TempDatabase db;
    fill();
    Opened c(db.folder());
    const QStringList prefixes{"фёд", "фед", "петров", "сталь", "нов", "дон", "ш"};
    for (const QString& p : prefixes) QCOMPARE(lines(c.catalogue->search(p, Field::Either)), expected(p, Field::Either));
    // The desk lends and takes back, renames a book into a title and
    // another out of it, adds and deletes: each in its own transaction,
    // as the windows write.
    const QStringList changes{
        "insert into vidacha_knig31 values (7, 104, 12, '18.12.2026', '2026-12-28', 'Долг')",
        "update vidacha_knig31 set coctoianie = 'Сдана' where num = 1",
        "update inventarnaia_kniga1 set fam_avtor = 'Фёдоров', imia_avtor = 'Иван', otch_avtor = 'Петрович', "
        "nazvanie = 'Сталь и шлак' where inv_nomer = 401",
        "update inventarnaia_kniga1 set nazvanie = 'Новая сталь' where inv_nomer = 105",
        "insert into inventarnaia_kniga1 values (12, 12, '2026-12-18', 601, 'Новиков', 'Иван', 'Иванович', 'Новая книга', 2026, 100, 0)",
        "delete from inventarnaia_kniga1 where inv_nomer = 203",
        "insert into vidacha_knig31 values (8, 601, 13, '18.12.2026', '2026-12-21', 'Долг')",
    };
    for (const QString& sql : changes) {
        Statement::run(desk(), sql);
        for (const QString& p : prefixes)
            QVERIFY2(lines(c.catalogue->search(p, Field::Either)) == expected(p, Field::Either),
                     qPrintable(sql + " / " + p + ":\n" + lines(c.catalogue->search(p, Field::Either)).join('\n')
                                + "\n≠\n" + expected(p, Field::Either).join('\n')));
    }
    // Laid over the images read at first, not read whole again.
    QVERIFY(c.images->patches() > 0);
    QCOMPARE(c.images->wholeReads(), qint64(2));
    // A hold placed at the desk shows at once.
    Holds::place(desk(), 21, 601, Today);
    QCOMPARE(c.catalogue->search("новик", Field::Author).titles.value(0).waiting, 1);
}

void CatalogTest::titlePageListsEveryCopy()
{
    TempDatabase db;
    fill();
    Opened c(db.folder());
    // Any copy's number leads to the whole title.
    for (const qlonglong inv : {101, 102, 103}) {
        const std::optional<TitlePage> p = c.catalogue->title(inv);
        QVERIFY(p);
        QCOMPARE(line(p->title), QString("Фёдоров Иван Петрович|Сталь и шлак|3|0|2|1|2026-12-20|2"));
        QStringList copies;
        for (const Copy& k : p->copies)
            copies << QStringLiteral("%1 %2 %3 %4 %5")
                          .arg(k.inv)
                          .arg(k.year.toString())
                          .arg(int(k.state))
                          .arg(k.due.toString(Qt::ISODate), k.keptUntil.toString(Qt::ISODate));
        QCOMPARE(copies, QStringList({"101 1980 1 2026-12-24 ", "102 1985 1 2026-12-20 ", "103 1990 2  2026-12-23"}));
    }
    QVERIFY(!c.catalogue->title(999));
    QCOMPARE(c.catalogue->title(104)->copies.value(0).year, QVariant());
    // The letters of the surnames, each title once.
    QStringList letters;
    for (const Letter& l : c.catalogue->letters()) letters << QStringLiteral("%1 %2").arg(l.letter).arg(l.titles);
    QCOMPARE(letters, QStringList({"О 1", "П 3", "Ф 3", "Ш 2"}));
}

void CatalogTest::pagesEscapeTheFundAndSayNothingOfReaders()
{
    TempDatabase db;
    fill();
    Opened c(db.folder());
    Service service(*c.catalogue, nullptr);
    QByteArray everything;
    struct Asked {
        const char* path;
        const char* query;
        int status;
    };
    const Asked asked[] = {
        {"/", "q=%3Cb%3E", 200},        {"/poisk", "q=%D0%B4%D0%BE%D0%BD", 200},
        {"/", "q=%D1%81%D1%82%D0%B0%D0%BB%D1%8C+%D0%B8", 200},  // a blank sent as + by the form
        {"/kniga", "inv=401", 200},       {"/kniga", "inv=101", 200},  {"/avtory", "bukva=%D0%9F", 200},
        {"/kniga", "inv=abc", 404},       {"/kniga", "inv=999", 404},  {"/avtory", "bukva=1", 404},
        {"/nope", "", 404},               {"/static/catalog.js", "", 200},
        {"/poisk", "q=%D0%B1%D0%B5%D0%B7", 200},
    };
    for (const Asked& a : asked) {
        const Answer got = service.answer(QString::fromUtf8(a.path), a.query);
        QVERIFY2(got.status == a.status, a.path);
        everything += got.body;
    }
    QVERIFY(everything.contains("&lt;b&gt;Дон&lt;/b&gt; &amp; Ко"));
    QVERIFY(!everything.contains("<b>Дон"));
    QVERIFY(everything.contains("Найдено 2 названия."));  // "сталь и": the blank kept
    QVERIFY(everything.contains("Страница не найдена"));
    QVERIFY(everything.contains("<h2>Без номера</h2>"));
    // No reader of the fixture, by name, card or passport.
    for (const char* secret : {"Ридеров", "Ридерова", "Читаев", "Книжников", "Должников", "111111", "4501", "Мира"})
        QVERIFY2(!everything.contains(secret), secret);
}

void CatalogTest::longListsComeInPages()
{
    TempDatabase db;
    for (int i = 0; i < 25; ++i)
        Statement::run(desk(), "insert into inventarnaia_kniga1 values (?, ?, '2020-01-01', ?, 'Яковлев', 'Яков', null, ?, 2000, 1, 0)",
                       {i, i, 900 + i, QStringLiteral("Том %1").arg(i, 2, 10, QChar('0'))});
    Opened c(db.folder());
    Service service(*c.catalogue, nullptr);
    const Found second = c.catalogue->search("як", Field::Author, Catalogue::PageSize);
    QCOMPARE(second.total, 25);
    QCOMPARE(second.first, 20);
    QCOMPARE(second.titles.size(), 5);
    QCOMPARE(second.titles.first().title, QString("Том 20"));
    const QByteArray one = service.answer("/poisk", "q=%D1%8F%D0%BA").body;
    QVERIFY(one.contains("показаны с 1 по 20") && one.contains("href=\"/?q=%D1%8F%D0%BA&amp;s=20\"")
            && !one.contains("rel=\"prev\""));
    const QByteArray two = service.answer("/", "q=%D1%8F%D0%BA&s=20").body;
    QVERIFY(two.contains("показаны с 21 по 25") && two.contains("<ol class=\"nazvaniia\" start=\"21\">")
            && two.contains("href=\"/?q=%D1%8F%D0%BA&amp;s=0\"") && !two.contains("rel=\"next\""));
}

void CatalogTest::catalogueNeverWrites()
{
    TempDatabase db;
    fill();
    {
        Opened c(db.folder());
        c.catalogue->warmUp();
        const QString refused = messageOf([&] {
            Statement::run(c.conn.get(), "insert into vidacha_knig31 values (9, 101, 11, '18.12.2026', '2026-12-28', 'Долг')");
        });
        QVERIFY(!refused.isEmpty());
        QVERIFY(messageOf([&] {
                    Transaction t(c.conn.get(), Transaction::Lock::Write);
                    Statement::run(c.conn.get(), "delete from broni");
                    t.commit();
                }).size() > 0);
    }
    QCOMPARE(db.sql("select count(*) from vidacha_knig31").value(0).toInt(), 6);
    QCOMPARE(db.sql("select count(*) from broni").value(0).toInt(), 4);
    if (onServer()) return;

    // An older library is read as it is: not moved, no copy written, the
    // file byte for byte as it was.
    QTemporaryDir dir;
    const QString path = dir.filePath(Connection::FileName);
    QFile::copy(QDir(db.folder()).filePath(Connection::FileName), path);
    sqliteTool(path, "DROP TABLE broni; PRAGMA user_version=4;");
    const QByteArray before = fileContents(path);
    {
        Opened c(dir.path());
        QCOMPARE(c.conn->schemaVersion(), 4);
        QCOMPARE(line(c.catalogue->title(101)->title), QString("Фёдоров Иван Петрович|Сталь и шлак|3|1|2|0|2026-12-20|0"));
    }
    QCOMPARE(fileContents(path), before);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{Connection::FileName});
    // A folder without a library gets none.
    QTemporaryDir empty;
    QVERIFY(messageOf([&] { Opened c(empty.path()); }).contains("нет библиотеки"));
    QVERIFY(QDir(empty.path()).isEmpty());
}

QTEST_MAIN(CatalogTest)
#include "test_catalog.moc"
