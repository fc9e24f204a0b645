#pragma once
// The window "Выдача книг": to be built.
#include "controls/Form.h"

class TForm15 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm15(QWidget* parent = nullptr);
};

extern TForm15* Form15;
