#pragma once
// The window "Читатели": to be built.
#include "controls/Form.h"

class TForm20 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm20(QWidget* parent = nullptr);
};

extern TForm20* Form20;
