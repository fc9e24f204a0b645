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
#include <QTest>
#include <QWidget>
#include <memory>
#include <sqlite3.h>

bool onServer() { return qgetenv("FOLIARII_TEST_ENGINE") == "server"; }

QString testServerUri()
{
    if (!onServer()) return {};
    QFile f(QString::fromLocal8Bit(qgetenv("FOLIARII_TEST_SERVER")));
    if (!f.open(QIODevice::ReadOnly)) qFatal("FOLIARII_TEST_SERVER does not name the file of the test server's URI");
    // Trimmed because a line end at the end of the file would otherwise become part of the URI.
    return QString::fromUtf8(f.readAll()).trimmed();
}

TempDatabase::TempDatabase()
{
    if (onServer()) {
        // The schema is emptied before TDM connects, so TDM starts from nothing, as it does in a
        // new temporary folder.
        ServerLink(testServerUri()).run(QStringLiteral("drop schema if exists public cascade; create schema public"));
        dm_ = std::make_unique<TDM>(ServerAddress{testServerUri()});
    } else {
        dm_ = std::make_unique<TDM>(dir_.path());
    }
    DM = dm_.get();
}

TempDatabase::~TempDatabase()
{
    // DM is cleared only while it still points here, since a later database may have taken its
    // place. This body runs before the members go, and dm_ is destroyed before dir_, so the files
    // are closed before their folder is removed.
    if (DM == dm_.get()) DM = nullptr;
}

namespace {

// A value bound as the engine stores it: a null (a null text too), an
// integer, a real, bytes, or text.
void bindValue(sqlite3_stmt* st, int at, const QVariant& v)
{
    // In Qt 6 a QVariant holding a null QString is not itself null, hence the second test. An
    // empty but non-null text is bound as text, not as null.
    if (v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isNull())) {
        sqlite3_bind_null(st, at);
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Bool: sqlite3_bind_int64(st, at, v.toLongLong()); break;
    case QMetaType::Double: sqlite3_bind_double(st, at, v.toDouble()); break;
    case QMetaType::QByteArray: {
        const QByteArray bytes = v.toByteArray();
        // SQLITE_TRANSIENT makes the engine take its own copy; bytes is gone at the end of this
        // case, before the statement is stepped.
        sqlite3_bind_blob(st, at, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        break;
    }
    default: {
        const QByteArray text = v.toString().toUtf8();
        sqlite3_bind_text(st, at, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    }
}

QVariant firstColumn(sqlite3_stmt* st)
{
    switch (sqlite3_column_type(st, 0)) {
    case SQLITE_INTEGER: return QVariant(qlonglong(sqlite3_column_int64(st, 0)));
    case SQLITE_FLOAT: return QVariant(sqlite3_column_double(st, 0));
    case SQLITE_NULL: return QVariant();
    case SQLITE_BLOB:
        // The length is passed explicitly, so zero bytes inside the blob do not cut it short.
        return QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, 0)), sqlite3_column_bytes(st, 0)));
    default:
        return QVariant(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)),
                                          sqlite3_column_bytes(st, 0)));
    }
}

} // namespace

QList<QVariant> TempDatabase::sql(const QString& statement, const QVariantList& binds) const
{
    if (onServer()) {
        // Opened at the first call and kept for later ones; side_ is mutable because sql() is
        // const.
        if (!side_) side_ = std::make_unique<Connection>(ServerAddress{testServerUri()});
        Statement st(side_.get(), statement);
        for (int i = 0; i < binds.size(); ++i) st.bind(i, binds[i]);
        QList<QVariant> out;
        while (st.step()) out << st.value(0);
        return out;
    }
    // The engine's C API alone, as another program uses the file: none of
    // the program's settings or functions, a lock waited for 15 seconds.
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(dir_.filePath(QLatin1String(Connection::FileName)).toUtf8().constData(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // Takes ownership before opened is checked, because SQLite usually hands back a handle even
    // when opening fails, and that handle holds the message and must be closed.
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close_v2);
    const auto failed = [&] { return AppError(QString::fromUtf8(sqlite3_errmsg(raw))); };
    if (opened != SQLITE_OK) throw failed();
    sqlite3_busy_timeout(raw, 15000);
    const QByteArray sql = statement.toUtf8();
    sqlite3_stmt* prepared = nullptr;
    if (sqlite3_prepare_v2(raw, sql.constData(), int(sql.size()), &prepared, nullptr) != SQLITE_OK) throw failed();
    // Declared after db, so the statement is finalized before the connection closes.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> st(prepared, sqlite3_finalize);
    // SQLite counts parameters from 1, so binds[0] goes to parameter 1.
    for (int i = 0; i < binds.size(); ++i) bindValue(prepared, i + 1, binds[i]);
    QList<QVariant> out;
    int rc;
    while ((rc = sqlite3_step(prepared)) == SQLITE_ROW) out << firstColumn(prepared);
    // The loop ends at any code other than a row. Anything but SQLITE_DONE is a failure, and the
    // rows read so far are dropped with the exception.
    if (rc != SQLITE_DONE) throw failed();
    return out;
}

BoxRecorder::BoxRecorder()
{
    // The responder holds this, so the recorder must outlive every box shown through it; the
    // destructor removes it. A box without buttons is answered Ok once the queue is empty.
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
    // The hook returns the function's result as the modal result, or 0 when no function was given.
    TFormBase::setModalHook([this, whileShown](TFormBase* f) {
        shown << f;
        return whileShown ? whileShown(f) : 0;
    });
}

ModalRecorder::~ModalRecorder() { TFormBase::setModalHook({}); }

void typeText(QWidget* w, const QString& text)
{
    for (const QChar c : text) {
        // Latin letters get their key code, so 'a' gives 65, which is Qt::Key_A. Other characters,
        // digits and Cyrillic included, go with key 0 and are carried by the event's text alone.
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
    // The font is set before the windows are built. The member db is already constructed here, so
    // DM exists when CreateForms runs, and it is destroyed after the destructor has taken the
    // windows down.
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
    // A scroll area gets its mouse events on its viewport, so the event must go there.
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
    // The grid has the focus and the cell is current before edit() is called; the opened editor is
    // then found as the widget that holds the focus.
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
    // Looked up once, as the index is the same for all rows.
    const int f = q->FieldIndex(field);
    for (int r = 0; r < q->RecordCount(); ++r) out << q->Value(r, f);
    return out;
}

QString messageOf(const std::function<void()>& f)
{
    try {
        // Exceptions other than AppError pass through to the caller.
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
        // Counts all boxes recorded so far, so the caller must clear the recorder between steps.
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

void sqliteTool(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    char* err = nullptr;
    // Runs the statements in order and stops at the first that fails; the ones before it stay done
    // unless the text opened a transaction.
    const int rc = sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &err);
    // Copied before err is freed.
    const QString message = QString::fromUtf8(err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw AppError(message);
}

QByteArray fileContents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QVariantList holdRows(const TempDatabase& db)
{
    // Joining with null gives null, so coalesce keeps the row readable: state X, card 12 and no
    // copy give "X|12|". The cast lets the copy number share a type with the empty text.
    return db.sql(QStringLiteral("select sostoianie || '|' || num_chit_b || '|' || coalesce(cast(inv_num as text), '') "
                                 "from broni order by num"));
}

std::unique_ptr<TDM> anotherDesk(const QString& folder)
{
    // On the server the folder plays no part.
    return onServer() ? std::make_unique<TDM>(ServerAddress{testServerUri()}) : std::make_unique<TDM>(folder);
}
