#pragma once
// The window "Удаление": to be built.
#include "controls/Form.h"

class TForm17 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm17(QWidget* parent = nullptr);
};

extern TForm17* Form17;
