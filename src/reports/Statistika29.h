#pragma once
// The Statistics window "Статистика": the library's figures for a period
// (this year when first shown): loans per month and per department as
// charts with their numbers beside them, the most borrowed books and the
// most active readers, the readers who borrowed nothing (their list on
// request), the fund by decade of publication with its count and price,
// and the share of loans returned late. Every table goes to one workbook
// with a chart of it; the whole is printed or saved as PDF.
#include "controls/Form.h"
#include "data/Statistics.h"

#include <optional>

class DateTimePicker;
class QChartView;
class QLabel;
class QPushButton;
class QTabWidget;
class QTableView;
class QWidget;
class FigureModel;

class TForm29 : public TFormBase {
    Q_OBJECT
public:
    explicit TForm29(QWidget* parent = nullptr);

    QLabel* Label1;  // "Период с"
    DateTimePicker* DateTimePicker1;
    QLabel* Label2;  // "по"
    DateTimePicker* DateTimePicker2;
    QPushButton* Button1;  // "Показать"
    QPushButton* Button2;  // "За все годы"
    QLabel* Label3;        // the period's totals and the late share

    QTabWidget* PageControl1;
    QChartView* ChartView1;  // loans per month (per year for a long period)
    QTableView* Table1;
    QChartView* ChartView2;  // per department
    QTableView* Table2;
    QTableView* Table3;  // the most borrowed books
    QTableView* Table4;  // the most active readers
    QLabel* Label4;      // how many readers borrowed nothing
    QPushButton* Button3;  // "Показать список"
    QTableView* Table5;    // their list
    QChartView* ChartView3;  // the fund by decade
    QTableView* Table6;
    QLabel* Label5;  // the fund's count and price

    QWidget* Panel1;
    QPushButton* Button4;  // "Перевод в Excel"
    QPushButton* Button5;  // "Печать"
    QPushButton* Button6;  // "Сохранить в PDF"
    QPushButton* Button7;  // "Закрыть"
    QLabel* Label6;        // what was saved or printed

    // The figures shown.
    const Statistics::Figures& figures() const { return figures_; }

    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();

protected:
    void FormActivate() override;

private:
    std::optional<Statistics::Figures> counted(const QDate& from, const QDate& to);
    void showFigures(const Statistics::Figures& f);
    QList<QTableView*> tableViews() const;  // Table1..Table6

    Statistics::Figures figures_;
    bool shownOnce_ = false;
    QList<FigureModel*> models_;
};

extern TForm29* Form29;
