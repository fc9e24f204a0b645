#include "DobavCh3.h"

TForm3* Form3 = nullptr;

TForm3::TForm3(QWidget* parent) : TFormBase(QStringLiteral("Добавление в читательские карточки"), 365, 485, parent)
{
    setObjectName(QStringLiteral("Form3"));
}
