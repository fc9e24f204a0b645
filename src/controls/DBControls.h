#pragma once
// Data-aware controls that show one field of a data source's current row, and
// the navigator.
#include "Choosers.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QToolButton>
#include <QWidget>

class DataSource;
class Query;

// Follows the current row of a data source's query, whatever query it holds.
class FieldLink : public QObject {
    Q_OBJECT
public:
    FieldLink(QObject* parent, std::function<void()> refresh);
    void bind(DataSource* ds, const QString& field);
    Query* query() const;
    int fieldIndex() const;  // -1 when the query lacks the field or has no row
    QVariant value() const;
    const QString& field() const { return field_; }

private:
    void attach();
    DataSource* source_ = nullptr;
    QString field_;
    std::function<void()> refresh_;
    QList<QMetaObject::Connection> links_;
};

// One-line data-aware field, read-only unless its window makes it editable.
// Every keystroke of an editable field is a pending change of the row that is
// current at that moment; when the row moves the change is posted to that row
// and the field shows the new one.
class DBEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DBEdit(QWidget* parent = nullptr);
    void bind(DataSource* ds, const QString& field) { link_->bind(ds, field); }

private:
    void refresh();
    void store(const QString& typed);
    FieldLink* link_;
    bool storing_ = false;
};

// Data-aware label: the field's display text, blank without a row.
class DBText : public QLabel {
    Q_OBJECT
public:
    explicit DBText(QWidget* parent = nullptr);
    void bind(DataSource* ds, const QString& field) { link_->bind(ds, field); }

private:
    FieldLink* link_;
};

// Data-aware drop-down: shows the field; choosing an item or typing into a
// box that takes typed text changes the current row at once (pending until
// posted).
class DBComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit DBComboBox(QWidget* parent = nullptr);
    void bind(DataSource* ds, const QString& field) { link_->bind(ds, field); }
    // Lets the box take typed text as the field's value. What is typed is
    // kept exactly: the items that begin with it, letter case included, are
    // offered in a list under the box (none for an item typed whole), and
    // only an item chosen there or from the drop-down replaces it. Enter adds
    // nothing to the list.
    void setTyping(bool on);

private:
    void refresh();
    void store(const QString& text);
    FieldLink* link_;
    bool refreshing_ = false;
};

// Deletes the query's current row after the toolkit's question "Delete record?";
// a book on loan or a reader holding books is asked about first
// (mayDeleteWhatIsOnLoan).
void deleteWithConfirmation(Query& q);

// Navigator over a data source with a chosen set of buttons.
class DBNavigator : public QWidget {
    Q_OBJECT
public:
    enum Btn { First, Prior, Next, Last, Insert, Delete, Edit, Post, Cancel, Refresh };
    DBNavigator(const QList<Btn>& buttons, QWidget* parent = nullptr);
    void setDataSource(DataSource* ds) { link_->bind(ds, {}); }
    QToolButton* button(Btn b) const;  // nullptr when not shown

private:
    void press(Btn b);
    void updateStates();
    FieldLink* link_;
    QList<QPair<Btn, QToolButton*>> buttons_;
};
