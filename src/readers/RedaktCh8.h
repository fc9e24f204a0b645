#pragma once
// The window "Редактирование читательских карточек": to be built.
#include "controls/Form.h"

class TForm8 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm8(QWidget* parent = nullptr);
};

extern TForm8* Form8;
