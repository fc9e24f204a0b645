#pragma once
// The window "Удаление": the three reference lists of the Reference lists
// window, each with its delete button.
#include "controls/Form.h"

class DataSource;
class DBGrid;
class DBNavigator;
class QPushButton;
class QWidget;

class TForm17 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm17(QWidget* parent = nullptr);

    // Bound to the Reference lists window's queries once every window exists.
    DataSource* DataSource1;  // departments
    DataSource* DataSource2;  // cities
    DataSource* DataSource3;  // passport offices

    DBGrid* DBGrid1;
    DBNavigator* DBNavigator1;
    DBGrid* DBGrid2;
    DBNavigator* DBNavigator2;
    DBGrid* DBGrid3;
    DBNavigator* DBNavigator3;
    QWidget* Panel1;
    QPushButton* Button1;

    void Button1Click();
    void bindToOtherForms() override;
};

extern TForm17* Form17;
