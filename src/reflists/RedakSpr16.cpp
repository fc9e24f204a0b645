#include "RedakSpr16.h"

TForm16* Form16 = nullptr;

TForm16::TForm16(QWidget* parent) : TFormBase(QStringLiteral("Редактирование справочников"), 562, 601, parent)
{
    setObjectName(QStringLiteral("Form16"));
}
