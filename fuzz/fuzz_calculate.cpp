// Arbitrary texts in the nine fields, through a whole Calculate press and
// CheckDivisions: nothing may crash, hang, read outside a list or end in a
// message the system does not define.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "engine/calculate.h"
#include "tests/support/recorder.h"

namespace {

const std::set<std::string> &Defined() {
    static const std::set<std::string> messages = [] {
        std::set<std::string> s;
        for (const auto &row : calculate::CheckChain())
            s.insert(std::string(row.Message));
        for (auto m : {calculate::CalcErrorMessage, calculate::DivisionsRuleMessage,
                       calculate::DivisionsTooLargeMessage, calculate::TriangleMessage})
            s.insert(std::string(m));
        return s;
    }();
    return messages;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // Nine texts separated by NUL bytes; missing ones stay at their opening texts.
    std::vector<std::string> texts = support::OpeningTexts();
    std::size_t field = 0;
    std::string current;
    bool any = false;
    for (std::size_t i = 0; i < size && field < texts.size(); ++i) {
        if (data[i] == 0) {
            texts[field++] = current;
            current.clear();
        } else {
            current += static_cast<char>(data[i]);
            any = true;
        }
    }
    if (field < texts.size() && (any || size > 0)) texts[field] = current;

    support::ClearLog();
    support::RecordingWindow w(texts);
    calculate::Calculate(w);
    const bool results = w.areaLine != " ";
    if (!results && support::Messages().empty()) std::abort(); // a press that ends unseen
    if (results && w.lastOutline.empty()) std::abort();
    calculate::CheckDivisions(w);
    for (const auto &m : support::Messages())
        if (!Defined().count(m)) std::abort();
    return 0;
}
