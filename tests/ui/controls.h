#pragma once
// The window's controls found by their objectName(), as any code outside the
// window would find them.
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/frm51_layout.h"

namespace uitest {

// A control that is missing, of another kind, or whose name is taken twice
// ends the test at once, before anything dereferences it.
template <class T> T *Find(QWidget &form, const char *name) {
    const QString key = QString::fromLatin1(name);
    T *control = form.findChild<T *>(key);
    if (!control || form.findChildren<QObject *>(key).size() != 1)
        throw std::runtime_error(std::string("not exactly one ") + T::staticMetaObject.className() +
                                 " named " + name);
    return control;
}

// Every control of the window, by its name.
inline ui::Frm51Controls Controls(QWidget &form) {
    ui::Frm51Controls c{};
    c.fe1 = Find<QFrame>(form, "fe1");
    c.fe2 = Find<QFrame>(form, "fe2");
    c.fe3 = Find<QFrame>(form, "fe3");
    c.fe4 = Find<QFrame>(form, "fe4");
    c.fe5 = Find<QFrame>(form, "fe5");
    c.Picture1 = Find<ui::PictureBox>(form, "Picture1");
    c.LAB = {Find<ui::Label>(form, "LAB(0)"), Find<ui::Label>(form, "LAB(1)"),
             Find<ui::Label>(form, "LAB(2)"), Find<ui::Label>(form, "LAB(3)")};
    c.Label1 = Find<ui::Label>(form, "Label1");
    c.Label2 = Find<ui::Label>(form, "Label2");
    c.Label3 = Find<ui::Label>(form, "Label3");
    c.Label4 = Find<ui::Label>(form, "Label4");
    c.Label5 = Find<ui::Label>(form, "Label5");
    c.Label6 = Find<ui::Label>(form, "Label6");
    c.txt1 = Find<QLineEdit>(form, "txt1");
    c.txt2 = Find<QLineEdit>(form, "txt2");
    c.txt3 = Find<QLineEdit>(form, "txt3");
    c.txt4 = Find<QLineEdit>(form, "txt4");
    c.txt5 = Find<QLineEdit>(form, "txt5");
    c.txt6 = Find<QLineEdit>(form, "txt6");
    c.txt7 = Find<QLineEdit>(form, "txt7");
    c.txt8 = Find<QLineEdit>(form, "txt8");
    c.comb1 = Find<QComboBox>(form, "comb1");
    c.pic2 = Find<ui::PictureBox>(form, "pic2");
    c.lab100 = Find<ui::Label>(form, "lab100");
    c.lab200 = Find<ui::Label>(form, "lab200");
    c.lab300 = Find<ui::Label>(form, "lab300");
    c.lab500 = Find<ui::Label>(form, "lab500");
    c.lab600 = Find<ui::Label>(form, "lab600");
    c.tim1 = Find<QTimer>(form, "tim1");
    c.tim2 = Find<QTimer>(form, "tim2");
    c.Command1 = Find<QPushButton>(form, "Command1");
    return c;
}

// Puts the nine texts, in reading order (txt1..txt8, comb1), into the fields.
inline void Fill(const ui::Frm51Controls &c, const std::vector<std::string> &texts) {
    QLineEdit *edits[] = {c.txt1, c.txt2, c.txt3, c.txt4, c.txt5, c.txt6, c.txt7, c.txt8};
    for (std::size_t i = 0; i < std::size(edits); ++i)
        edits[i]->setText(QString::fromStdString(texts.at(i)));
    c.comb1->setEditText(QString::fromStdString(texts.at(std::size(edits))));
}

} // namespace uitest
