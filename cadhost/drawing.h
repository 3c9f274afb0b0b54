#pragma once
// The host's drawing database: open drawings, each with a model space and a
// paper space holding lightweight polylines. Plain data plus change signals;
// the D-Bus objects, the view and the DXF writer all work on it.
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace cadhost {

// The bounding box of a block's or an entity's vertices, as the four limits
// themselves (a width could overflow where the limits do not).
struct Box {
    double minX, minY, maxX, maxY;
};

struct Polyline {
    int id = 0;                      // unique within its drawing, never reused
    std::vector<double> coordinates; // x1, y1, x2, y2, ...; always finite, even count
    Box box{0, 0, 0, 0}; // set by Block::Add, so the view skips what is out of sight unread
};

struct Block {
    std::vector<Polyline> entities;
    // Kept up to date by Add, so no add rescans the block; nullopt when empty.
    std::optional<Box> extents;
    void Add(Polyline polyline);
    bool Remove(int id); // false when there is no such entity
    const Polyline *Find(int id) const;
};

inline const std::optional<Box> &Extents(const Block &block) {
    return block.extents;
}

struct Drawing {
    int serial = 0;  // unique within the host's run, never reused
    QString name;    // "Drawing1.dwg", ...; what the bus calls it, even once saved
    QString savedAs; // the file it was last saved to as DXF, for the title; empty before
    Block modelSpace;
    Block paperSpace;
    int nextId = 1;
};

// Why a vertex list cannot become a polyline; empty when it can.
QString RefuseVertices(const std::vector<double> &coordinates);
// More vertices than any drawing we are willing to hold in one entity.
inline constexpr std::size_t MaxVertices = std::size_t{1} << 20;

// The program's state: its drawings, the active one, and whether its window
// shows. Owned by main; every change is announced.
class Host : public QObject {
    Q_OBJECT
public:
    Host();

    Drawing &NewDrawing();        // opens an empty drawing and makes it active
    void Close(Drawing &drawing); // the most recently opened other drawing becomes active
    void Activate(Drawing &drawing);

    Drawing *Active() const { return active_; }
    Drawing *Find(int serial) const;
    const std::vector<std::unique_ptr<Drawing>> &Drawings() const { return drawings_; }

    // Adds a polyline to a block of a drawing; the vertices must have passed
    // RefuseVertices. Returns the new entity's id.
    int AddPolyline(Drawing &drawing, Block &block, std::vector<double> coordinates);
    // Takes a polyline out again (a call that added it was abandoned); its id
    // stays used. Nothing happens when it is not there.
    void RemovePolyline(Drawing &drawing, Block &block, int id);

    bool Visible() const { return visible_; }
    void SetVisible(bool visible);

signals:
    void DrawingsChanged(); // opened, closed or activated
    void EntityAdded(Drawing *drawing, Block *block, int id);
    void EntityRemoved(Drawing *drawing, Block *block, int id);
    void VisibleChanged(bool visible);

private:
    std::vector<std::unique_ptr<Drawing>> drawings_;
    Drawing *active_ = nullptr;
    int nextSerial_ = 1;
    bool visible_ = false;
};

} // namespace cadhost
