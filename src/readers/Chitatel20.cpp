#include "Chitatel20.h"

TForm20* Form20 = nullptr;

TForm20::TForm20(QWidget* parent) : TFormBase(QStringLiteral("Читатели"), 1342, 865, parent)
{
    setObjectName(QStringLiteral("Form20"));
}
