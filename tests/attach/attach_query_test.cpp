// A viewer's connect to a node socket: what it reports for each kind of
// socket file, and that it never waits on a node that takes no joins.
#include "attach/attach_query.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace {

class ConnectTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (int fd : fds) close(fd);
    }
    int bound(int backlog, bool listening, const std::string& at = {}) {
        const std::string& name = at.empty() ? path : at;
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
        EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        if (listening) {
            EXPECT_EQ(listen(fd, backlog), 0);
        }
        fds.push_back(fd);
        return fd;
    }
    TempFolder folder{"zorva-connect"};
    const std::string dir = folder.path;
    const std::string path = dir + "/node1.sock";
    std::vector<int> fds;
};

TEST_F(ConnectTest, TellsAMissingSocketFromAStaleOne) {
    ConnectOutcome outcome{};
    std::string error;
    EXPECT_LT(connectNodeSocket(path, outcome, error), 0);
    EXPECT_EQ(outcome, ConnectOutcome::missing);

    bound(1, false);   // bound, never listening: a killed node's file
    EXPECT_LT(connectNodeSocket(path, outcome, error), 0);
    EXPECT_EQ(outcome, ConnectOutcome::stale);
}

// A node that stopped accepting: once its backlog is full, a further join
// is refused at once with the reason, and a join that got through blocks
// again for the caller's reads.
TEST_F(ConnectTest, ANodeWhoseBacklogIsFullIsReportedAtOnce) {
    bound(0, true);
    ConnectOutcome outcome = ConnectOutcome::connected;
    std::string error;
    int tries = 0;
    while (outcome == ConnectOutcome::connected && tries++ < 64) {
        const int fd = connectNodeSocket(path, outcome, error);
        if (fd >= 0) {
            EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            fds.push_back(fd);
        }
    }
    EXPECT_EQ(outcome, ConnectOutcome::failed);
    EXPECT_NE(error.find("takes no more viewers"), std::string::npos) << error;
}

// Every killed node's socket in the folder goes, however many there are.
TEST_F(ConnectTest, QueryingTheNodesRemovesEveryStaleSocket) {
    for (const char* name : {"/node1.sock", "/node2.sock", "/node7.sock"}) bound(1, false, dir + name);
    AttachPlace place;
    place.dir = dir;
    place.uid = static_cast<unsigned>(geteuid());
    EXPECT_TRUE(queryNodes(place, 100).empty());
    for (const char* name : {"/node1.sock", "/node2.sock", "/node7.sock"})
        EXPECT_NE(access((dir + name).c_str(), F_OK), 0) << name;
}

}  // namespace
