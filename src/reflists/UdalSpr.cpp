#include "UdalSpr.h"

TForm17* Form17 = nullptr;

TForm17::TForm17(QWidget* parent) : TFormBase(QStringLiteral("Удаление"), 639, 567, parent)
{
    setObjectName(QStringLiteral("Form17"));
}
