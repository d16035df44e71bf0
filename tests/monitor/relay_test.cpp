// The browser queue: reading from the nodes stops above the high mark and
// starts again below the low mark; nothing is dropped in between.
#include <string>

#include <gtest/gtest.h>

#include "page_messages.h"
#include "relay.h"

namespace {

// The marks are small so that a handful of pushes crosses them. The headroom is room in front of
// each stored message and doesn't count towards the bytes held.
Relay smallRelay() {
    Relay relay;
    relay.highMark = 1000;
    relay.lowMark = 300;
    relay.headroom = 16;
    return relay;
}

TEST(RelayBackPressure, PausesOncePastHighAndResumesOnceBelowLow) {
    Relay relay = smallRelay();
    const std::string chunk(200, 'x');
    int pauses = 0;
    // The comparison binds tighter than +=, so each pause adds 1. Five chunks of 200 bytes come to
    // exactly 1000.
    for (int i = 0; i < 5; ++i) pauses += relayPush(relay, chunk) == FlowChange::pause;
    EXPECT_EQ(pauses, 0) << "1000 bytes is at the mark, not past it";
    // The sixth chunk makes 1200, past the mark of 1000. Only the push that crosses it reports the
    // pause.
    EXPECT_EQ(relayPush(relay, chunk), FlowChange::pause);
    EXPECT_EQ(relayPush(relay, chunk), FlowChange::none) << "already paused";
    // Seven chunks of 200 bytes; the 7 x 16 bytes of headroom are left out.
    EXPECT_EQ(relay.bytes, 1400u);

    int resumes = 0;
    int sent = 0;
    // The count falls from 1400 by 200 with each pop. After five pops 400 bytes are left, still
    // not below 300; the sixth leaves 200 and resumes; the seventh empties the queue and reports
    // no second change.
    while (relayFront(relay)) {
        EXPECT_EQ(relayFront(relay)->size(), 16u + 200u);
        const FlowChange change = relayPop(relay);
        ++sent;
        if (change == FlowChange::resume) {
            ++resumes;
            EXPECT_LT(relay.bytes, 300u);
            EXPECT_EQ(sent, 6) << "resumes as soon as 200 bytes are left";
        }
    }
    EXPECT_EQ(resumes, 1);
    EXPECT_EQ(sent, 7) << "every queued message is still sent";
    EXPECT_EQ(relay.bytes, 0u);
    // Popping an empty queue is allowed and changes nothing.
    EXPECT_EQ(relayPop(relay), FlowChange::none);
}

TEST(RelayBackPressure, TheHighMarkGrowsWithTheNodesWatched) {
    Relay relay = smallRelay();
    relay.perNodeMark = 100;
    relay.watched = 3;
    const std::string chunk(260, 'x');
    // Five chunks of 260 bytes make 1300, exactly the raised mark of 1000 + 3 x 100, so there is
    // no pause yet. The sixth makes 1560.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(relayPush(relay, chunk), FlowChange::none) << i;
    EXPECT_EQ(relayPush(relay, chunk), FlowChange::pause) << "past 1000 + 3 x 100";
}

TEST(RelayBackPressure, KeepsOrderAndHeadroom) {
    Relay relay = smallRelay();
    relayPush(relay, "first");
    relayPush(relay, "second");
    ASSERT_NE(relayFront(relay), nullptr);
    EXPECT_EQ(relayFront(relay)->substr(16), "first");
    // The headroom is zero-filled, and the text starts right behind it at byte 16.
    EXPECT_EQ(relayFront(relay)->substr(0, 16), std::string(16, '\0'));
    relayPop(relay);
    EXPECT_EQ(relayFront(relay)->substr(16), "second");
}

TEST(PageMessages, NodeNumberAndPayloadRoundTrip) {
    PageCommand command;
    const std::string keys = pageMessage('k', 225, "\x1bOP");   // the command points into it
    ASSERT_TRUE(parsePageCommand(keys, command));
    EXPECT_EQ(command.type, 'k');
    EXPECT_EQ(command.node, 225);
    EXPECT_EQ(command.payload, "\x1bOP");
    // 300 doesn't fit in one byte, so this fails if the header keeps only the low byte of the node
    // number. It also shows that an empty payload is accepted.
    const std::string take = pageMessage('t', 300, "");
    ASSERT_TRUE(parsePageCommand(take, command));
    EXPECT_EQ(command.node, 300);
    const std::string screen = pageMessage('S', 1, "x");
    EXPECT_FALSE(parsePageCommand(screen, command)) << "a monitor-to-page type";
    EXPECT_FALSE(parsePageCommand("k\x01", command)) << "shorter than a header";
}

}  // namespace
