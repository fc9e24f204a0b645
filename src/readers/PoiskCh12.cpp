#include "PoiskCh12.h"

TForm12* Form12 = nullptr;

TForm12::TForm12(QWidget* parent) : TFormBase(QStringLiteral("Поиск читателей"), 901, 381, parent)
{
    setObjectName(QStringLiteral("Form12"));
}
