#pragma once
// The credits banner: three lines that scroll right to left at three speeds
// inside pic2, the first pulsing in size, all three cycling through colours,
// until the first result display stops it for good.
#include <QColor>
#include <QObject>
#include <cstdint>

class frm51;

namespace happy {

// Twips lab100 moves per scroll tick; the other lines move 1.5 and 1.75
// times as far. Set by the window's Load.
extern double ScrollStep;

// The classic 16-colour palette by number (0 black ... 15 white).
QColor QBColor(int number);

// Steps the control's colour number, kept as text in its Tag, from c1 to c2,
// from c2 to c3, and from anything else to c1, and paints its ForeColor with
// that palette colour. Tag and ForeColor are reached by name.
void CycleColour(QObject &control, std::int16_t c1, std::int16_t c2, std::int16_t c3);

// Load: the three lines at and beyond the right inner edge of pic2.
void PlaceLines(frm51 &form);
// tim1: each line one step to the left, or back to the right edge once it
// has passed its own width beyond the left; lab100 pulses with each step.
void ScrollTick(frm51 &form);
// tim2: the next colour of each line.
void ColourTick(frm51 &form);

} // namespace happy
