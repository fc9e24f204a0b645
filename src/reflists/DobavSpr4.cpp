#include "DobavSpr4.h"

TForm4* Form4 = nullptr;

TForm4::TForm4(QWidget* parent) : TFormBase(QStringLiteral("Добавление"), 452, 252, parent)
{
    setObjectName(QStringLiteral("Form4"));
}
