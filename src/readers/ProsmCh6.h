#pragma once
// The window "Просмотр читателских карточек": to be built.
#include "controls/Form.h"

class TForm6 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm6(QWidget* parent = nullptr);
};

extern TForm6* Form6;
