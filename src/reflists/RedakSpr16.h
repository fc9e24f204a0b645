#pragma once
// The window "Редактирование справочников": to be built.
#include "controls/Form.h"

class TForm16 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm16(QWidget* parent = nullptr);
};

extern TForm16* Form16;
