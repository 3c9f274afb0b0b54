#pragma once
// The result display: ends the credits banner for good and shows the area
// and weight lines in its box, one below the other.
#include <string_view>

namespace happy {
class Banner;
}
namespace ui {
class Label;
}

namespace results {

void ShowResults(happy::Banner &banner, ui::Label &lab500, ui::Label &lab600,
                 std::string_view areaLine, std::string_view weightLine);

} // namespace results
