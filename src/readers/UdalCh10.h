#pragma once
// The window "Удаление Читательских карточек": to be built.
#include "controls/Form.h"

class TForm10 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm10(QWidget* parent = nullptr);
};

extern TForm10* Form10;
