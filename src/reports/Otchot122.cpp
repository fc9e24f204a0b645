#include "Otchot122.h"

TForm22* Form22 = nullptr;

TForm22::TForm22(QWidget* parent) : TFormBase(QStringLiteral("Отчет о выдаче книг на дату"), 789, 484, parent)
{
    setObjectName(QStringLiteral("Form22"));
}
