/*
 * Checks how text with @ codes is expanded and spread over three bounded pieces. Most tests hand a
 * whole text to the translator, while one appends items directly to reach the limits exactly. The
 * fixture resets the door first, because codes such as the board name read shared configuration.
 */
#include "output/translate.h"

#include <gtest/gtest.h>

#include "door/state.h"
#include "output/output_helpers.h"

namespace {

class TranslateTest : public ::testing::Test {
protected:
    void SetUp() override { freshOutputDoor(); }
};

struct PieceCase {
    const char* name;
    std::string text;
    size_t sizes[3];
};

// A colour sequence of @X07 is ten characters: ESC [0;37;40m.
const std::string grey = "@X07";

TEST_F(TranslateTest, PieceRuleAtTheEdges) {
    // A colour may fill a piece only up to 253, a plain character up to 254. So 243 + 10 = 253
    // stays and leaves room for the b, while 244 + 10 = 254 moves the colour on.
    const PieceCase cases[] = {
        {"255 plain", std::string(255, 'a'), {254, 1, 0}},
        {"254 plain", std::string(254, 'a'), {254, 0, 0}},
        {"253 plain then colour", std::string(253, 'a') + grey, {253, 10, 0}},
        {"243 plain then colour fills to 253", std::string(243, 'a') + grey + "b", {254, 0, 0}},
        {"244 plain then colour moves on", std::string(244, 'a') + grey + "b", {244, 11, 0}},
        {"plain after colour moves on", std::string(243, 'a') + grey + "bc", {254, 1, 0}},
    };
    for (const PieceCase& c : cases) {
        Pieces p = translateCodes(c.text);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(p.piece[i].size(), c.sizes[i]) << c.name << " piece " << i + 1;
    }
}

TEST_F(TranslateTest, PiecesKeepTheOrderOfTheText) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "@X1F" + std::string(1, static_cast<char>('A' + i % 26));
    Pieces p = translateCodes(text);
    std::string expected;
    for (int i = 0; i < 60; ++i) expected += "\x1b[1;37;44m" + std::string(1, static_cast<char>('A' + i % 26));
    EXPECT_EQ(joined(p), expected);   // 660 characters fit in three pieces
    EXPECT_LE(p.piece[0].size(), 254u);
    EXPECT_LE(p.piece[1].size(), 254u);
    // The first two pieces hold at most 508 of the 660, so the third must receive some.
    EXPECT_FALSE(p.piece[2].empty());
}

// Three pieces hold at most 763 characters; the tail is dropped.
TEST_F(TranslateTest, OutputBeyondPieceThreeIsDropped) {
    TranslateState state;
    const std::string a(200, 'a'), b(200, 'b'), c(200, 'c'), d(200, 'd'), e(10, 'e');
    for (const std::string* item : {&a, &b, &c, &d, &e}) appendItem(state, *item);
    EXPECT_EQ(state.pieces.piece[0], a);
    EXPECT_EQ(state.pieces.piece[1], b);
    // An item that does not fit moves on whole, but the third piece has nowhere to pass it: 200 +
    // 55 of the d's makes 255, and the e's are lost.
    EXPECT_EQ(state.pieces.piece[2], c + std::string(55, 'd'));

    TranslateState full;
    appendItem(full, std::string(254, 'x'));
    appendItem(full, std::string(254, 'y'));
    appendItem(full, std::string(260, 'z'));
    EXPECT_EQ(joined(full.pieces).size(), 763u);
    appendItem(full, "more", ItemKind::colour);
    EXPECT_EQ(joined(full.pieces).size(), 763u);
}

TEST_F(TranslateTest, LongSubstitutionsFillAllThreePieces) {
    doorConfig.boardName = std::string(200, 'B');
    Pieces p = translateCodes("@BOARDNAME@@BOARDNAME@@BOARDNAME@@BOARDNAME@@BOARDNAME@");
    // Five names make 1000 characters: one whole in each of the first two pieces, then one and 55
    // characters of the next.
    EXPECT_EQ(p.piece[0].size(), 200u);
    EXPECT_EQ(p.piece[1].size(), 200u);
    EXPECT_EQ(p.piece[2].size(), 255u);
}

TEST_F(TranslateTest, PlainTextAndStrayCharactersPassThrough) {
    struct Case {
        std::string text, expected;
    } cases[] = {
        {"", ""},
        {"Hello, world", "Hello, world"},
        {"mail: sysop@", "mail: sysop@"},
        {"a:", "a:"},
        {"\x1b[1m\r\n", "\x1b[1m\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(joined(translateCodes(c.text)), c.expected) << c.text;
}

}  // namespace
