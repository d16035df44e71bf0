#include "util/node.h"

#include <gtest/gtest.h>

struct NodeCase {
    const char* text;
    int expected;
};

// The door's, the bulletin's and attach's command lines all take the node
// this way: a value outside 1 to 225 is no node, judged before any cut.
TEST(NodeNumberOf, Table) {
    const NodeCase cases[] = {
        {"1", 1},     {"225", 225}, {"07", 7},   {"$E1", 225}, {"$e1", 225}, {" 12", 12},
        {"0", 0},     {"226", 0},   {"-1", 0},   {"65537", 0}, {"$10001", 0}, {"", 0},
        {"abc", 0},   {"12a", 0},   {"$", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(nodeNumberOf(c.text), c.expected) << '"' << c.text << '"';
}

TEST(NodeFileName, DecimalOrAsTyped) {
    EXPECT_EQ(nodeFileName("CONFIG.", 7), "CONFIG.7");
    EXPECT_EQ(nodeFileName("LOG", 225, ".TXT"), "LOG225.TXT");
    EXPECT_EQ(nodeFileName("node", 12, ".sock"), "node12.sock");
    // The existence checks look under the name the BBS gave.
    EXPECT_EQ(nodeFileName("CONFIG.", std::string("01")), "CONFIG.01");
}
