#include "RedaktCh8.h"

TForm8* Form8 = nullptr;

TForm8::TForm8(QWidget* parent) : TFormBase(QStringLiteral("Редактирование читательских карточек"), 639, 399, parent)
{
    setObjectName(QStringLiteral("Form8"));
}
