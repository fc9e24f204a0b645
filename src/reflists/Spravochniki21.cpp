#include "Spravochniki21.h"
#include "controls/DBGrid.h"

TForm21* Form21 = nullptr;

TForm21::TForm21(QWidget* parent) : TFormBase(QStringLiteral("Справочники"), 1168, 648, parent)
{
    setObjectName(QStringLiteral("Form21"));
    DBGrid1 = named(new DBGrid(this), "DBGrid1", {8, 40, 377, 483});
    DBGrid2 = named(new DBGrid(this), "DBGrid2", {392, 40, 377, 483});
    DBGrid3 = named(new DBGrid(this), "DBGrid3", {780, 40, 377, 483});
}
