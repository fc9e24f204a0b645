#include "Otchot223.h"

TForm23* Form23 = nullptr;

TForm23::TForm23(QWidget* parent) : TFormBase(QStringLiteral("Должники"), 390, 586, parent)
{
    setObjectName(QStringLiteral("Form23"));
}
