// Terminal key sequences as xterm, VTE, tmux, rxvt and the Linux console
// send them, decoded into the PC keys the door reads; split reads and the
// lone Escape.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "keys/key_decoder.h"

namespace {

// Kept apart from the text after it because a hex escape takes in every hex digit that follows:
// "\x1Bc" in one literal would not be Escape and then c.
const std::string esc = "\x1B";

// The PC's two-byte form of a key without a character: a zero byte, then the scan code. The zero
// is built by count, since a "\0" literal would convert to an empty string. Codes above 127, such
// as 132 for Ctrl-PgUp, go through the same cast to char as in decodeAll, so the two sides compare
// equal.
std::string extended(int scan) {
    return std::string(1, '\0') + std::string(1, static_cast<char>(scan));
}

// Feeds the bytes at one moment, lets every pause run out, returns the keys.
// The caller's line: CP437 bytes as they stand, a cursor-position answer (to
// the charset probe) never a key, whatever its row; the rest as for every
// terminal.
std::string decodeAll(const std::string& bytes, bool callerLine = false) {
    KeyDecoder d;
    // Both switches are set before the first byte goes in, so the whole input is decoded under the
    // same rules.
    d.cp437Input = callerLine;
    d.cursorReports = callerLine;
    keyDecoderFeed(d, bytes, 1000);
    // The sequence pause is the longer of the two, so this one call releases a lone Escape and
    // also drops a sequence that was cut off.
    keyDecoderSettle(d, 1000 + sequencePauseMs);
    std::string keys;
    while (keyDecoderHasKey(d)) keys.push_back(static_cast<char>(keyDecoderTake(d)));
    return keys;
}

// One row: the bytes a terminal sends and the key bytes expected for them. Empty keys mean that
// the input must give no key at all. Bytes holding a NUL need a std::string with an explicit
// length, or they would end at the NUL.
struct SequenceCase {
    const char* name;
    std::string bytes;
    std::string keys;
};

// GoogleTest finds this by the argument's type and prints the row's name in place of raw escape
// bytes.
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

// GoogleTest takes only letters, digits and underscores in a parameter's name, so "Ctrl-@ NUL"
// becomes "Ctrl___NUL". Names within one table must still differ after this replacement. The cast
// is needed because isalnum is undefined for negative char values.
std::string rowName(const ::testing::TestParamInfo<SequenceCase>& p) {
    std::string name;
    for (char c : std::string(p.param.name)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

class SequenceTable : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceTable, DecodesToPcKey) {
    EXPECT_EQ(decodeAll(GetParam().bytes), GetParam().keys) << GetParam().name;
}

// Function keys F1 to F10 run in blocks of ten scan codes: plain from 59, Shift from 84, Ctrl from
// 94, Alt from 104, so Ctrl-F4 is 94 + 3 = 97. The number after the semicolon is one more than a
// sum of Shift 1, Alt 2, Ctrl 4 and Meta 8: in "[1;7P" the 7 means Alt and Ctrl, and Alt's 104 is
// expected. The huge numbers are picked for their remainders: cut to 16 bits, 65537 would be 1
// (Home) and 65547 would be 11 (F1).
INSTANTIATE_TEST_SUITE_P(
    Terminals, SequenceTable,
    ::testing::Values(
        // F1 in each family's form
        SequenceCase{"xterm F1", esc + "OP", extended(59)},
        SequenceCase{"rxvt F1", esc + "[11~", extended(59)},
        SequenceCase{"linux F1", esc + "[[A", extended(59)},
        SequenceCase{"linux F5", esc + "[[E", extended(63)},
        SequenceCase{"F10", esc + "[21~", extended(68)},
        // Shift, Ctrl and Alt forms
        SequenceCase{"xterm Shift-F1", esc + "[1;2P", extended(84)},
        SequenceCase{"old xterm Shift-F1", esc + "O2P", extended(84)},
        SequenceCase{"linux Shift-F3", esc + "[25~", extended(86)},
        SequenceCase{"linux Shift-F10", esc + "[34~", extended(93)},
        SequenceCase{"xterm Shift-F5", esc + "[15;2~", extended(88)},
        SequenceCase{"xterm Ctrl-F10", esc + "[21;5~", extended(103)},
        SequenceCase{"old xterm Ctrl-F4", esc + "O5S", extended(97)},
        SequenceCase{"rxvt Ctrl-F1", esc + "[11^", extended(94)},
        SequenceCase{"xterm Alt-F2", esc + "[1;3Q", extended(105)},
        SequenceCase{"xterm Alt-F9", esc + "[20;3~", extended(112)},
        SequenceCase{"Meta counts as Alt", esc + "[1;9P", extended(104)},
        SequenceCase{"Alt wins over Ctrl", esc + "[1;7P", extended(104)},
        // Alt+letter and Alt+digit (ESC prefix)
        SequenceCase{"Alt-H", esc + "h", extended(35)},
        SequenceCase{"Alt-H shifted", esc + "H", extended(35)},
        SequenceCase{"Alt-C", esc + "c", extended(46)},
        SequenceCase{"Alt-1", esc + "1", extended(120)},
        SequenceCase{"Alt-0", esc + "0", extended(129)},
        // cursor keys, both CSI and SS3
        SequenceCase{"Up", esc + "[A", extended(72)},
        SequenceCase{"Up app mode", esc + "OA", extended(72)},
        SequenceCase{"Down", esc + "[B", extended(80)},
        SequenceCase{"Right", esc + "OC", extended(77)},
        SequenceCase{"Left", esc + "[D", extended(75)},
        SequenceCase{"Ctrl-Left", esc + "[1;5D", extended(115)},
        SequenceCase{"Home", esc + "[H", extended(71)},
        SequenceCase{"Home vt220", esc + "[1~", extended(71)},
        SequenceCase{"Home rxvt", esc + "[7~", extended(71)},
        SequenceCase{"End", esc + "OF", extended(79)},
        SequenceCase{"End vt220", esc + "[4~", extended(79)},
        SequenceCase{"PgUp", esc + "[5~", extended(73)},
        SequenceCase{"PgDn", esc + "[6~", extended(81)},
        SequenceCase{"Ctrl-PgUp", esc + "[5;5~", extended(132)},
        SequenceCase{"Del", esc + "[3~", extended(83)},
        SequenceCase{"Shift-Tab", esc + "[Z", extended(15)},
        SequenceCase{"Shift-Tab as ESC TAB", esc + "\t", extended(15)},
        // ordinary keys
        SequenceCase{"plain text", "ab1", "ab1"},
        SequenceCase{"Backspace DEL", "\x7F", "\x08"},
        // a NUL keeps the two-byte form, so the next key is not its scan code
        SequenceCase{"Ctrl-@ NUL", std::string("\0a", 2), extended(3) + "a"},
        SequenceCase{"NUL cutting off a sequence", esc + std::string("[1\0", 3) + "b", extended(3) + "b"},
        SequenceCase{"Enter", "\r", "\r"},
        SequenceCase{"keypad Enter", esc + "OM", "\r"},
        SequenceCase{"keypad 7", esc + "Ow", "7"},
        SequenceCase{"UTF-8 glyph to CP437", "\xC3\xA4", "\x84"},
        // what is no key
        SequenceCase{"cursor report", esc + "[24;80R", ""},
        SequenceCase{"mouse report", esc + "[<0;10;5M", ""},
        SequenceCase{"focus report", esc + "[I", ""},
        SequenceCase{"bracketed paste keeps the text", esc + "[200~hi" + esc + "[201~", "hi"},
        SequenceCase{"unknown tilde key", esc + "[99~", ""},
        // a number past 16 bits stays too large, never wraps round to a key
        SequenceCase{"huge number is no Home", esc + "[65537~", ""},
        SequenceCase{"huge number is no F1", esc + "[65547~", ""},
        // Escape in combinations
        SequenceCase{"lone Escape after the pause", esc, "\x1B"},
        SequenceCase{"Escape twice", esc + esc, "\x1B\x1B"},
        SequenceCase{"Escape then a key without Alt form", esc + ",", "\x1B,"},
        SequenceCase{"ESC O alone is Alt-O", esc + "O", extended(24)},
        SequenceCase{"Alt-O then a blank", esc + "O ", extended(24) + " "},
        SequenceCase{"Escape inside a sequence restarts it", esc + "[1;" + esc + "OP", extended(59)},
        SequenceCase{"Escape after ESC [ [ restarts it", esc + "[[" + esc + "[A", extended(72)},
        SequenceCase{"sequences back to back", esc + "[A" + esc + "[B" + "x", extended(72) + extended(80) + "x"},
        // ANSI-BBS terminals' own letters
        SequenceCase{"ANSI-BBS End", esc + "[K", extended(79)},
        SequenceCase{"ANSI-BBS PgUp", esc + "[V", extended(73)},
        SequenceCase{"ANSI-BBS PgDn", esc + "[U", extended(81)},
        SequenceCase{"ANSI-BBS Insert", esc + "[@", extended(82)},
        SequenceCase{"rxvt Ctrl-Shift-F1 still", esc + "[11@", extended(94)},
        SequenceCase{"DEL is Backspace", "a\x7F", "a\b"}),
    rowName);

// A fixture of its own, so that these rows run with the caller's settings while the other table
// keeps the defaults.
class CallerSequenceTable : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(CallerSequenceTable, DecodesToPcKey) {
    EXPECT_EQ(decodeAll(GetParam().bytes, true), GetParam().keys) << GetParam().name;
}

// "[1;2R" gives nothing here, though it is Shift-F3 under the default settings, and the high bytes
// pass through without being tried as UTF-8. The remaining rows show that ordinary sequences and
// the lone Escape decode as they do in the first table.
INSTANTIATE_TEST_SUITE_P(
    Caller, CallerSequenceTable,
    ::testing::Values(SequenceCase{"CP437 letters stand", "\x82\x84\xC4", "\x82\x84\xC4"},
                      SequenceCase{"a cursor answer on row 1", esc + "[1;2R", ""},
                      SequenceCase{"a cursor answer on row 1 among keys", "a" + esc + "[1;5Rb", "ab"},
                      SequenceCase{"a cursor answer further down", esc + "[12;4R", ""},
                      SequenceCase{"DEL and BS both Backspace", "\x7F\b", "\b\b"},
                      SequenceCase{"Delete", esc + "[3~", extended(83)},
                      SequenceCase{"F1 SS3", esc + "OP", extended(59)},
                      SequenceCase{"Up", esc + "[A", extended(72)},
                      SequenceCase{"lone Escape", esc, "\x1B"}),
    rowName);

TEST(KeyDecoderTest, TheSysopsTerminalKeepsShiftF3AndItsUtf8) {
    // The same bytes can be a cursor answer for row 1, column 2, or F3 with the Shift modifier. By
    // default the key wins: 84 + 2 = 86.
    EXPECT_EQ(decodeAll(esc + "[1;2R"), extended(86));
    EXPECT_EQ(decodeAll("\xC3\xA9"), "\x82");
}

TEST(KeyDecoderTest, SequenceSplitAcrossReadsIsOneKey) {
    // tmux and ssh may hand a sequence over in pieces, some time apart.
    const std::string sequences[] = {esc + "[21;5~", esc + "[1;2P", esc + "OP", esc + "[[A"};
    for (const std::string& seq : sequences) {
        // Each cut leaves both parts non-empty. The awkward ones are after the first byte, where a
        // lone Escape is held, and after ESC O, which would be Alt-O if nothing followed.
        for (size_t cut = 1; cut < seq.size(); ++cut) {
            KeyDecoder d;
            keyDecoderFeed(d, seq.substr(0, cut), 1000);
            // Only half of the shorter pause has passed, so settling must not release anything
            // yet; the rest then arrives at that same moment.
            keyDecoderSettle(d, 1000 + escapePauseMs / 2);
            EXPECT_FALSE(keyDecoderHasKey(d)) << "cut " << cut;
            keyDecoderFeed(d, seq.substr(cut), 1000 + escapePauseMs / 2);
            ASSERT_TRUE(keyDecoderHasKey(d)) << "cut " << cut;
            EXPECT_EQ(keyDecoderTake(d), 0);
            std::string rest;
            while (keyDecoderHasKey(d)) rest.push_back(static_cast<char>(keyDecoderTake(d)));
            // After the leading zero exactly one byte, the scan code, may remain. More would mean
            // that part of the sequence had leaked out as keys. Which code it is gets checked in
            // the table above, which has all four sequences.
            EXPECT_EQ(rest.size(), 1u) << "cut " << cut;
        }
    }
}

// Keys come out in the order they went in, however feeding and taking
// interleave (a terminal that keeps sending while the door takes keys, a
// paste larger than any batch the decoder keeps).
TEST(KeyDecoderTest, KeysKeepTheirOrderThroughLongPastes) {
    KeyDecoder d;
    std::string sent, taken;
    // A fixed seed, so every run sees the same bursts and letters. Unsigned arithmetic wraps
    // without harm in the generator below.
    uint32_t x = 12345;
    for (int round = 0; round < 40; ++round) {
        // Between 1 and 9000 bytes; the first burst has 1 + 12345 % 9000 = 3346.
        std::string burst(static_cast<size_t>(1 + (x % 9000)), '\0');
        // Only lower-case letters are sent, each of them one key of one byte, so the taken keys
        // can be compared with the sent bytes directly.
        for (char& c : burst) c = static_cast<char>('a' + (x = x * 1103515245u + 12345u) % 26);
        sent += burst;
        keyDecoderFeed(d, burst, 1000);
        // At most 6999 keys are taken per round, fewer than a large burst brings, so new bytes
        // often arrive while older keys are still waiting.
        for (uint32_t n = x % 7000; n > 0 && keyDecoderHasKey(d); --n)
            taken.push_back(static_cast<char>(keyDecoderTake(d)));
    }
    while (keyDecoderHasKey(d)) taken.push_back(static_cast<char>(keyDecoderTake(d)));
    EXPECT_EQ(taken, sent);
    // An empty decoder gives 0, the same value that opens an extended key, so only
    // keyDecoderHasKey can tell the two apart.
    EXPECT_EQ(keyDecoderTake(d), 0);
}

TEST(KeyDecoderTest, LoneEscapeWaitsForItsPause) {
    KeyDecoder d;
    keyDecoderFeed(d, 27, 5000);
    EXPECT_EQ(keyDecoderMsUntilSettled(d, 5000), static_cast<int>(escapePauseMs));
    // One millisecond short of the pause the Escape is still held, and the time left is 1. At
    // exactly the full pause it is released, so the limit itself counts as run out.
    keyDecoderSettle(d, 5000 + escapePauseMs - 1);
    EXPECT_FALSE(keyDecoderHasKey(d));
    EXPECT_EQ(keyDecoderMsUntilSettled(d, 5000 + escapePauseMs - 1), 1);
    keyDecoderSettle(d, 5000 + escapePauseMs);
    ASSERT_TRUE(keyDecoderHasKey(d));
    EXPECT_EQ(keyDecoderTake(d), 27);
    // With nothing held back the answer is -1, not a time.
    EXPECT_EQ(keyDecoderMsUntilSettled(d, 6000), -1);
}

// A byte that comes after the held sequence's pause never joins it, even
// when nothing settled the sequence on time: it stands or goes first.
TEST(KeyDecoderTest, AByteAfterThePauseDoesNotJoinTheHeldSequence) {
    // The time in afterMs counts from the moment the held bytes were fed.
    struct Case {
        const char* what;
        std::string held;
        uint32_t afterMs;
        std::string keys;
    };
    // The rows sit on both sides of each limit. One millisecond before it the letter joins: Escape
    // and a make Alt-A (30), while "[1;" takes the a as its final byte and gives no key. At the
    // limit the held part is finished first: Escape stands, ESC O becomes Alt-O (24), a cut-off
    // sequence vanishes, and the a follows as a key of its own. ESC O goes by the shorter Escape
    // pause, as it can be a whole key.
    const Case cases[] = {
        {"Escape, then a letter in its pause", esc, escapePauseMs - 1, extended(30)},
        {"Escape, then a letter after it", esc, escapePauseMs, esc + "a"},
        {"ESC O, then a letter after it", esc + "O", escapePauseMs, extended(24) + "a"},
        {"a cut-off sequence, then a letter in its pause", esc + "[1;", sequencePauseMs - 1, ""},
        {"a cut-off sequence, then a letter after it", esc + "[1;", sequencePauseMs, "a"},
    };
    for (const Case& c : cases) {
        KeyDecoder d;
        keyDecoderFeed(d, c.held, 1000);
        // No settling happens between the two feeds, so the feed itself has to notice from its
        // time that the pause is over.
        keyDecoderFeed(d, 'a', 1000 + c.afterMs);
        std::string keys;
        while (keyDecoderHasKey(d)) keys.push_back(static_cast<char>(keyDecoderTake(d)));
        EXPECT_EQ(keys, c.keys) << c.what;
    }
}

TEST(KeyDecoderTest, CutOffSequenceIsDroppedAfterTheLongerPause) {
    KeyDecoder d;
    keyDecoderFeed(d, esc + "[1;", 1000);
    // The shorter pause applies to what can stand as a key. An unfinished sequence outlasts it,
    // and its bytes must not come out as Escape and text.
    keyDecoderSettle(d, 1000 + escapePauseMs);
    EXPECT_FALSE(keyDecoderHasKey(d));
    keyDecoderSettle(d, 1000 + sequencePauseMs);
    EXPECT_FALSE(keyDecoderHasKey(d));
    // Neither check above can tell a held sequence from a dropped one, as both give no key. The x
    // coming out as itself shows that nothing of the sequence is left to swallow it.
    keyDecoderFeed(d, "x", 2000);
    EXPECT_EQ(keyDecoderTake(d), 'x');
}

}  // namespace
