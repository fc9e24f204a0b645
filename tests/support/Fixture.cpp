#include "Fixture.h"
#include "controls/Form.h"
#include "data/AppError.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QWidget>
#include <atomic>

TempDatabase::TempDatabase()
{
    dm_ = std::make_unique<TDM>(dir_.path());
    DM = dm_.get();
}

TempDatabase::~TempDatabase()
{
    if (DM == dm_.get()) DM = nullptr;
}

QList<QVariant> TempDatabase::sql(const QString& statement, const QVariantList& binds) const
{
    static std::atomic<int> n{0};
    const QString name = QStringLiteral("test-side-%1").arg(++n);
    QList<QVariant> out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(dir_.filePath(QLatin1String(Connection::FileName)));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
        if (!db.open()) throw AppError(db.lastError().text());
        QSqlQuery q(db);
        q.prepare(statement);
        for (int i = 0; i < binds.size(); ++i) q.bindValue(i, binds[i]);
        if (!q.exec()) throw AppError(q.lastError().text());
        while (q.next()) out << q.value(0);
    }
    QSqlDatabase::removeDatabase(name);
    return out;
}

BoxRecorder::BoxRecorder()
{
    Msg::setResponder([this](const Msg::Box& box) {
        shown << box;
        if (!answers.isEmpty()) return answers.takeFirst();
        return box.buttons.isEmpty() ? Msg::Button::Ok : box.buttons.first();
    });
}

BoxRecorder::~BoxRecorder() { Msg::setResponder({}); }

QStringList BoxRecorder::texts() const
{
    QStringList t;
    for (const Msg::Box& b : shown) t << b.text;
    return t;
}

ModalRecorder::ModalRecorder(std::function<int(TFormBase*)> whileShown)
{
    TFormBase::setModalHook([this, whileShown](TFormBase* f) {
        shown << f;
        return whileShown ? whileShown(f) : 0;
    });
}

ModalRecorder::~ModalRecorder() { TFormBase::setModalHook({}); }

void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        const int key = c.isLetter() && c.unicode() < 128 ? c.toUpper().unicode() : 0;
        QTest::sendKeyEvent(QTest::KeyAction::Press, w, Qt::Key(key), QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::KeyAction::Release, w, Qt::Key(key), QString(c), Qt::NoModifier);
    }
}

void pressKey(QWidget* w, int key, Qt::KeyboardModifiers mods)
{
    QTest::sendKeyEvent(QTest::KeyAction::Press, w, Qt::Key(key), QString(), mods);
    QTest::sendKeyEvent(QTest::KeyAction::Release, w, Qt::Key(key), QString(), mods);
}
