#pragma once
// The window "Книгообарот - возврат книг": to be built.
#include "controls/Form.h"

class TForm13 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm13(QWidget* parent = nullptr);
};

extern TForm13* Form13;
