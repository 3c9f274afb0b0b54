#pragma once
// What the Calculate command and CheckDivisions reach of the window: field
// texts, the focus, the result display and the drawing stage. frm51
// implements it; engine tests use a recording window.
#include <cstdint>
#include <string>
#include <string_view>

namespace unfold {
struct FlatPattern;
}

namespace calculate {

// The nine entry controls, in reading order.
enum class Field : int { txt1, txt2, txt3, txt4, txt5, txt6, txt7, txt8, comb1 };
inline constexpr int FieldCount = 9;

class Window {
public:
    virtual ~Window() = default;
    // Texts are UTF-8.
    virtual std::string FieldText(Field field) = 0;
    virtual void SetFieldText(Field field, std::string_view text) = 0;
    virtual void SetFocus(Field field) = 0;
    // Stops the banner for good and shows the two result lines.
    virtual void ShowResults(std::string_view areaLine, std::string_view weightLine) = 0;
    // The outline and drawing stages: builds the outline of the pattern and
    // draws it as one polyline. Failures are thrown.
    virtual void DrawPattern(const unfold::FlatPattern &pattern, std::int16_t m) = 0;
};

} // namespace calculate
