#pragma once
// A recording stand-in for the window and the message box: every message,
// field write, focus move, result display and drawing lands in one ordered
// event log, so a test can assert what the user would have seen, in order.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/unfold.h"
#include "engine/window.h"
#include "tests/support/texts.h"

namespace support {

enum class Kind { Message, SetText, Focus, Results, Draw };

struct Event {
    Kind kind;
    calculate::Field field = calculate::Field::txt1; // SetText, Focus
    std::string text;                                // Message, SetText; Results: area line
    std::string text2;                               // Results: weight line
};

std::vector<Event> &EventLog();
// The prompts of the recorded messages, in order.
std::vector<std::string> Messages();
void ClearLog();
// Called for each message after it is logged (e.g. to stop a fuzz run on a
// message flood); empty by default.
extern std::function<void(std::string_view)> OnMessage;

class RecordingWindow : public calculate::Window {
public:
    RecordingWindow();
    // The nine field texts in reading order (txt1..txt8, comb1).
    explicit RecordingWindow(std::vector<std::string> texts);

    std::string FieldText(calculate::Field field) override;
    void SetFieldText(calculate::Field field, std::string_view text) override;
    void SetFocus(calculate::Field field) override;
    void ShowResults(std::string_view areaLine, std::string_view weightLine) override;
    void DrawPattern(const unfold::FlatPattern &pattern, std::int16_t m) override;

    std::string &Text(calculate::Field field) { return texts[static_cast<int>(field)]; }

    std::vector<std::string> texts;
    calculate::Field focus = calculate::Field::txt1;
    std::string areaLine = " ", weightLine = " ";
    bool bannerStopped = false;
    int draws = 0;
    unfold::FlatPattern lastPattern;
    std::vector<double> lastOutline;
    // The drawing stage; by default the outline is built and kept.
    std::function<void(const unfold::FlatPattern &, std::int16_t)> drawStage;
};

} // namespace support
