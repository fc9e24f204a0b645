#pragma once
// The window "Добавление": to be built.
#include "controls/Form.h"

class TForm4 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm4(QWidget* parent = nullptr);
};

extern TForm4* Form4;
