#include "attach/attach_queue.h"
#include "attach/attach_frame.h"
#include "attach/attach_peer.h"

#include <gtest/gtest.h>

namespace {

std::string frameOf(char type, size_t size) {
    std::string out;
    appendFrame(out, type, std::string(size, type));
    return out;
}

// What a viewer reading the queue's bytes would get.
std::string typesRead(const std::string& bytes) {
    FrameReader reader;
    frameReaderFeed(reader, bytes.data(), bytes.size());
    std::string types;
    Frame f;
    while (frameReaderTake(reader, f) == FrameStatus::ready) types += f.type;
    EXPECT_TRUE(reader.pending.empty());
    return types;
}

TEST(ViewerQueue, FramesFitUntilTheLimitThenTheQueueIsDropped) {
    ViewerQueue q;
    q.limit = 1000;
    EXPECT_TRUE(queuePush(q, frameOf('U', 400)));
    EXPECT_TRUE(queuePush(q, frameOf('U', 400)));
    EXPECT_FALSE(q.dropped);
    EXPECT_FALSE(queuePush(q, frameOf('U', 400)));
    EXPECT_TRUE(q.dropped);
    EXPECT_TRUE(queueEmpty(q));
    // A frame larger than the limit still goes into an empty queue.
    EXPECT_TRUE(queuePush(q, frameOf('S', 5000)));
    EXPECT_EQ(typesRead(q.bytes), "S");
}

TEST(ViewerQueue, APartlyWrittenFrameIsFinishedWhenTheRestIsDropped) {
    ViewerQueue q;
    q.limit = 1000;
    const std::string first = frameOf('S', 300);
    queuePush(q, first);
    queuePush(q, frameOf('U', 300));
    std::string written = q.bytes.substr(0, 100);
    queueSent(q, 100);
    EXPECT_FALSE(queuePush(q, frameOf('U', 600)));
    EXPECT_EQ(q.bytes.size(), first.size() - 100);
    written += q.bytes;
    queueSent(q, q.bytes.size());
    EXPECT_TRUE(queueEmpty(q));
    // The viewer's stream holds whole frames only: the first, then what
    // comes after the resync.
    queuePush(q, frameOf('S', 10));
    written += q.bytes;
    EXPECT_EQ(typesRead(written), "SS");
}

TEST(ViewerQueue, SentBytesAcrossFrameBoundaries) {
    ViewerQueue q;
    for (int i = 0; i < 3; ++i) queuePush(q, frameOf('U', 10));   // 15 bytes each
    queueSent(q, 20);
    EXPECT_EQ(q.frames.size(), 2u);
    EXPECT_TRUE(q.headStarted);
    queueSent(q, 10);
    EXPECT_EQ(q.frames.size(), 1u);
    EXPECT_FALSE(q.headStarted);
    // Dropping now keeps nothing: no frame is under way.
    q.limit = 20;
    EXPECT_FALSE(queuePush(q, frameOf('U', 10)));
    EXPECT_TRUE(queueEmpty(q));
}

TEST(AttachPeer, OwnUserRootAndGroupMembersOnly) {
    AttachPlace alone;
    AttachPlace grouped;
    grouped.grouped = true;
    grouped.gid = 500;
    struct Case {
        const char* what;
        PeerCredentials peer;
        bool alone, grouped;
    } cases[] = {
        {"the node's own user", {true, 1000, 1000, {}}, true, true},
        {"root", {true, 0, 0, {}}, true, true},
        {"another user", {true, 1001, 1001, {}}, false, false},
        {"another user of the group", {true, 1001, 500, {}}, false, true},
        {"another user with the group as a supplementary one", {true, 1001, 1001, {20, 500}}, false, true},
        // SO_PEERCRED failed: the ids left as they were must not let it in,
        // not even as root's or the group's.
        {"a peer the kernel could not name", {false, 0, 500, {}}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(peerMayAttach(c.peer, 1000, alone), c.alone) << c.what;
        EXPECT_EQ(peerMayAttach(c.peer, 1000, grouped), c.grouped) << c.what;
    }
}

// The viewer's side: keys go only to a node run by the viewer's own user,
// root, or the owner of the board's CONFIG.<node>; a refusal names whom it
// found.
TEST(AttachPeer, AViewerTrustsItsOwnUserRootAndTheBoardsUserOnly) {
    struct Case {
        const char* what;
        PeerCredentials peer;
        long configOwner;
        bool trusted;
    } cases[] = {
        {"the viewer's own user", {true, 1000, 1000, {}}, 1002, true},
        {"root", {true, 0, 0, {}}, -1, true},
        {"the owner of CONFIG", {true, 1002, 1002, {}}, 1002, true},
        {"a member of the attach group", {true, 1001, 500, {}}, 1002, false},
        {"anyone, with no CONFIG found", {true, 1001, 1001, {}}, -1, false},
        {"a peer the kernel could not name", {false, 0, 0, {}}, 1002, false},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(nodePeerTrusted(c.peer, 1000, c.configOwner, 3, error), c.trusted) << c.what;
        EXPECT_EQ(error.empty(), c.trusted) << c.what << ": " << error;
    }
    std::string error;
    nodePeerTrusted({true, 65534, 65534, {}}, 1000, 0, 3, error);
    EXPECT_EQ(error, "node 3's socket is served by nobody (uid 65534), not by you, root or the owner of CONFIG.3 "
                     "(root (uid 0)): not connecting (someone else may have put it there)");
}

}  // namespace
