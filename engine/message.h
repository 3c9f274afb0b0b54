#pragma once
// The one platform call the engine makes: a modal message box with an OK
// button only, no icon, captioned with the application's title. Each
// executable defines it once (a real box in banjin, a recorder in tests).
#include <string_view>

void ShowMessage(std::string_view prompt);
