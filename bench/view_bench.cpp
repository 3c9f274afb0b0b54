// The host's model-space view at full size: repaint, wheel zoom and a 5 px
// pan of a 1280 x 800 view holding outlines of m = 10000 (what pressing
// Calculate that many times draws: the same outline at the origin each time),
// in process; and one AddLightWeightPolyline into a visible cadhost already
// holding as many, reply included, on a private bus.
#include <QApplication>
#include <QImage>
#include <QWheelEvent>
#include <benchmark/benchmark.h>

#include "cad/automation.h"
#include "cad/outline.h"
#include "cadhost/drawing.h"
#include "cadhost/view.h"
#include "engine/fault.h"
#include "engine/unfold.h"
#include "tests/support/private_bus.h"

namespace {

const std::vector<double> &Outline() {
    static const std::vector<double> v = [] {
        fault::Arm();
        return outline::OutlineVertices(unfold::UnfoldPattern(600, 400, 300, 500, 0, 0, 10000),
                                        10000);
    }();
    return v;
}

// A view of the given number of outlines, fitted to them as after the last add.
struct Scene {
    explicit Scene(int outlines)
        : view(host), image(1280, 800, QImage::Format_ARGB32_Premultiplied) {
        cadhost::Drawing &d = host.NewDrawing();
        for (int i = 0; i < outlines; ++i)
            host.AddPolyline(d, d.modelSpace, Outline());
        view.resize(1280, 800);
        view.SetDrawing(&d);
        view.ZoomExtents();
        Paint();
    }
    void Paint() { view.render(&image); }
    cadhost::Host host;
    cadhost::DrawingView view;
    QImage image;
};

void BM_Repaint(benchmark::State &state) {
    Scene scene(static_cast<int>(state.range(0)));
    for (auto _ : state)
        scene.Paint();
}

// One notch in, one out, about a point off the middle: each frame a new scale.
void BM_WheelZoom(benchmark::State &state) {
    Scene scene(static_cast<int>(state.range(0)));
    const QPointF at(500, 300);
    int notch = 120;
    for (auto _ : state) {
        QWheelEvent wheel(at, scene.view.mapToGlobal(at), QPoint(), QPoint(0, notch), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&scene.view, &wheel);
        notch = -notch;
        scene.Paint();
    }
}

void BM_Pan5px(benchmark::State &state) {
    Scene scene(static_cast<int>(state.range(0)));
    double dx = 5;
    for (auto _ : state) {
        scene.view.Pan(QPointF(dx, 0));
        dx = -dx;
        scene.Paint();
    }
}

BENCHMARK(BM_Repaint)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WheelZoom)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Pan5px)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

automation::Object ModelSpace() {
    const automation::Object app = automation::GetObject(QStringLiteral("autocad.Application"));
    return automation::AsObject(automation::AsObject(app.Get("ActiveDocument")).Get("ModelSpace"));
}

// A visible host (its window offscreen) holding this many outlines: the
// next call must not wait behind the repaint the last one caused.
void BM_AddIntoVisibleHost(benchmark::State &state) {
    testbus::PrivateBus bus;
    if (!bus.Ok() || bus.StartHost({}) == 0) {
        state.SkipWithError("no private bus or host");
        return;
    }
    const std::vector<double> &v = Outline();
    const QVariantList args{QVariant::fromValue(QList<double>(v.begin(), v.end()))};
    const automation::Object ms = ModelSpace();
    for (int i = 0; i < state.range(0); ++i)
        ms.Call("AddLightWeightPolyline", args);
    for (auto _ : state)
        benchmark::DoNotOptimize(ms.Call("AddLightWeightPolyline", args));
    if (ms.Get("Count").toInt() != state.range(0) + static_cast<int>(state.iterations()))
        state.SkipWithError("a polyline went missing");
}
BENCHMARK(BM_AddIntoVisibleHost)
    ->Arg(0)
    ->Arg(100)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
