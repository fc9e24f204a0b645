#include "KObarotV15.h"

TForm15* Form15 = nullptr;

TForm15::TForm15(QWidget* parent) : TFormBase(QStringLiteral("Выдача книг"), 634, 503, parent)
{
    setObjectName(QStringLiteral("Form15"));
}
