#pragma once
// The window "Поиск читателей": to be built.
#include "controls/Form.h"

class TForm12 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm12(QWidget* parent = nullptr);
};

extern TForm12* Form12;
