#pragma once
// The Return books window: every issue row, filtered by state, and the state
// box that turns "Долг" into "Сдана" in place when a book comes back.
#include "controls/Form.h"

class DataSource;
class DBComboBox;
class DBGrid;
class DBNavigator;
class Query;
class RadioGroup;
class QPushButton;
class QWidget;

class TForm13 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm13(QWidget* parent = nullptr);

    DBGrid* DBGrid1;
    RadioGroup* RadioGroup1;
    DBComboBox* DBComboBox1;
    QWidget* Panel1;
    DBNavigator* DBNavigator2;
    QPushButton* Button1;

    Query* ADOQuery1;
    DataSource* DataSource1;

    void RadioGroup1Click();
    void Button1Click();

protected:
    void FormActivate() override;

private:
    void checkState();
};

extern TForm13* Form13;
