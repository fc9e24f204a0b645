#pragma once
// The window "Этикетки": barcode labels for the books of the Books window's
// list or of a range of inventory numbers, or cards for the readers of the
// Readers window's list, on a sheet of labels chosen from the common ones or
// laid out by the librarian, from the first free position of a part-used
// sheet; a preview of the sheets, printing on the default printer or into a
// PDF file.
#include "LabelPrinting.h"
#include "controls/Form.h"

class Query;
class RadioGroup;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSpinBox;
class QWidget;

namespace Labels {
class Preview;
}

class TForm28 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm28(QWidget* parent = nullptr);

    QLabel* Label1;            // whose labels, how many
    RadioGroup* RadioGroup1;   // books: the list, or a range of numbers
    QLabel* Label2;            // "с"
    QLineEdit* Edit1;
    QLabel* Label3;            // "по"
    QLineEdit* Edit2;
    QLabel* Label4;            // "Лист этикеток:"
    QComboBox* ComboBox1;
    QGroupBox* GroupBox1;      // the grid's figures, editable for the own grid
    QLabel* Label5;
    QSpinBox* SpinEdit1;       // rows
    QLabel* Label6;
    QSpinBox* SpinEdit2;       // columns
    QLabel* Label7;
    QDoubleSpinBox* SpinEdit3; // label width
    QLabel* Label8;
    QDoubleSpinBox* SpinEdit4; // label height
    QLabel* Label9;
    QDoubleSpinBox* SpinEdit5; // top margin
    QLabel* Label10;
    QDoubleSpinBox* SpinEdit6; // left margin
    QLabel* Label11;
    QDoubleSpinBox* SpinEdit7; // gap between columns
    QLabel* Label12;
    QDoubleSpinBox* SpinEdit8; // gap between rows
    QLabel* Label13;
    QSpinBox* SpinEdit9;       // first free position
    QLabel* Label14;           // what will be printed, or why it cannot be
    QScrollArea* ScrollBox1;
    Labels::Preview* Preview1;
    QWidget* Panel1;
    QPushButton* Button1;      // "Печать"
    QPushButton* Button2;      // "В PDF…"
    QPushButton* Button3;      // "Закрыть"

    // Labels for the books of a list (inv_nomer, fam_avtor, nazvanie), or
    // for a range of inventory numbers typed in the window.
    int ShowForBooks(const Query& books);
    // Cards for the readers of a list (num_chit_b, familia, imia, otchectvo, cex).
    int ShowForReaders(const Query& readers);
    // One reader's card with the PIN just issued for the catalogue in place
    // of the department (the PIN is kept by nothing but this showing).
    int ShowForPinCard(const Labels::Label& card);

    // The labels as the window stands; AppError saying why there are none.
    QList<Labels::Label> labels() const;
    // The sheet as the window stands (the own grid's figures unchecked).
    Labels::SheetLayout layout() const;

    void ComboBox1Change();
    void GridChange();
    void Button1Click();
    void Button2Click();
    void Button3Click();

protected:
    void FormActivate() override;

private:
    enum class Kind { Books, Readers, PinCard };
    void showFigures(const Labels::SheetLayout& s);
    void refresh();
    QList<Labels::Label> range() const;

    Kind kind_ = Kind::Books;
    QList<Labels::Label> listed_;  // of the list the window was opened for
    int unnumbered_ = 0;           // rows of that list without a number
    bool filling_ = false;         // the figures are being set by the window itself
};

extern TForm28* Form28;
