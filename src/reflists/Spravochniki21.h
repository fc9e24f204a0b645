#pragma once
// The window "Справочники": to be built.
#include "controls/Form.h"

class DBGrid;

class TForm21 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm21(QWidget* parent = nullptr);

    // Departments, cities, passport offices: whoever shows the window
    // decides which of them are visible.
    DBGrid* DBGrid1;
    DBGrid* DBGrid2;
    DBGrid* DBGrid3;
};

extern TForm21* Form21;
