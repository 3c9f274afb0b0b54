// What the client and cadhost agree on, checked against the names and paths
// as a script writes them: the bus-name rule and the object paths.
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include "protocol/protocol.h"

namespace {

using protocol::Node;
using protocol::PathParts;
using protocol::Space;

struct BusNameCase {
    const char *className;
    const char *busName;
};

void PrintTo(const BusNameCase &c, std::ostream *os) {
    *os << c.className;
}

class BusNameRule : public ::testing::TestWithParam<BusNameCase> {};

TEST_P(BusNameRule, MapsClassNameToOneValidBusName) {
    EXPECT_EQ(protocol::BusName(QString::fromUtf8(GetParam().className)),
              QString::fromUtf8(GetParam().busName));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BusNameRule,
    ::testing::Values(BusNameCase{"autocad.Application", "local.progid.autocad.application"},
                      BusNameCase{"AutoCAD.APPLICATION", "local.progid.autocad.application"},
                      BusNameCase{"AutoCAD.Application.24", "local.progid.autocad.application._24"},
                      BusNameCase{"My App.Doc$", "local.progid.my_app.doc_"},
                      BusNameCase{"Excel", "local.progid.excel"}),
    [](const auto &info) { return "Case" + std::to_string(info.index); });

TEST(BusNameRule, RefusesEmptyElements) {
    for (const char *bad : {"", ".", "autocad..Application", "autocad."})
        EXPECT_EQ(protocol::BusName(QString::fromLatin1(bad)), std::nullopt) << bad;
}

struct PathCase {
    const char *path;
    PathParts parts;
};

void PrintTo(const PathCase &c, std::ostream *os) {
    *os << c.path;
}

// The path the builders make for what a path names.
QString Build(const PathParts &p) {
    switch (p.node) {
    case Node::Application:
        return protocol::ApplicationPath();
    case Node::Documents:
        return protocol::DocumentsPath();
    case Node::Document:
        return protocol::DocumentPath(p.document);
    case Node::Block:
        return protocol::BlockPath(p.document, p.space);
    case Node::Entity:
        return protocol::EntityPath(p.document, p.space, p.entity);
    }
    return {};
}

class ObjectPaths : public ::testing::TestWithParam<PathCase> {};

// Parsing and building agree on every path that names an object.
TEST_P(ObjectPaths, ParseAsBuilt) {
    const PathCase &c = GetParam();
    EXPECT_EQ(Build(c.parts), QString::fromLatin1(c.path));
    const std::optional<PathParts> parts = protocol::ParsePath(QString::fromLatin1(c.path));
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(parts->node, c.parts.node);
    EXPECT_EQ(Build(*parts), QString::fromLatin1(c.path));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectPaths,
    ::testing::Values(
        PathCase{"/", {Node::Application}},
        PathCase{"/Documents", {Node::Documents}},
        PathCase{"/Documents/3", {Node::Document, 3}},
        PathCase{"/Documents/3/ModelSpace", {Node::Block, 3, Space::Model}},
        PathCase{"/Documents/3/PaperSpace", {Node::Block, 3, Space::Paper}},
        PathCase{"/Documents/12/ModelSpace/7", {Node::Entity, 12, Space::Model, 7}},
        PathCase{"/Documents/1/PaperSpace/2147483647", {Node::Entity, 1, Space::Paper, 2147483647}}),
    [](const auto &info) { return "Case" + std::to_string(info.index); });
// clang-format on

// Nothing else names an object: not another spelling of a number or an
// element, nor a path below an entity.
TEST(ObjectPaths, NothingElseParses) {
    for (const char *path :
         {"", "/documents", "/Documents/", "/Documents/0", "/Documents/01", "/Documents/+1",
          "/Documents/-1", "/Documents/2147483648", "/Documents/1/modelspace", "/Documents/1/Other",
          "/Documents/1/ModelSpace/0", "/Documents/1/ModelSpace/1/x", "/Elsewhere"})
        EXPECT_EQ(protocol::ParsePath(QString::fromLatin1(path)).has_value(), false) << path;
}

} // namespace
