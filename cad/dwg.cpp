#include "cad/dwg.h"

#include <exception>
#include <optional>
#include <string>

#include "engine/message.h"

namespace dwg {

namespace {

constexpr char ClassName[] = "autocad.Application";

// One step under the continue-on-error rule: a failure abandons the step,
// whatever it would have assigned keeps its former value, and the error is
// returned as the pending one.
template <class F> std::optional<std::string> Step(F &&step) {
    try {
        step();
        return std::nullopt;
    } catch (const automation::AutomationError &e) {
        return e.Description().toStdString();
    } catch (const std::exception &e) {
        return std::string(e.what());
    }
}

} // namespace

CadLink &Link() {
    static CadLink link;
    return link;
}

void ConnectCad() {
    CadLink &L = Link();
    std::optional<std::string> pending =
        Step([&] { L.CadApplication = automation::GetObject(QString::fromLatin1(ClassName)); });
    if (pending) {
        pending.reset();
        pending = Step(
            [&] { L.CadApplication = automation::CreateObject(QString::fromLatin1(ClassName)); });
        if (pending) {
            ShowMessage(*pending);
            return;
        }
    }
    // Each assignment happens only once its call has answered, so a failed
    // step leaves the reference as it was.
    Step([&] { L.CadDocument = automation::AsObject(L.CadApplication.Get("ActiveDocument")); });
    Step([&] { L.CadModelSpace = automation::AsObject(L.CadDocument.Get("ModelSpace")); });
    Step([&] { L.CadPaperSpace = automation::AsObject(L.CadDocument.Get("PaperSpace")); });
    Step([&] { L.CadApplication.Put("Visible", true); });
}

automation::Object DrawPolyline(const std::vector<double> &OutlineVertices) {
    ConnectCad();
    const QList<double> values(OutlineVertices.begin(), OutlineVertices.end());
    return automation::AsObject(
        Link().CadModelSpace.Call("AddLightWeightPolyline", {QVariant::fromValue(values)}));
}

} // namespace dwg
