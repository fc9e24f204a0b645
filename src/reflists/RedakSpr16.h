#pragma once
// The window "Редактирование справочников": the three reference lists of the
// Reference lists window, changed in place. A changed row is written by the
// post button or when its list's current row moves.
#include "controls/Form.h"

class DataSource;
class DBGrid;
class DBNavigator;
class QPushButton;
class QWidget;

class TForm16 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm16(QWidget* parent = nullptr);

    // Bound to the Reference lists window's queries once every window exists.
    DataSource* DataSource1;  // departments
    DataSource* DataSource2;  // cities
    DataSource* DataSource3;  // passport offices

    DBGrid* DBGrid1;
    DBNavigator* DBNavigator2;
    DBGrid* DBGrid2;
    DBNavigator* DBNavigator3;
    DBGrid* DBGrid3;
    DBNavigator* DBNavigator4;
    QWidget* Panel1;
    QPushButton* Button1;

    void Button1Click();
    void bindToOtherForms() override;
};

extern TForm16* Form16;
