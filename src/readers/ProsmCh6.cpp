#include "ProsmCh6.h"

TForm6* Form6 = nullptr;

TForm6::TForm6(QWidget* parent) : TFormBase(QStringLiteral("Просмотр читателских карточек"), 626, 374, parent)
{
    setObjectName(QStringLiteral("Form6"));
}
