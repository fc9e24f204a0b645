#pragma once
// The Edit books window: the inventory book in a grid that the librarian
// unlocks to change cells in place.
#include "controls/Form.h"

class DataSource;
class PrefixSearch;
class DBGrid;
class Query;
class RadioGroup;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TForm7 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm7(QWidget* parent = nullptr);

    RadioGroup* RadioGroup1;
    QLabel* Label1;
    QLineEdit* Edit1;
    DBGrid* DBGrid1;
    QWidget* Panel1;
    QPushButton* Button3;
    QPushButton* Button2;
    QPushButton* Button1;

    Query* ADOQuery1;
    DataSource* DataSource1;

    void Edit1KeyUp();
    void RadioGroup1Click();
    void Button2Click();
    void Button3Click();
    void Button1Click();

protected:
    void FormActivate() override;

private:
    PrefixSearch* search_;
};

extern TForm7* Form7;
