#include "ui/happy.h"

#include <array>
#include <cmath>
#include <stdexcept>

#include "engine/convert.h"
#include "ui/frm51.h"

namespace happy {

double ScrollStep = 0;

QColor QBColor(int number) {
    static const std::array<QColor, 16> palette = {
        QColor(0, 0, 0),       QColor(0, 0, 128),     QColor(0, 128, 0),     QColor(0, 128, 128),
        QColor(128, 0, 0),     QColor(128, 0, 128),   QColor(128, 128, 0),   QColor(192, 192, 192),
        QColor(128, 128, 128), QColor(0, 0, 255),     QColor(0, 255, 0),     QColor(0, 255, 255),
        QColor(255, 0, 0),     QColor(255, 0, 255),   QColor(255, 255, 0),   QColor(255, 255, 255)};
    if (number < 0 || number >= static_cast<int>(palette.size()))
        throw std::out_of_range("no palette colour with that number");
    return palette[static_cast<std::size_t>(number)];
}

void CycleColour(QObject &control, std::int16_t c1, std::int16_t c2, std::int16_t c3) {
    const auto tag = [&control] {
        return convert::LeadingNumber(control.property("Tag").toString().toStdString());
    };
    std::int16_t next = c1;
    if (tag() == c1)
        next = c2;
    else if (tag() == c2)
        next = c3;
    control.setProperty("Tag", QString::number(next));
    control.setProperty("ForeColor", QBColor(static_cast<int>(tag())));
}

namespace {

struct Line {
    ui::Label *frm51::*label;
    double factor;   // of ScrollStep
    float threshold; // minus the line's design width
};

constexpr std::array<Line, 3> Lines = {{
    {&frm51::lab100, 1, -1890},
    {&frm51::lab200, 1.5, -2010},
    {&frm51::lab300, 1.75, -2685},
}};

} // namespace

void PlaceLines(frm51 &form) {
    const float width = form.pic2->ScaleWidth();
    form.lab100->SetLeft(width);
    form.lab200->SetLeft(width + 2000.0f);
    form.lab300->SetLeft(width + 4000.0f);
    ScrollStep = 23;
}

void ScrollTick(frm51 &form) {
    for (const Line &line : Lines) {
        ui::Label &label = *(form.*line.label);
        if (label.Left() < line.threshold) {
            label.SetLeft(form.pic2->ScaleWidth());
            continue;
        }
        label.SetLeft(static_cast<float>(label.Left() - ScrollStep * line.factor));
        if (&label == form.lab100) {
            const double left = label.Left();
            const float q = static_cast<float>(left / 13);
            label.SetFontSize(std::trunc(left / 13) == q ? 50 : 20);
        }
    }
}

void ColourTick(frm51 &form) {
    CycleColour(*form.lab100, 1, 4, 8);
    CycleColour(*form.lab200, 4, 8, 1);
    CycleColour(*form.lab300, 8, 4, 1);
}

} // namespace happy
