#pragma once
// The text <-> number conversions of the Calculate command. None of them
// depends on the process locale: "." is the decimal point and "," the group
// separator everywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace convert {
// Leading-number reading of a field's text; CalcError on overflow.
double LeadingNumber(std::string_view text);
// Nearest integer, an exact half to even; CalcError outside -32768..32767.
std::int16_t RoundToInt16(double value);
// The 15-significant-digit text form (%.15G, "-0" written "0"); CalcError for
// a value that is not finite.
std::string NumberText(double value);
// Whether the whole text is a number ("." decimal, "," groups) and its value;
// nullopt: not a number; CalcError on overflow.
std::optional<double> LocaleNumber(std::string_view text);
} // namespace convert
