// Nothing on loan is deleted unasked: every way a list deletes a book or a
// reader's card asks first while the book is on loan or the reader holds
// books, naming them, with "Нет" the default; "Да" goes on to the list's own
// "Delete record?". Books and cards without open loans go as before.
#include "Fixture.h"

#include "books/RedaktK7.h"
#include "books/UdalK9.h"
#include "controls/DBControls.h"
#include "controls/DBGrid.h"
#include "data/Query.h"
#include "readers/RedaktCh8.h"
#include "readers/UdalCh10.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>

namespace {

// Every way a row of books or readers is deleted.
enum class Way { BooksNavigator, BooksKeys, EditBooksKeys, ReadersNavigator, ReadersKeys };

struct Deleting {
    TFormBase* window;
    DBGrid* grid;
    const char* table;
    std::function<void()> press;  // deletes the current row
};

Deleting deleting(Way way)
{
    const auto keys = [](DBGrid* g) { return [g] { pressKey(g, Qt::Key_Delete, Qt::ControlModifier); }; };
    switch (way) {
    case Way::BooksNavigator:
        return {Form9, Form9->DBGrid1, "inventarnaia_kniga1",
                [] { Form9->DBNavigator1->button(DBNavigator::Delete)->click(); }};
    case Way::BooksKeys: return {Form9, Form9->DBGrid1, "inventarnaia_kniga1", keys(Form9->DBGrid1)};
    case Way::EditBooksKeys: return {Form7, Form7->DBGrid1, "inventarnaia_kniga1", keys(Form7->DBGrid1)};
    case Way::ReadersNavigator:
        return {Form10, Form10->DBGrid1, "formuliar_chitatelia2",
                [] { Form10->DBNavigator1->button(DBNavigator::Delete)->click(); }};
    case Way::ReadersKeys: return {Form10, Form10->DBGrid1, "formuliar_chitatelia2", keys(Form10->DBGrid1)};
    }
    return {};
}

// Books 501 (on loan to card 7 and to card 99, which no card has), 502 (on
// loan to card 7), 503 (returned); cards 7 (holds 501 and 502) and 8 (has
// returned his).
struct Library : StartedForms {
    Library()
    {
        const auto book = [this](int inv, const QString& author, const QString& title) {
            db.sql(QStringLiteral("insert into inventarnaia_kniga1 values(?,1,'2005-01-01',?,?,'Иван','Ильич',?,1999,"
                                  "250,0)"),
                   {inv, inv, author, title});
        };
        book(501, QStringLiteral("Беляев"), QStringLiteral("Сопротивление материалов"));
        book(502, QStringLiteral("Тимошенко"), QStringLiteral("Детали машин"));
        book(503, QStringLiteral("Артоболевский"), QStringLiteral("Теория механизмов"));
        const auto reader = [this](int ticket, const QString& surname, const QString& name, const QString& patronymic) {
            db.sql(QStringLiteral("insert into formuliar_chitatelia2 values(?,?,?,?,?,'Цех 3','Орёл','Ленина',1,2,4501,"
                                  "123456,'ОВД')"),
                   {ticket, ticket, surname, name, patronymic});
        };
        reader(7, QStringLiteral("Сидорова"), QStringLiteral("Анна"), QStringLiteral("Петровна"));
        reader(8, QStringLiteral("Козлов"), QStringLiteral("Пётр"), QStringLiteral("Петрович"));
        const auto loan = [this](int num, int inv, int ticket, const QString& state) {
            db.sql(QStringLiteral("insert into vidacha_knig31 values(?,?,?,'01.12.2007','2007-12-11',?)"),
                   {num, inv, ticket, state});
        };
        loan(0, 501, 7, QStringLiteral("Долг"));
        loan(1, 502, 7, QStringLiteral("Долг"));
        loan(2, 501, 99, QStringLiteral("Долг"));
        loan(3, 503, 8, QStringLiteral("Сдана"));
    }
    int rows(const char* table) const
    {
        return db.sql(QStringLiteral("select count(*) from %1").arg(QLatin1String(table))).value(0).toInt();
    }
};

const QString Record = QStringLiteral("Delete record?");

} // namespace

Q_DECLARE_METATYPE(Way)

class TestDeletion : public QObject {
    Q_OBJECT
    std::unique_ptr<Library> lib;
    std::unique_ptr<BoxRecorder> boxes;

    // Opens the window as the librarian does and makes row current.
    void open(const Deleting& d, int row)
    {
        QVERIFY(activate(d.window));
        if (d.window == Form7) Form7->Button2->click();  // "Редактировать"
        moveTo(d.grid, row);
        QCOMPARE(d.grid->gridModel()->query()->RecNo(), row);
    }

private Q_SLOTS:
    void init()
    {
        lib = std::make_unique<Library>();
        boxes = std::make_unique<BoxRecorder>();
    }
    void cleanup()
    {
        boxes.reset();
        lib.reset();
    }

    // Each way of deleting, for a row on loan answered "Нет", answered "Да"
    // (then OK to "Delete record?"), and for a row with no open loan (its
    // loans returned): the boxes shown and whether the row went. The loans
    // themselves are never touched.
    void asksFirstWhereBooksAreOnLoan_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("onLoan");
        QTest::addColumn<QList<Msg::Button>>("answers");
        QTest::addColumn<bool>("deleted");
        const QList<std::pair<const char*, Way>> books = {{"Delete books, navigator", Way::BooksNavigator},
                                                          {"Delete books, Ctrl+Delete", Way::BooksKeys},
                                                          {"Edit books after Редактировать, Ctrl+Delete", Way::EditBooksKeys}};
        const QList<std::pair<const char*, Way>> readers = {{"Delete readers, navigator", Way::ReadersNavigator},
                                                            {"Delete readers, Ctrl+Delete", Way::ReadersKeys}};
        using B = Msg::Button;
        const auto add = [](const QList<std::pair<const char*, Way>>& ways, int held, int free) {
            for (const auto& [name, way] : ways) {
                QTest::addRow("%s: on loan, Нет", name) << way << held << true << QList<B>{B::No} << false;
                QTest::addRow("%s: on loan, Да", name) << way << held << true << QList<B>{B::Yes, B::Ok} << true;
                QTest::addRow("%s: on loan, Да, Cancel", name) << way << held << true << QList<B>{B::Yes, B::Cancel} << false;
                QTest::addRow("%s: nothing on loan", name) << way << free << false << QList<B>{B::Ok} << true;
            }
        };
        add(books, 0, 2);    // 501 on loan, 503 returned
        add(readers, 0, 1);  // card 7 holds books, card 8 none
    }
    void asksFirstWhereBooksAreOnLoan()
    {
        QFETCH(Way, way);
        QFETCH(int, row);
        QFETCH(bool, onLoan);
        QFETCH(QList<Msg::Button>, answers);
        QFETCH(bool, deleted);
        const Deleting d = deleting(way);
        open(d, row);
        const int before = lib->rows(d.table);
        boxes->answers = answers;
        d.press();
        const bool recordAsked = answers.last() != Msg::Button::No;
        QCOMPARE(boxes->shown.size(), int(onLoan) + int(recordAsked));
        if (onLoan) {
            const Msg::Box& asked = boxes->shown.first();
            QVERIFY(asked.text != Record);
            QCOMPARE(asked.buttons, (QList<Msg::Button>{Msg::Button::Yes, Msg::Button::No}));
            QCOMPARE(asked.defaultButton, std::optional<Msg::Button>(Msg::Button::No));
            QCOMPARE(asked.icon, Msg::Icon::Warning);
        }
        if (recordAsked) QCOMPARE(boxes->shown.last().text, Record);
        QCOMPARE(lib->rows(d.table), deleted ? before - 1 : before);
        QCOMPARE(d.grid->model()->rowCount(), deleted ? before - 1 : before);
        QCOMPARE(lib->rows("vidacha_knig31"), 4);
    }

    // The question names what is on loan: a reader's books by inventory
    // number, author and title with their count; a book's readers by name and
    // card number, a card number no card has said as such.
    void questionNamesWhatIsOnLoan()
    {
        boxes->answers = {Msg::Button::No, Msg::Button::No};
        open(deleting(Way::ReadersNavigator), 0);
        deleting(Way::ReadersNavigator).press();
        open(deleting(Way::BooksNavigator), 0);
        deleting(Way::BooksNavigator).press();
        QCOMPARE(boxes->texts(),
                 (QStringList{
                     QStringLiteral("У читателя Сидорова Анна Петровна (читательский билет № 7) на руках 2 книги:\n"
                                    "  • инв. № 501 — Беляев И. И. «Сопротивление материалов»\n"
                                    "  • инв. № 502 — Тимошенко И. И. «Детали машин»\n\n"
                                    "Удалить карточку читателя, у которого книги на руках?"),
                     QStringLiteral("Книга «Сопротивление материалов» (Беляев, инв. № 501) на руках у 2 читателей:\n"
                                    "  • Сидорова Анна Петровна (читательский билет № 7)\n"
                                    "  • читательский билет № 99 (карточки нет)\n\n"
                                    "Удалить книгу, которая на руках?")}));

        // One reader, with two open loans of the book: named once, in the sentence.
        lib->db.sql(QStringLiteral("update vidacha_knig31 set coctoianie='Сдана' where num=2"));
        lib->db.sql(QStringLiteral("insert into vidacha_knig31 values(4,501,7,'02.12.2007','2007-12-12','Долг')"));
        boxes->clear();
        deleting(Way::BooksNavigator).press();
        QCOMPARE(boxes->texts().value(0),
                 QStringLiteral("Книга «Сопротивление материалов» (Беляев, инв. № 501) на руках у читателя: "
                                "Сидорова Анна Петровна (читательский билет № 7).\n\nУдалить книгу, которая на руках?"));
    }

    // The row as it is stored is asked about, not a change typed into it
    // and not yet written: a card number typed over a card that holds
    // books still asks, one typed over a card that holds none does not.
    // A row added and not yet written goes without a question.
    void storedRowIsAskedAbout()
    {
        const Deleting d = deleting(Way::ReadersKeys);
        open(d, 0);
        typeIntoCell(d.grid, 0, QStringLiteral("num_chit_b"), QStringLiteral("55"));
        boxes->answers = {Msg::Button::No};
        d.press();
        QVERIFY(boxes->texts().value(0).contains(QStringLiteral("(читательский билет № 7) на руках 2 книги")));
        d.grid->gridModel()->query()->Cancel();

        boxes->clear();
        moveTo(d.grid, 1);
        typeIntoCell(d.grid, 1, QStringLiteral("num_chit_b"), QStringLiteral("7"));
        boxes->answers = {Msg::Button::Cancel};
        d.press();
        QCOMPARE(boxes->texts(), QStringList{Record});
        d.grid->gridModel()->query()->Cancel();

        boxes->clear();
        pressKey(d.grid, Qt::Key_Insert);
        QCOMPARE(d.grid->gridModel()->query()->State(), QueryState::Insert);
        typeIntoCell(d.grid, 2, QStringLiteral("num_chit_b"), QStringLiteral("7"));
        boxes->answers = {Msg::Button::Ok};
        d.press();
        QCOMPARE(boxes->texts(), QStringList{Record});
        QCOMPARE(lib->rows("formuliar_chitatelia2"), 2);
    }

    // Lists that delete nothing ask nothing: the Edit readers grid, and the
    // Edit books grid until "Редактировать".
    void readOnlyListsDeleteNothing()
    {
        QVERIFY(activate(Form8));
        moveTo(Form8->DBGrid1, 0);
        pressKey(Form8->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
        QVERIFY(activate(Form7));
        moveTo(Form7->DBGrid1, 0);
        pressKey(Form7->DBGrid1, Qt::Key_Delete, Qt::ControlModifier);
        QCOMPARE(boxes->texts(), QStringList());
        QCOMPARE(lib->rows("formuliar_chitatelia2"), 2);
        QCOMPARE(lib->rows("inventarnaia_kniga1"), 3);
    }
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    TestDeletion t;
    return QTest::qExec(&t, argc, argv);
}

#include "test_deletion.moc"
