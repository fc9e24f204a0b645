#pragma once
// The Reference lists window: departments, cities and passport offices side
// by side, each with its search box, and the buttons to their editors. Its
// three list queries are shared: the editors and the Add reader window work
// on them, so a list's current row, search and pending change are the same
// wherever it is shown.
#include "controls/Form.h"

class DataSource;
class DBGrid;
class PrefixSearch;
class Query;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

class TForm21 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm21(QWidget* parent = nullptr);

    Query* ADOQuery1;  // departments: razd
    Query* ADOQuery2;  // cities: Goroda4
    Query* ADOQuery3;  // passport offices: kem_vidan
    DataSource* DataSource1;
    DataSource* DataSource2;
    DataSource* DataSource3;

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    // Departments, cities, passport offices: whoever shows the window
    // decides which of them are visible.
    DBGrid* DBGrid1;
    DBGrid* DBGrid2;
    DBGrid* DBGrid3;
    QLabel* Label4;
    QLineEdit* Edit1;  // departments
    QLabel* Label5;
    QLineEdit* Edit2;  // passport offices
    QLabel* Label6;
    QLineEdit* Edit3;  // cities

    QWidget* Panel1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button1;

    void Edit1KeyUp();
    void Edit2KeyUp();
    void Edit3KeyUp();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button1Click();

protected:
    void FormActivate() override;

private:
    PrefixSearch* departments_;
    PrefixSearch* offices_;
    PrefixSearch* cities_;
};

extern TForm21* Form21;
