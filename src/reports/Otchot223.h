#pragma once
// The window "Должники": every book on loan with its reader's card number,
// issue date, due date and the days it is late (late loans stand out); it
// sends its list to a spreadsheet and prints reminders to late readers.
#include "controls/Form.h"

class DataSource;
class DBGrid;
class Query;
class QPushButton;
class QWidget;

class TForm23 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm23(QWidget* parent = nullptr);

    DBGrid* DBGrid1;
    QWidget* Panel1;
    QPushButton* Button3;
    QPushButton* Button2;  // "Напоминания"
    QPushButton* Button1;

    Query* ADOQuery1;
    DataSource* DataSource1;

    void Button3Click();
    void Button2Click();
    void Button1Click();

protected:
    void FormActivate() override;
};

extern TForm23* Form23;
