#include "output/colour_codes.h"

#include <gtest/gtest.h>

#include "door/state.h"
#include "output/output_helpers.h"
#include "output/translate.h"

namespace {

class ColourCodesTest : public ::testing::Test {
protected:
    void SetUp() override { freshOutputDoor(); }
};

TEST_F(ColourCodesTest, TranslatesByTheTables) {
    struct Case {
        const char* emulation;
        std::string text, expected;
    } cases[] = {
        {"ANS", "@X1FHello", "\x1b[1;37;44mHello"},
        {"ASC", "@X1FHello", "Hello"},
        {"ans", "@X1F", "\x1b[1;37;44m"},
        {"", "@X1F!", "!"},
        {"ANSI", "@X1F!", "!"},
        {"ANS", "@x1F", "\x1b[1;37;44m"},
        {"ANS", "@X1f", "\x1b[1;30;44m"},      // lower-case foreground is no digit
        {"ANS", "@Xa7", "\x1b[0;37;42;5m"},    // the background digit is upper-cased: A
        {"ANS", "@XZZ", "\x1b[1;30;47m"},
        {"ANS", "@X9E", "\x1b[1;33;44;5m"},
        {"ANS", "@X07", "\x1b[0;37;40m"},
        {"ANS", "@XF0", "\x1b[0;30;47;5m"},
        {"ANS", "@X8C", "\x1b[1;31;40;5m"},
        {"ANS", "@X3B@X46", "\x1b[1;36;46m\x1b[0;33;41m"},
        // Cut off by the end of the text: the missing digits are "any other".
        {"ANS", "ab@X", "ab\x1b[1;30;47m"},
        {"ANS", "ab@X1", "ab\x1b[1;30;44m"},
        {"ASC", "ab@X1", "ab"},
    };
    for (const Case& c : cases) {
        dropFile.emulation = c.emulation;
        EXPECT_EQ(joined(translateCodes(c.text)), c.expected) << c.emulation << " " << c.text;
    }
}

TEST_F(ColourCodesTest, ClearScreenInEveryEmulationResetsTheLineCount) {
    struct Case {
        const char* emulation;
        std::string text, expected;
    } cases[] = {
        // The clear homes the cursor too: VT100-family terminals leave it
        // put. It paints in the current colour (the screen's, or the text's
        // latest colour code; not twice when that comes right before it).
        {"ANS", "@CLS@Hi", "\x1b[0;37;40m\x1b[2J\x1b[HHi"},
        {"ANS", "@cls@", "\x1b[0;37;40m\x1b[2J\x1b[H"},
        {"ANS", "@X1E@CLS@", "\x1b[1;33;44m\x1b[2J\x1b[H"},
        {"ANS", "@X9Ex@CLS@", "\x1b[1;33;44;5mx\x1b[1;33;44;5m\x1b[2J\x1b[H"},
        {"ASC", "@Cls@x", "\fx"},
        {"", "@CLS@", "\f"},
    };
    for (const Case& c : cases) {
        dropFile.emulation = c.emulation;
        session.lineCount = 9;
        EXPECT_EQ(joined(translateCodes(c.text)), c.expected) << c.text;
        EXPECT_EQ(session.lineCount, 1) << c.text;
    }
    session.lineCount = 9;
    EXPECT_EQ(joined(translateCodes("@CLS")), "@CLS");   // no closing "@": no clear
    EXPECT_EQ(session.lineCount, 9);
}

TEST_F(ColourCodesTest, EmulationSwitchTakesEffectAtTheNextCode) {
    EXPECT_EQ(joined(translateCodes("@X1Fa")), "\x1b[1;37;44ma");
    dropFile.emulation = "ASC";
    EXPECT_EQ(joined(translateCodes("@X1Fa@CLS@")), "a\f");
}

}  // namespace
