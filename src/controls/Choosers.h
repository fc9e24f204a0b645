#pragma once
// The radio group and the date picker the windows are built from.
#include <QDateEdit>
#include <QGroupBox>
#include <QStringList>

class QButtonGroup;

// A group of radio items in columns. No item is chosen at first (-1); choosing
// one by code counts as a click only when it changes the choice.
class RadioGroup : public QGroupBox {
    Q_OBJECT
public:
    RadioGroup(const QString& caption, const QStringList& items, int columns, QWidget* parent = nullptr);
    int ItemIndex() const;
    void setItemIndex(int i);

Q_SIGNALS:
    void Click();

private:
    QButtonGroup* group_;
};

// Date picker showing a date only, in the locale's short format, with a calendar.
class DateTimePicker : public QDateEdit {
    Q_OBJECT
public:
    explicit DateTimePicker(QWidget* parent = nullptr);
};
