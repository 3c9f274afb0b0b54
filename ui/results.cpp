#include "ui/results.h"

#include <QString>

#include "ui/controls.h"
#include "ui/happy.h"

namespace results {

namespace {
QString Text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}
} // namespace

void ShowResults(happy::Banner &banner, ui::Label &lab500, ui::Label &lab600,
                 std::string_view areaLine, std::string_view weightLine) {
    banner.Stop();
    lab500.SetTop(50);
    lab500.SetLeft(50);
    lab500.SetWidth(4343);
    lab500.SetHeight(500);
    lab500.SetCaption(Text(areaLine));
    lab600.SetTop(550);
    lab600.SetLeft(50);
    lab600.SetHeight(500);
    lab600.SetWidth(4343);
    lab600.SetCaption(Text(weightLine));
}

} // namespace results
