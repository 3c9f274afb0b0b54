#pragma once
// The tool's one window: the diagram on the left; on the right the nine
// fields with their captions, the banner box that later shows the results,
// and the Calculate button. Every control is a member named as in the design
// and carries that name as its objectName(). The event handlers are one line
// each; the work is in the engine, happy and results.
#include <QWidget>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/window.h"
#include "ui/controls.h"

class QComboBox;
class QFrame;
class QLineEdit;
class QPushButton;
class QTimer;

class frm51 : public QWidget, public calculate::Window {
    Q_OBJECT

public:
    explicit frm51(QWidget *parent = nullptr);
    ~frm51() override;

    // What the Calculate command and CheckDivisions reach of the window.
    std::string FieldText(calculate::Field field) override;
    void SetFieldText(calculate::Field field, std::string_view text) override;
    void SetFocus(calculate::Field field) override;
    void ShowResults(std::string_view areaLine, std::string_view weightLine) override;
    void DrawPattern(const unfold::FlatPattern &pattern, std::int16_t m) override;

    // The entry control of a field.
    QWidget *Control(calculate::Field field) const;

    // Event handlers.
    void Form_Load();
    void Command1_Click();
    void txt7_LostFocus();
    void tim1_Timer();
    void tim2_Timer();

    // The controls, container by container.
    QFrame *fe1, *fe2, *fe3, *fe4, *fe5;
    ui::PictureBox *Picture1;
    std::array<ui::Label *, 4> LAB;
    ui::Label *Label1, *Label2, *Label3, *Label4, *Label5, *Label6;
    QLineEdit *txt1, *txt2, *txt3, *txt4, *txt5, *txt6, *txt7, *txt8;
    QComboBox *comb1;
    ui::PictureBox *pic2;
    ui::Label *lab100, *lab200, *lab300, *lab500, *lab600;
    QTimer *tim1, *tim2;
    QPushButton *Command1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *TextBox(const char *name, float top, const QString &text);

    // A mouse press on Command1 whose focus change ran CheckDivisions into a
    // message box: the press is run once the box has gone, and the press and
    // release events that the box interrupted are dropped.
    bool dropPress_ = false;
    bool dropRelease_ = false;
};
