#pragma once
// Shared test fixtures: a real database in a temporary folder as the program's
// data module, message boxes answered without blocking, modal windows run
// without a loop, and typing into controls.
#include "controls/Messages.h"
#include "data/UDM.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <functional>
#include <memory>

class DBGrid;
class Query;
class QLineEdit;
class QWidget;
class TFormBase;

// The tests run on the PostgreSQL server named by the file in
// FOLIARII_TEST_SERVER when FOLIARII_TEST_ENGINE is "server", else on files.
bool onServer();
// The server's connection URI (empty when the tests run on files).
QString testServerUri();

// A fresh database with the six empty tables, installed as DM: a file in a
// temporary folder, or the test server's database emptied.
class TempDatabase {
public:
    TempDatabase();
    ~TempDatabase();
    QString folder() const { return dir_.path(); }  // of the file
    // Runs a statement on a second connection of its own (as another program
    // would) and returns the first column of every row.
    QList<QVariant> sql(const QString& statement, const QVariantList& binds = {}) const;

private:
    QTemporaryDir dir_;
    std::unique_ptr<TDM> dm_;
    mutable std::unique_ptr<Connection> side_;  // on the server: the other program
};

// The program as it starts: a fresh database, the program's font and every
// window created by the real start-up (CreateForms), so that windows which
// bind to each other are tested as they run. Destroyed with the windows.
class StartedForms {
public:
    StartedForms();
    ~StartedForms();
    TempDatabase db;
};

// Records every message box and answers it: from the queued answers, else
// with its first button.
class BoxRecorder {
public:
    BoxRecorder();
    ~BoxRecorder();
    QList<Msg::Box> shown;
    QList<Msg::Button> answers;
    QStringList texts() const;
    void clear() { shown.clear(); }
};

// Replaces the modal loop of windows: the function runs while the window is
// shown and activated, then the window is hidden. Records the windows shown.
class ModalRecorder {
public:
    explicit ModalRecorder(std::function<int(TFormBase*)> whileShown = {});
    ~ModalRecorder();
    QList<TFormBase*> shown;
};

// Types text into a box of an Enter chain and presses Enter. Without a
// message the text stays and no box shows; with one, the plain box says it and
// the box is emptied. Either way the focus is then on focusAfter.
void checkEnterStep(const BoxRecorder& boxes, QLineEdit* box, const QString& typed, const QString& message,
                    const QString& focusAfter);

// The message of the AppError that f raises; empty when it raises none.
QString messageOf(const std::function<void()>& f);

// The same library opened once more, as another desk opens it: the test
// server's database, or the file in folder.
std::unique_ptr<TDM> anotherDesk(const QString& folder);

// Every hold of the database as "state|card|copy" (no copy: empty), by number.
QVariantList holdRows(const TempDatabase& db);

// Types text into a widget one character at a time, Cyrillic included, with
// key press and release events as a keyboard gives them.
void typeText(QWidget* w, const QString& text);
// Presses and releases one key.
void pressKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier);

// Shows a window as ShowModal does before its loop and waits until it has
// the keyboard focus; false when it never gets it.
bool activate(TFormBase* f);

// The mouse moves over w at (2, 2), with no button held (a grid's viewport
// for a grid).
void mouseOver(QWidget* w);

// A grid's column titles in order, hidden columns included.
QStringList gridTitles(const DBGrid* g);
// The grid column that shows field, or -1.
int gridColumn(const DBGrid* g, const QString& field);
// Makes row the grid's current row.
void moveTo(DBGrid* g, int row);
// Types into a grid cell as a user does: the cell's editor opens, the text
// replaces its content and Enter commits it. Fails the running test when the
// cell opens no editor.
void typeIntoCell(DBGrid* g, int row, const QString& field, const QString& text);

// The values of a field in every row of a query's snapshot.
QVariantList fieldValues(const Query* q, const QString& field);

// Runs statements on a database file with the engine alone, as another tool
// would; AppError with the engine's words when one fails.
void sqliteTool(const QString& path, const QString& sql);
// The bytes of a file; empty when it cannot be read.
QByteArray fileContents(const QString& path);
