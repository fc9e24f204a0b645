#pragma once
// A box a barcode scanner types into: a keyboard that types the number and
// Enter a few milliseconds apart, into whatever has the focus. After each
// answer to an Enter, accepted or refused, the window calls answered(): the
// box's text is selected, so that the next scan replaces it, and selected
// again each time the focus comes back to the box (another window opened and
// closed, a click elsewhere and then into the box), until something is typed
// into it. A scan is never added to the text an earlier one left.
#include <QLineEdit>

class ScanEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ScanEdit(QWidget* parent = nullptr);
    void answered();

protected:
    void focusInEvent(QFocusEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool left_ = false;     // the text is an answered scan's, left for the next to replace
    bool byClick_ = false;  // the focus came with a click, which put the cursor where it fell
};
