#include "cadhost/drawing.h"

#include <algorithm>
#include <cmath>

namespace cadhost {

const Polyline *Block::Find(int id) const {
    // Ids grow with each addition, so the entities are sorted by id.
    const auto it = std::lower_bound(entities.begin(), entities.end(), id,
                                     [](const Polyline &p, int v) { return p.id < v; });
    return it != entities.end() && it->id == id ? &*it : nullptr;
}

QString RefuseVertices(const std::vector<double> &c) {
    if (c.size() % 2 != 0)
        return QStringLiteral("坐标个数必须为偶数（x 与 y 交替），收到 %1 个").arg(c.size());
    if (c.size() < 4)
        return QStringLiteral("多段线至少需要两个顶点，收到 %1 个坐标值").arg(c.size());
    if (c.size() / 2 > MaxVertices)
        return QStringLiteral("顶点过多：%1 个，上限为 %2 个").arg(c.size() / 2).arg(MaxVertices);
    for (std::size_t i = 0; i < c.size(); ++i)
        if (!std::isfinite(c[i]))
            return QStringLiteral("第 %1 个坐标值不是有限数").arg(i + 1);
    return {};
}

std::optional<Box> Extents(const Block &block) {
    bool any = false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    for (const Polyline &p : block.entities) {
        for (std::size_t i = 0; i + 1 < p.coordinates.size(); i += 2) {
            const double x = p.coordinates[i], y = p.coordinates[i + 1];
            if (!any) {
                x0 = x1 = x;
                y0 = y1 = y;
                any = true;
            }
            x0 = std::min(x0, x);
            x1 = std::max(x1, x);
            y0 = std::min(y0, y);
            y1 = std::max(y1, y);
        }
    }
    if (!any) return std::nullopt;
    return Box{x0, y0, x1, y1};
}

Host::Host() = default;

Drawing &Host::NewDrawing() {
    auto drawing = std::make_unique<Drawing>();
    drawing->serial = nextSerial_++;
    drawing->name = QStringLiteral("Drawing%1.dwg").arg(drawing->serial);
    active_ = drawing.get();
    drawings_.push_back(std::move(drawing));
    emit DrawingsChanged();
    return *active_;
}

void Host::Close(Drawing &drawing) {
    const auto it = std::find_if(drawings_.begin(), drawings_.end(),
                                 [&](const auto &d) { return d.get() == &drawing; });
    if (it == drawings_.end()) return;
    const bool wasActive = active_ == &drawing;
    drawings_.erase(it);
    if (wasActive) active_ = drawings_.empty() ? nullptr : drawings_.back().get();
    emit DrawingsChanged();
}

void Host::Activate(Drawing &drawing) {
    active_ = &drawing;
    emit DrawingsChanged();
}

Drawing *Host::Find(int serial) const {
    for (const auto &d : drawings_)
        if (d->serial == serial) return d.get();
    return nullptr;
}

int Host::AddPolyline(Drawing &drawing, Block &block, std::vector<double> coordinates) {
    const int id = drawing.nextId++;
    block.entities.push_back({id, std::move(coordinates)});
    emit EntityAdded(&drawing, &block, id);
    return id;
}

void Host::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    emit VisibleChanged(visible);
}

} // namespace cadhost
