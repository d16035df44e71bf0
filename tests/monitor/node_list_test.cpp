// The node list: which node<N>.sock entries count, and what changed between
// two scans.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "monitor/monitor_helpers.h"
#include "node_list.h"

namespace {

// Each number is followed by a space, so nodes 2 and 12 give "2 12 " and an empty list gives "".
// The order stays visible, so comparing the text checks the order too.
std::string nodesText(const std::vector<NodeSocket>& nodes) {
    std::string text;
    for (const NodeSocket& n : nodes) text += std::to_string(n.node) + " ";
    return text;
}

std::string endedText(const std::vector<int>& nodes) {
    std::string text;
    for (int n : nodes) text += std::to_string(n) + " ";
    return text;
}

struct CompareCase {
    const char* name;
    std::vector<NodeSocket> before;
    std::vector<NodeSocket> now;
    const char* started;
    const char* ended;
};

void PrintTo(const CompareCase& row, std::ostream* os) { *os << row.name; }

// Both lists are in node order, and each entry is node, path, inode. In "interleaved", node 1 is
// only in the first list and has ended, 2 and 9 are only in the second and have started, and 4 is
// the same in both and is not reported. In "socket_replaced" node and path stay the same, but the
// inode goes from 50 to 51, so node 5 counts as both ended and started.
const CompareCase kCompareCases[] = {
    {"nothing_running", {}, {}, "", ""},
    {"first_nodes", {}, {{1, "a", 10}, {3, "c", 30}}, "1 3 ", ""},
    {"unchanged", {{1, "a", 10}, {3, "c", 30}}, {{1, "a", 10}, {3, "c", 30}}, "", ""},
    {"one_ends", {{1, "a", 10}, {2, "b", 20}, {3, "c", 30}}, {{1, "a", 10}, {3, "c", 30}}, "", "2 "},
    {"all_end", {{1, "a", 10}, {2, "b", 20}}, {}, "", "1 2 "},
    {"interleaved", {{1, "a", 10}, {4, "d", 40}}, {{2, "b", 20}, {4, "d", 40}, {9, "i", 90}}, "2 9 ", "1 "},
    {"socket_replaced", {{5, "e", 50}}, {{5, "e", 51}}, "5 ", "5 "},
};

class CompareNodes : public ::testing::TestWithParam<CompareCase> {};
TEST_P(CompareNodes, StartsAndEnds) {
    const NodeChanges changes = compareNodes(GetParam().before, GetParam().now);
    EXPECT_EQ(nodesText(changes.started), GetParam().started);
    EXPECT_EQ(endedText(changes.ended), GetParam().ended);
}
INSTANTIATE_TEST_SUITE_P(Cases, CompareNodes, ::testing::ValuesIn(kCompareCases),
                         [](const auto& row) { return std::string(row.param.name); });

class NodeFolder : public TempFolderTest {
protected:
    // The base version must still be called, since it deletes the folder. Closing a descriptor
    // doesn't remove the socket's entry from the folder.
    void TearDown() override {
        for (int fd : sockets_) close(fd);
        TempFolderTest::TearDown();
    }
    // bind alone creates the socket entry in the folder, which is all a scan needs, so nothing
    // here accepts connections. The descriptor is kept so that TearDown can close it.
    void listen(const std::string& name) {
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = dir_ + "/" + name;
        // The address starts zeroed and the copy stops one byte short of the array, so the path is
        // always terminated.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        sockets_.push_back(fd);
    }
    std::vector<int> sockets_;
};

// The sockets are made with 12 before 2, and sorting by name would also put "node12.sock" first,
// so "2 12 " proves an order by number. "node3.sock" has a fitting name but is a regular file, so
// the kind of entry counts as well as its name.
TEST_F(NodeFolder, OnlyNodeSocketsInNodeOrder) {
    listen("node12.sock");
    listen("node2.sock");
    listen("node02.sock");         // not how a node names its socket
    listen("other.sock");
    std::ofstream(dir_ + "/node3.sock") << "a file, not a socket";
    std::ofstream(dir_ + "/monitor-8023.token") << "x";
    const std::vector<NodeSocket> found = scanNodeSockets(dir_);
    EXPECT_EQ(nodesText(found), "2 12 ");
    // This stops the test on a wrong count, because the lines below index into the list.
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].path, dir_ + "/node2.sock");
    EXPECT_NE(found[0].inode, 0u);
}

TEST_F(NodeFolder, MissingFolderIsNoNodes) {
    EXPECT_TRUE(scanNodeSockets(dir_ + "/none").empty());
}

}  // namespace
