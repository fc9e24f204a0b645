// The readers' PINs for the catalogue: issued for a card and kept only as a
// slow hash, a sign-in's answers and the lock after five wrong PINs, and the
// button of View readers that shows a PIN once and prints it on the card.
#include "Fixture.h"
#include "data/AppError.h"
#include "data/Connection.h"
#include "data/Pins.h"
#include "data/Query.h"
#include "labels/Etiketki28.h"
#include "readers/ProsmCh6.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

namespace {

const QDateTime Noon(QDate(2026, 12, 18), QTime(12, 0));

Connection* conn() { return DM->ADOConnection1; }

struct Cards : StartedForms {
    Cards()
    {
        for (const auto& [num, ticket, surname] : {std::tuple{0, 100, "Иванов"}, {1, 101, "Петрова"}})
            db.sql(QStringLiteral("insert into formuliar_chitatelia2 values(?,?,?,'Анна','Ивановна','ОТК','Ижевск',"
                                  "'Ленина',5,12,9401,765432,'ОВД Ленинского района')"),
                   {num, ticket, QString::fromUtf8(surname)});
    }
    QVariantList stored(const QString& column) const
    {
        return db.sql(QStringLiteral("select %1 from pin_chitatelia order by num_chit_b").arg(column));
    }
};

} // namespace

class PinsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Six digits, shown once: the library keeps an Argon2id hash with its own
    // salt, never the PIN; a new one replaces the old and forgets failures.
    void issuedAndKeptAsAHash()
    {
        Cards c;
        QVERIFY(!Pins::has(conn(), 100));
        const QString first = Pins::issue(conn(), 100, Noon);
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{6}$")).match(first).hasMatch(), qPrintable(first));
        QVERIFY(Pins::has(conn(), 100));
        const QString hash = c.stored("khesh").value(0).toString();
        QVERIFY2(hash.startsWith(QStringLiteral("$argon2id$")) && !hash.contains(first), qPrintable(hash));
        QCOMPARE(c.stored("vydan"), QVariantList{"2026-12-18 12:00:00"});

        QCOMPARE(Pins::signIn(conn(), 100, QStringLiteral("000000") == first ? "111111" : "000000", Noon).result,
                 Pins::SignIn::Wrong);
        QCOMPARE(c.stored("oshibki"), QVariantList{1});
        const QString second = Pins::issue(conn(), 100, Noon.addSecs(60));
        QCOMPARE(c.stored("oshibki"), QVariantList{0});
        QCOMPARE(c.db.sql("select count(*) from pin_chitatelia"), QVariantList{1});
        QVERIFY(c.stored("khesh").value(0).toString() != hash);  // a salt of its own each time
        if (second != first) QCOMPARE(Pins::signIn(conn(), 100, first, Noon).result, Pins::SignIn::Wrong);
        QCOMPARE(Pins::signIn(conn(), 100, second, Noon).result, Pins::SignIn::Ok);
        QCOMPARE(messageOf([] { Pins::issue(conn(), 555, Noon); }),
                 QStringLiteral("Читателя с билетом № 555 нет: PIN выдаётся только читателю с карточкой"));
    }

    // Five wrong PINs in a row lock the card for fifteen minutes (even the
    // right PIN is refused then); a right one before that clears the count;
    // a card without a PIN is only ever wrong.
    void fiveWrongLockTheCard()
    {
        Cards c;
        const QString pin = Pins::issue(conn(), 100, Noon);
        const QString wrong = pin == "123456" ? "654321" : "123456";
        const auto at = [](int minutes) { return Noon.addSecs(60 * minutes); };
        for (int i = 0; i < 4; ++i) QCOMPARE(Pins::signIn(conn(), 100, wrong, at(0)).result, Pins::SignIn::Wrong);
        QCOMPARE(Pins::signIn(conn(), 100, " " + pin + " ", at(1)).result, Pins::SignIn::Ok);
        for (int i = 0; i < 4; ++i) QCOMPARE(Pins::signIn(conn(), 100, wrong, at(2)).result, Pins::SignIn::Wrong);
        const Pins::Answer fifth = Pins::signIn(conn(), 100, wrong, at(2));
        QCOMPARE(fifth.result, Pins::SignIn::Wrong);
        QCOMPARE(fifth.lockedUntil, at(17));
        const Pins::Answer locked = Pins::signIn(conn(), 100, pin, at(16));
        QCOMPARE(locked.result, Pins::SignIn::Locked);
        QCOMPARE(locked.lockedUntil, at(17));
        QCOMPARE(Pins::signIn(conn(), 100, pin, at(17)).result, Pins::SignIn::Ok);
        // The other card, without a PIN, and a card that does not exist.
        for (const qlonglong ticket : {101, 999})
            for (const QString& typed : {pin, QString(), QStringLiteral("abc")})
                QCOMPARE(Pins::signIn(conn(), ticket, typed, at(20)).result, Pins::SignIn::Wrong);
        QCOMPARE(c.stored("num_chit_b"), QVariantList{100});
    }

    // "PIN для каталога" in View readers: the PIN in a box once, a card that
    // has one asked about first ("Нет" keeps it), and the card printed with
    // the PIN in place of the department when the librarian says so.
    void buttonOfViewReaders()
    {
        Cards c;
        BoxRecorder boxes;
        QStringList cards;
        ModalRecorder modal([&](TFormBase* f) {
            if (f != Form28) return 0;
            for (const Labels::Label& l : Form28->labels()) cards << l.number + '|' + l.first + '|' + l.second;
            cards << Form28->Label1->text().section('\n', 0, 0);
            if (const QString folder = qEnvironmentVariable("FOLIARII_WINDOW_PICTURES"); !folder.isEmpty())
                Form28->grab().save(QDir(folder).filePath("Form28-pin.png"));
            return 0;
        });
        QVERIFY(activate(Form6));
        QCOMPARE(Form6->Button4->text(), QStringLiteral("PIN для каталога"));
        if (const QString folder = qEnvironmentVariable("FOLIARII_WINDOW_PICTURES"); !folder.isEmpty())
            Form6->grab().save(QDir(folder).filePath("Form6-pin.png"));
        Form6->ADOQuery1->MoveTo(1);
        boxes.answers = {Msg::Button::Yes};
        Form6->Button4->click();
        QCOMPARE(boxes.shown.size(), 1);
        const QString said = boxes.texts().first();
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^PIN для каталога: (\\d{6})\rЧитатель: "
                                                                            "Петрова Анна Ивановна, билет № 101, "
                                                                            "отдел «ОТК»\\.\r\rPIN показан один раз"))
                                              .match(said);
        QVERIFY2(m.hasMatch(), qPrintable(said));
        QCOMPARE(boxes.shown.first().defaultButton, std::optional(Msg::Button::No));
        QCOMPARE(cards, (QStringList{"101|Петрова Анна Ивановна|PIN для каталога: " + m.captured(1),
                                     "Карточка читателя с PIN для каталога: Петрова Анна Ивановна."}));
        QCOMPARE(Pins::signIn(conn(), 101, m.captured(1), Noon).result, Pins::SignIn::Ok);

        // Asked again for the same card: "Нет" keeps the PIN it has.
        boxes.clear();
        boxes.answers = {Msg::Button::No};
        Form6->Button4->click();
        QCOMPARE(boxes.texts(), QStringList{"У читателя Петрова Анна Ивановна, билет № 101, отдел «ОТК» уже есть PIN "
                                            "для каталога. Выдать новый? Прежний перестанет действовать."});
        QCOMPARE(Pins::signIn(conn(), 101, m.captured(1), Noon).result, Pins::SignIn::Ok);
        QCOMPARE(modal.shown.size(), 1);
        Form6->hide();
    }
};

QTEST_MAIN(PinsTest)
#include "test_pins.moc"
