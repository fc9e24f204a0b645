#pragma once
// Connects data-aware controls to a query: they show its current row.
#include <QObject>

class Query;

class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(Query* dataSet = nullptr, QObject* parent = nullptr)
        : QObject(parent), dataSet_(dataSet) {}
    Query* DataSet() const { return dataSet_; }
    void setDataSet(Query* q)
    {
        if (q == dataSet_) return;
        dataSet_ = q;
        Q_EMIT dataSetChanged();
    }
Q_SIGNALS:
    void dataSetChanged();

private:
    Query* dataSet_;
};
