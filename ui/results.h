#pragma once
// The result display: ends the credits banner for good and shows the area
// and weight lines in its box, one below the other.
#include <string_view>

class frm51;

namespace results {

void ShowResults(frm51 &form, std::string_view areaLine, std::string_view weightLine);

} // namespace results
