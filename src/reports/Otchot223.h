#pragma once
// The window "Должники": to be built.
#include "controls/Form.h"

class TForm23 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm23(QWidget* parent = nullptr);
};

extern TForm23* Form23;
