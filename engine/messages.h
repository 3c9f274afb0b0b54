#pragma once
// Every text the engine shows, in one place: the check chain's messages, the
// divisions rule, the triangle check of the geometry and the press's error.
#include <string_view>

namespace calculate {

inline constexpr std::string_view CalcErrorMessage = "计算时出错！";
inline constexpr std::string_view DivisionsRuleMessage =
    "为方便计，<圆周等分数>请输入4的整数倍且不小于12";
inline constexpr std::string_view DivisionsTooLargeMessage = "<圆周等分数>输入的数据太大！";
inline constexpr std::string_view TriangleMessage = "所输入的数不能构成三角形";

// The check chain's messages, in the order of its rows.
namespace check {
// clang-format off
inline constexpr std::string_view ALow      = "方端里皮长不得小于1";
inline constexpr std::string_view AHigh     = "方端里皮长不得大于1000000";
inline constexpr std::string_view BLow      = "方端里皮宽不得小于1";
inline constexpr std::string_view BHigh     = "方端里皮宽不得大于1000000";
inline constexpr std::string_view DLow      = "圆端直径不得小于1";
inline constexpr std::string_view DHigh     = "圆端直径不得大于1000000";
inline constexpr std::string_view HLow      = "H 数值不得小于1";
inline constexpr std::string_view HHigh     = "H 数值不得大于1000000";
inline constexpr std::string_view FaLow     = "长边偏心不得小于-1000000";
inline constexpr std::string_view FaHigh    = "长边偏心不得大于 1000000";
inline constexpr std::string_view FbLow     = "宽边偏心不得小于-1000000";
inline constexpr std::string_view FbHigh    = "宽边偏心不得大于 1000000";
inline constexpr std::string_view TLow      = "板厚不得小于0.01";
inline constexpr std::string_view THigh     = "板厚不得大于1000000";
inline constexpr std::string_view RhoNotPos = "材质密度不得小于或等于0";
inline constexpr std::string_view Unsound   = "输入的数据不合理，请重新输入！";
// clang-format on
} // namespace check

} // namespace calculate
