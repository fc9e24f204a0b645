#pragma once
// The window "Добавление в читательские карточки": to be built.
#include "controls/Form.h"

class TForm3 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm3(QWidget* parent = nullptr);
};

extern TForm3* Form3;
