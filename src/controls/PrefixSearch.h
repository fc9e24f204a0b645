#pragma once
// A search box bound to the query it narrows: on each key released in the box
// the window's handler runs the binding, which replaces the query's statement
// by the prefix search over the chosen column and opens it.
#include <QObject>
#include <QString>
#include <QStringList>

class Query;
class QLineEdit;
class RadioGroup;

class PrefixSearch : public QObject {
    Q_OBJECT
public:
    // columns: the column searched by each item of criteria, in item order,
    // or the one column when there is no criteria group. An item whose
    // column is empty, or lies beyond the list, is not a prefix search.
    // The binding lives as long as the box.
    PrefixSearch(QLineEdit* box, RadioGroup* criteria, const QStringList& columns, Query* query,
                 const QString& table);

    // Searches by the box's text in the chosen item's column. Returns false,
    // and changes nothing, when no item is chosen or the chosen one is not a
    // prefix search.
    bool run();

private:
    QLineEdit* box_;
    RadioGroup* criteria_;
    QStringList columns_;
    Query* query_;
    QString table_;
};
