#pragma once
// The About window: three credit lines, closed with the frame's button.
#include "controls/Form.h"

class QLabel;

class TForm14 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm14(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label5;
    QLabel* Label2;
};

extern TForm14* Form14;
