#include "tests/support/recorder.h"

#include <utility>

#include "cad/outline.h"
#include "engine/message.h"

namespace support {

std::function<void(std::string_view)> OnMessage;

std::vector<Event> &EventLog() {
    static std::vector<Event> log;
    return log;
}

std::vector<std::string> Messages() {
    std::vector<std::string> prompts;
    for (const Event &e : EventLog())
        if (e.kind == Kind::Message) prompts.push_back(e.text);
    return prompts;
}

void ClearLog() {
    EventLog().clear();
}

RecordingWindow::RecordingWindow() : RecordingWindow(OpeningTexts()) {}

RecordingWindow::RecordingWindow(std::vector<std::string> t) : texts(std::move(t)) {
    texts.resize(calculate::FieldCount);
}

std::string RecordingWindow::FieldText(calculate::Field field) {
    return Text(field);
}

void RecordingWindow::SetFieldText(calculate::Field field, std::string_view text) {
    Text(field) = std::string(text);
    EventLog().push_back({Kind::SetText, field, std::string(text), {}});
}

void RecordingWindow::SetFocus(calculate::Field field) {
    focus = field;
    EventLog().push_back({Kind::Focus, field, {}, {}});
}

void RecordingWindow::ShowResults(std::string_view area, std::string_view weight) {
    bannerStopped = true;
    areaLine = std::string(area);
    weightLine = std::string(weight);
    EventLog().push_back({Kind::Results, calculate::Field::txt1, areaLine, weightLine});
}

void RecordingWindow::DrawPattern(const unfold::FlatPattern &pattern, std::int16_t m) {
    ++draws;
    lastPattern = pattern;
    EventLog().push_back({Kind::Draw, calculate::Field::txt1, {}, {}});
    if (drawStage)
        drawStage(pattern, m);
    else
        lastOutline = outline::OutlineVertices(pattern, m);
}

} // namespace support

void ShowMessage(std::string_view prompt) {
    support::EventLog().push_back(
        {support::Kind::Message, calculate::Field::txt1, std::string(prompt), {}});
    if (support::OnMessage) support::OnMessage(prompt);
}
