#pragma once
// The labels' sheets on screen as they will be printed, one under the other,
// as wide as the widget: the sheet's edge and, faint, the boxes of its
// labels (the used positions before the first free one shaded).
#include "LabelPrinting.h"

#include <QWidget>

namespace Labels {

class Preview : public QWidget {
    Q_OBJECT
public:
    explicit Preview(QWidget* parent = nullptr);

    // What to show: the labels, checked already (nothing shown when empty).
    void setLabels(const QList<Label>& labels, const SheetLayout& layout, int firstFree);
    int sheets() const;
    // Screen pixels to a millimetre of paper.
    double dotsPerMm() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QList<Label> labels_;
    SheetLayout layout_;
    int firstFree_ = 1;
};

} // namespace Labels
