#include "UdalCh10.h"

TForm10* Form10 = nullptr;

TForm10::TForm10(QWidget* parent) : TFormBase(QStringLiteral("Удаление Читательских карточек"), 970, 437, parent)
{
    setObjectName(QStringLiteral("Form10"));
}
