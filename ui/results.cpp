#include "ui/results.h"

#include <QString>
#include <QTimer>

#include "ui/frm51.h"

namespace results {

namespace {
QString Text(std::string_view utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }
} // namespace

void ShowResults(frm51 &form, std::string_view areaLine, std::string_view weightLine) {
    form.tim1->stop();
    form.tim2->stop();
    form.lab100->SetCaption(QString());
    form.lab200->SetCaption(QString());
    form.lab300->SetCaption(QString());
    form.lab500->SetTop(50);
    form.lab500->SetLeft(50);
    form.lab500->SetWidth(4343);
    form.lab500->SetHeight(500);
    form.lab500->SetCaption(Text(areaLine));
    form.lab600->SetTop(550);
    form.lab600->SetLeft(50);
    form.lab600->SetHeight(500);
    form.lab600->SetWidth(4343);
    form.lab600->SetCaption(Text(weightLine));
}

} // namespace results
