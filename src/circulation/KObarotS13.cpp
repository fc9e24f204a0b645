#include "KObarotS13.h"

TForm13* Form13 = nullptr;

TForm13::TForm13(QWidget* parent) : TFormBase(QStringLiteral("Книгообарот - возврат книг"), 411, 507, parent)
{
    setObjectName(QStringLiteral("Form13"));
}
