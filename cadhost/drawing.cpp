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
        if (!std::isfinite(c[i])) return QStringLiteral("第 %1 个坐标值不是有限数").arg(i + 1);
    return {};
}

bool Block::Remove(int id) {
    const auto it = std::lower_bound(entities.begin(), entities.end(), id,
                                     [](const Polyline &p, int v) { return p.id < v; });
    if (it == entities.end() || it->id != id) return false;
    entities.erase(it);
    // The limits may have shrunk: rebuilt from what is left, which only an
    // abandoned call ever costs.
    std::vector<Polyline> rest = std::move(entities);
    entities.clear();
    extents.reset();
    for (Polyline &p : rest)
        Add(std::move(p));
    return true;
}

void Block::Add(Polyline polyline) {
    const std::vector<double> &c = polyline.coordinates;
    if (c.size() >= 2) {
        Box b{c[0], c[1], c[0], c[1]};
        for (std::size_t i = 2; i + 1 < c.size(); i += 2) {
            const double x = c[i], y = c[i + 1];
            b.minX = std::min(b.minX, x);
            b.maxX = std::max(b.maxX, x);
            b.minY = std::min(b.minY, y);
            b.maxY = std::max(b.maxY, y);
        }
        polyline.box = b;
        if (!extents) extents = b;
        extents->minX = std::min(extents->minX, b.minX);
        extents->maxX = std::max(extents->maxX, b.maxX);
        extents->minY = std::min(extents->minY, b.minY);
        extents->maxY = std::max(extents->maxY, b.maxY);
    }
    entities.push_back(std::move(polyline));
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
    block.Add({id, std::move(coordinates)});
    emit EntityAdded(&drawing, &block, id);
    return id;
}

void Host::RemovePolyline(Drawing &drawing, Block &block, int id) {
    if (block.Remove(id)) emit EntityRemoved(&drawing, &block, id);
}

void Host::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    emit VisibleChanged(visible);
}

} // namespace cadhost
