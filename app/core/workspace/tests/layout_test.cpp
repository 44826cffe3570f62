/*
 * Checks that layout trees survive reading and writing, that malformed ones are refused with exact
 * messages, and that equality covers the whole tree. The last test follows a layout into a `Tab`,
 * where the docked panes are joined by floating ones. Trees come from JSON text in the reading
 * tests and from `Layout::split` and `Layout::pane` in the others.
 */
#include "app/core/workspace/layout.h"

#include <gtest/gtest.h>

#include "app/core/workspace/tab.h"
#include "support/json/parser.h"
#include "support/json/writer.h"

namespace app {
namespace {

// Parse errors and layout errors leave through the same result, so a test can compare the message
// without caring which step failed.
Result<Layout> readLayout(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return v.error();
    return Layout::read(*v);
}

// Compared character for character with the writer's output, so the order of the keys and the lack
// of spaces matter.
const char* kTree =
    R"({"type":"split","axis":"horizontal","ratio":0.5,"first":{"type":"block","block_id":"t1"},)"
    R"("second":{"type":"split","axis":"vertical","ratio":0.5,"first":{"type":"block",)"
    R"("block_id":"t2"},"second":{"type":"block","block_id":"t3"}}})";

TEST(LayoutTree, ReadsWalksAndWritesBack) {
    auto leaf = readLayout(R"({"type":"block","block_id":"t4"})");
    ASSERT_TRUE(leaf.ok());
    EXPECT_EQ(leaf->panes(), std::vector<std::string>{"t4"});

    auto tree = readLayout(kTree);
    ASSERT_TRUE(tree.ok()) << tree.message();
    // Depth first, with the first child before the second: "t1" is the left leaf, and "t2" and
    // "t3" come from the nested split.
    EXPECT_EQ(tree->panes(), (std::vector<std::string>{"t1", "t2", "t3"}));
    EXPECT_EQ(json::write(tree->toJson()), kTree);

    // The ratio is spelled as an integer and must still read as a number. It also lies above the
    // 0.95 limit of resize requests, and reading must leave it at 1.
    auto whole = readLayout(
        R"({"type":"split","axis":"vertical","ratio":1,"first":{"type":"block","block_id":"a"},)"
        R"("second":{"type":"block","block_id":"b"}})");
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole->ratio(), 1.0);
}

TEST(LayoutTree, Refusals) {
    // The messages are compared whole, so rewording one breaks its row. In the last row the bad
    // node is the second child of a valid split, which shows that an error deep in the tree
    // refuses all of it.
    struct {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"type":"grid"})", "unknown layout node"},
        {R"({"block_id":"t1"})", "missing field `type`"},
        {R"({"type":"block"})", "missing field `block_id`"},
        {R"({"type":"split","axis":"horizontal","ratio":0.5,"first":{"type":"block","block_id":"a"}})",
         "missing field `second`"},
        {R"({"type":"split","axis":"diagonal","ratio":0.5,"first":{"type":"block","block_id":"a"},)"
         R"("second":{"type":"block","block_id":"b"}})",
         "unknown variant `diagonal`, expected `horizontal` or `vertical`"},
        {R"({"type":"split","axis":"vertical","ratio":0.5,"first":{"type":"block","block_id":"a"},)"
         R"("second":{"type":"nope"}})",
         "unknown layout node"},
    };
    for (const auto& c : cases) EXPECT_EQ(readLayout(c.json).message(), c.error) << c.json;
}

TEST(LayoutTree, StructuralEquality) {
    const Layout a = Layout::split(Axis::horizontal, 0.5, Layout::pane("t1"), Layout::pane("t2"));
    EXPECT_EQ(a, Layout::split(Axis::horizontal, 0.5, Layout::pane("t1"), Layout::pane("t2")));
    // Ratios are compared without a tolerance: a difference of 0.0000001 makes the trees unequal.
    EXPECT_NE(a, Layout::split(Axis::horizontal, 0.5000001, Layout::pane("t1"), Layout::pane("t2")));
    EXPECT_NE(a, Layout::split(Axis::horizontal, 0.5, Layout::pane("t2"), Layout::pane("t1")));
    EXPECT_NE(a, Layout::split(Axis::vertical, 0.5, Layout::pane("t1"), Layout::pane("t2")));
    EXPECT_NE(Layout::pane("t1"), a);
}

TEST(TabRecord, PanesDockedFirstThenFloating) {
    WindowSnapshot w;
    w.windowID = "w1";
    w.layout = Layout::split(Axis::vertical, 0.5, Layout::pane("t1"), Layout::pane("t2"));
    w.selectedBlock = "t2";
    w.zoomedBlock = "t2";
    // "t5" stands before "t3" so that sorting the floating panes by id would be noticed.
    w.floating = std::vector<FloatingPane>{{"t5", {0.2, 0.2, 0.6, 0.6}}, {"t3", {0, 0, 1, 1}}};
    const Tab tab = Tab::from(w);
    EXPECT_EQ(tab.panes(), (std::vector<std::string>{"t1", "t2", "t5", "t3"}));
    EXPECT_TRUE(tab.zoomed);
    EXPECT_TRUE(tab.isFloating("t5"));
    EXPECT_TRUE(tab.isFloating("t3"));
    EXPECT_FALSE(tab.isFloating("t1"));

    const Tab placeholder = Tab::placeholder();
    // The placeholder still has one docked leaf, so its list holds one empty id and is not itself
    // empty. That leaf is not floating, hence the false below.
    EXPECT_EQ(placeholder.panes(), std::vector<std::string>{""});
    EXPECT_FALSE(placeholder.isFloating(""));
}

}  // namespace
}  // namespace app
