#include "Fixture.h"
#include "app/Forms.h"
#include "app/Startup.h"
#include "controls/DBGrid.h"
#include "controls/Form.h"
#include "data/AppError.h"
#include "data/Query.h"
#include "data/Server.h"
#include "data/Statement.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>
#include <QWidget>
#include <atomic>

bool onServer() { return qgetenv("FOLIARII_TEST_ENGINE") == "server"; }

QString testServerUri()
{
    if (!onServer()) return {};
    QFile f(QString::fromLocal8Bit(qgetenv("FOLIARII_TEST_SERVER")));
    if (!f.open(QIODevice::ReadOnly)) qFatal("FOLIARII_TEST_SERVER does not name the file of the test server's URI");
    return QString::fromUtf8(f.readAll()).trimmed();
}

TempDatabase::TempDatabase()
{
    if (onServer()) {
        ServerLink(testServerUri()).run(QStringLiteral("drop schema if exists public cascade; create schema public"));
        dm_ = std::make_unique<TDM>(ServerAddress{testServerUri()});
    } else {
        dm_ = std::make_unique<TDM>(dir_.path());
    }
    DM = dm_.get();
}

TempDatabase::~TempDatabase()
{
    if (DM == dm_.get()) DM = nullptr;
}

QList<QVariant> TempDatabase::sql(const QString& statement, const QVariantList& binds) const
{
    if (onServer()) {
        if (!side_) side_ = std::make_unique<Connection>(ServerAddress{testServerUri()});
        Statement st(side_.get(), statement);
        for (int i = 0; i < binds.size(); ++i) st.bind(i, binds[i]);
        QList<QVariant> out;
        while (st.step()) out << st.value(0);
        return out;
    }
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

StartedForms::StartedForms()
{
    useProgramFont();
    CreateForms();
}

StartedForms::~StartedForms()
{
    for (QWidget* w : AllForms()) w->hide();
    DestroyForms();
}

bool activate(TFormBase* f)
{
    f->Activate();
    return QTest::qWaitForWindowActive(f);
}

void mouseOver(QWidget* w)
{
    if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) w = area->viewport();
    QMouseEvent e(QEvent::MouseMove, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

QStringList gridTitles(const DBGrid* g)
{
    QStringList t;
    for (int c = 0; c < g->model()->columnCount(); ++c)
        t << g->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    return t;
}

int gridColumn(const DBGrid* g, const QString& field)
{
    const auto& cols = g->gridModel()->columns();
    for (int c = 0; c < cols.size(); ++c)
        if (cols[c].field == field) return c;
    return -1;
}

void moveTo(DBGrid* g, int row) { g->setCurrentIndex(g->model()->index(row, 1)); }

void typeIntoCell(DBGrid* g, int row, const QString& field, const QString& text)
{
    const QModelIndex ix = g->model()->index(row, gridColumn(g, field));
    g->setFocus();
    g->setCurrentIndex(ix);
    g->edit(ix);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY2(editor, "the cell opens no editor");
    editor->selectAll();
    typeText(editor, text);
    pressKey(editor, Qt::Key_Return);
    QCoreApplication::processEvents();  // the delegate commits on the next turn of the loop
}

QVariantList fieldValues(const Query* q, const QString& field)
{
    QVariantList out;
    const int f = q->FieldIndex(field);
    for (int r = 0; r < q->RecordCount(); ++r) out << q->Value(r, f);
    return out;
}

QString messageOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const AppError& e) {
        return e.message();
    }
    return {};
}

void checkEnterStep(const BoxRecorder& boxes, QLineEdit* box, const QString& typed, const QString& message,
                    const QString& focusAfter)
{
    box->setFocus();
    typeText(box, typed);
    pressKey(box, Qt::Key_Return);
    if (message.isEmpty()) {
        QCOMPARE(boxes.shown.size(), 0);
        QCOMPARE(box->text(), typed);
    } else {
        QCOMPARE(boxes.texts(), QStringList{message});
        QCOMPARE(boxes.shown[0].icon, Msg::Icon::None);
        QCOMPARE(boxes.shown[0].caption, QStringLiteral("Фолиарий"));
        QCOMPARE(box->text(), QString());
    }
    QCOMPARE(QApplication::focusWidget()->objectName(), focusAfter);
}
