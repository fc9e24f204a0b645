#pragma once
// The window "Отчет о выдаче книг на дату": to be built.
#include "controls/Form.h"

class TForm22 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm22(QWidget* parent = nullptr);
};

extern TForm22* Form22;
