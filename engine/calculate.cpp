#include "engine/calculate.h"

#include <array>
#include <cfenv>
#include <cmath>
#include <string>

#include "engine/convert.h"
#include "engine/fault.h"
#include "engine/message.h"
#include "engine/unfold.h"
#include "engine/weight.h"

namespace calculate {

namespace {

using P = TransitionParams;
constexpr double Bound = 1000000;

// The check chain, in order; the first failing row wins.
// clang-format off
constexpr std::array<CheckRow, 16> Rows{{
    {[](const P &p) { return p.a < 1; },                                check::ALow,      Field::txt1,  Reset::Empty},
    {[](const P &p) { return p.a > Bound; },                            check::AHigh,     Field::txt1,  Reset::Empty},
    {[](const P &p) { return p.b < 1; },                                check::BLow,      Field::txt2,  Reset::Empty},
    {[](const P &p) { return p.b > Bound; },                            check::BHigh,     Field::txt2,  Reset::Empty},
    {[](const P &p) { return p.D < 1; },                                check::DLow,      Field::txt3,  Reset::Empty},
    {[](const P &p) { return p.D > Bound; },                            check::DHigh,     Field::txt3,  Reset::Empty},
    {[](const P &p) { return p.H < 1; },                                check::HLow,      Field::txt4,  Reset::Empty},
    {[](const P &p) { return p.H > Bound; },                            check::HHigh,     Field::txt4,  Reset::Empty},
    {[](const P &p) { return p.fa < -Bound; },                          check::FaLow,     Field::txt5,  Reset::Empty},
    {[](const P &p) { return p.fa > Bound; },                           check::FaHigh,    Field::txt5,  Reset::Empty},
    {[](const P &p) { return p.fb < -Bound; },                          check::FbLow,     Field::txt6,  Reset::Empty},
    {[](const P &p) { return p.fb > Bound; },                           check::FbHigh,    Field::txt6,  Reset::Empty},
    {[](const P &p) { return p.t < 0.01; },                             check::TLow,      Field::txt8,  Reset::Empty},
    {[](const P &p) { return p.t > Bound; },                            check::THigh,     Field::txt8,  Reset::Empty},
    {[](const P &p) { return p.rho <= 0; },                             check::RhoNotPos, Field::comb1, Reset::Density},
    {[](const P &p) { return p.a <= p.t || p.b <= p.t || p.D <= p.t; }, check::Unsound,   Field::txt8,  Reset::None},
}};
// clang-format on

constexpr std::string_view DensityReset = "7.85";

// Message, reset, focus: what a failed check does to the window.
void Refuse(Window &w, std::string_view message, Field field,
            std::optional<std::string_view> text) {
    fault::SideEffect([&] { ShowMessage(message); });
    if (text) fault::SideEffect([&] { w.SetFieldText(field, *text); });
    fault::SideEffect([&] { w.SetFocus(field); });
}

std::optional<std::string_view> ResetText(Reset r) {
    switch (r) {
    case Reset::Empty:
        return std::string_view();
    case Reset::Density:
        return DensityReset;
    case Reset::None:
        break;
    }
    return std::nullopt;
}

// Multiples of 4 from 12 to 10000: the counts the unfolding lays out in four
// whole quarters.
bool DivisionsRule(Window &w, std::int16_t m) {
    if (m % 4 != 0 || m < 12) {
        Refuse(w, DivisionsRuleMessage, Field::txt7, "12");
        return false;
    }
    if (m > 10000) {
        Refuse(w, DivisionsTooLargeMessage, Field::txt7, "10000");
        return false;
    }
    return true;
}

double Read(Window &w, Field f) {
    const std::string text = fault::SideEffect([&] { return w.FieldText(f); });
    return convert::LeadingNumber(text);
}

void Press(Window &w) {
    fault::Arm();
    P p;
    p.a = Read(w, Field::txt1);
    p.b = Read(w, Field::txt2);
    p.D = Read(w, Field::txt3);
    p.H = Read(w, Field::txt4);
    p.fa = Read(w, Field::txt5);
    p.fb = Read(w, Field::txt6);
    p.m = convert::RoundToInt16(Read(w, Field::txt7));
    p.t = Read(w, Field::txt8);
    p.rho = Read(w, Field::comb1);

    for (const CheckRow &row : Rows) {
        if (row.Fails(p)) {
            Refuse(w, row.Message, row.Target, ResetText(row.ResetTo));
            return;
        }
    }
    if (!DivisionsRule(w, p.m)) return;

    // clang-format off
    const std::array<std::pair<Field, double>, 9> writeBack{{{Field::txt1, p.a},
                                                             {Field::txt2, p.b},
                                                             {Field::txt3, p.D},
                                                             {Field::txt4, p.H},
                                                             {Field::txt5, p.fa},
                                                             {Field::txt6, p.fb},
                                                             {Field::txt7, double(p.m)},
                                                             {Field::txt8, p.t},
                                                             {Field::comb1, p.rho}}};
    // clang-format on
    for (const auto &item : writeBack) {
        const Field field = item.first;
        const std::string text = convert::NumberText(item.second);
        fault::SideEffect([&] { w.SetFieldText(field, text); });
    }

    const unfold::FlatPattern pattern = unfold::UnfoldPattern(p.a, p.b, p.D, p.H, p.fa, p.fb, p.m);

    const double area = weight::AreaSquareMetres(pattern.DevelopedArea);
    const std::string densityText = fault::SideEffect([&] { return w.FieldText(Field::comb1); });
    const std::optional<double> rho = convert::LocaleNumber(densityText);
    if (!rho) throw fault::CalcError("density text is not a number");
    const double pieceWeight = weight::PieceWeight(*rho, area, p.t);
    const std::string areaLine = weight::AreaLine(area);
    const std::string weightLine = weight::WeightLine(pieceWeight);
    fault::SideEffect([&] { w.ShowResults(areaLine, weightLine); });

    fault::SideEffect([&] { w.DrawPattern(pattern, p.m); });
}

} // namespace

std::span<const CheckRow> CheckChain() {
    return Rows;
}

void Calculate(Window &window) {
    try {
        Press(window);
    } catch (const std::exception &) {
        ShowMessage(CalcErrorMessage);
    } catch (...) {
        ShowMessage(CalcErrorMessage);
    }
    fault::Settle();
}

void CheckDivisions(Window &w) {
    const auto reset = [&](std::string_view message, std::string_view text) {
        ShowMessage(message);
        w.SetFieldText(Field::txt7, text);
        w.SetFocus(Field::txt7);
    };

    std::optional<double> value;
    bool tooLarge = false;
    try {
        value = convert::LocaleNumber(w.FieldText(Field::txt7));
    } catch (const fault::CalcError &) {
        tooLarge = true; // a number beyond any double: its quarter fits no float
    }
    if (!tooLarge && !value) {
        reset(DivisionsRuleMessage, "12");
    } else if (!tooLarge) {
        const double quarter = *value / 4;
        // Beyond this a quarter rounds to no float at all.
        if (!(std::fabs(quarter) < 0x1.ffffffp127)) {
            tooLarge = true;
        } else if (const float q = static_cast<float>(quarter); q != std::trunc(q) || q < 3) {
            reset(DivisionsRuleMessage, "12");
        }
    }
    if (tooLarge) reset(DivisionsTooLargeMessage, "10000");

    double again = 0;
    try {
        again = convert::LeadingNumber(w.FieldText(Field::txt7));
    } catch (const fault::CalcError &) {
        again = HUGE_VAL;
    }
    if (again > 10000) reset(DivisionsTooLargeMessage, "10000");
    fault::Settle();
}

} // namespace calculate
