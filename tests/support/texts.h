#pragma once
// The field texts every suite starts from, in reading order (txt1..txt8,
// comb1): the window's opening texts and the worked example (t = 3) with the
// two lines it shows. Header-only, so test programs that show real message
// boxes can use it without the recorder.
#include <string>
#include <string_view>
#include <vector>

namespace support {

inline std::vector<std::string> OpeningTexts() {
    return {" ", " ", " ", " ", "0", "0", "12", " ", "7.85"};
}

inline std::vector<std::string> WorkedExample() {
    return {"600", "400", "300", "500", "0", "0", "12", "3", "7.85"};
}
inline constexpr std::string_view WorkedExampleAreaLine = "展开面积  0.761036556656023  平方米";
inline constexpr std::string_view WorkedExampleWeightLine = "重量  17.9224109092493  公斤";

// The worked example with one field's text replaced.
inline std::vector<std::string> WorkedExampleWith(int field, std::string text) {
    std::vector<std::string> texts = WorkedExample();
    texts.at(static_cast<std::size_t>(field)) = std::move(text);
    return texts;
}

} // namespace support
