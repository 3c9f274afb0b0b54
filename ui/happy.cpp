#include "ui/happy.h"

#include <QString>
#include <QTimer>
#include <array>
#include <cmath>
#include <stdexcept>

#include "engine/convert.h"
#include "ui/controls.h"

namespace happy {

QColor QBColor(int number) {
    // clang-format off
    static const std::array<QColor, 16> palette = {
        QColor(0, 0, 0),       QColor(0, 0, 128),     QColor(0, 128, 0),     QColor(0, 128, 128),
        QColor(128, 0, 0),     QColor(128, 0, 128),   QColor(128, 128, 0),   QColor(192, 192, 192),
        QColor(128, 128, 128), QColor(0, 0, 255),     QColor(0, 255, 0),     QColor(0, 255, 255),
        QColor(255, 0, 0),     QColor(255, 0, 255),   QColor(255, 255, 0),   QColor(255, 255, 255)};
    // clang-format on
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
    ui::Label *BannerControls::*label;
    double factor;   // of ScrollStep
    float threshold; // minus the line's design width
};

// clang-format off
constexpr std::array<Line, 3> Lines = {{
    {&BannerControls::lab100, 1,    -1890},
    {&BannerControls::lab200, 1.5,  -2010},
    {&BannerControls::lab300, 1.75, -2685},
}};
// clang-format on

} // namespace

void Banner::Load() {
    const float width = c_.pic2->ScaleWidth();
    c_.lab100->SetLeft(width);
    c_.lab200->SetLeft(width + 2000.0f);
    c_.lab300->SetLeft(width + 4000.0f);
    ScrollStep = 23;
}

void Banner::ScrollTick() {
    for (const Line &line : Lines) {
        ui::Label &label = *(c_.*line.label);
        if (label.Left() < line.threshold) {
            label.SetLeft(c_.pic2->ScaleWidth());
            continue;
        }
        label.SetLeft(static_cast<float>(label.Left() - ScrollStep * line.factor));
        if (&label == c_.lab100) {
            const double left = label.Left();
            const float q = static_cast<float>(left / 13);
            label.SetFontSize(std::trunc(left / 13) == q ? 50 : 20);
        }
    }
}

void Banner::ColourTick() {
    CycleColour(*c_.lab100, 1, 4, 8);
    CycleColour(*c_.lab200, 4, 8, 1);
    CycleColour(*c_.lab300, 8, 4, 1);
}

void Banner::Stop() {
    c_.tim1->stop();
    c_.tim2->stop();
    c_.lab100->SetCaption(QString());
    c_.lab200->SetCaption(QString());
    c_.lab300->SetCaption(QString());
}

} // namespace happy
