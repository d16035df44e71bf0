// The charset probe on a filtered line, under the fake clock: the bytes it
// sends, the answers it reads (in time, late, never, garbled), the caller's
// keys kept in order around it, and a telnet terminal type that settles it.
#include <gtest/gtest.h>

#include "line/caller_terminal.h"
#include "line/line_filters.h"
#include "testing/fake_clock.h"
#include "testing/scripted_line.h"

namespace {

// 0xC3 0xA4 is one letter in UTF-8 and two glyphs in a single-byte charset, so after the carriage
// return the cursor stands in column 2 or in column 3 when ESC [6n asks for it. The last carriage
// return and ESC [K wipe the test glyphs off the caller's screen again.
const std::string probe = "\r\xC3\xA4\x1B[6n\r\x1B[K";

struct Arrival {
    uint32_t atMs;
    std::string bytes;
};

struct ProbeCase {
    const char* what;
    bool telnet;
    std::vector<Arrival> arrivals;
    Charset charset;
    CharsetFrom from;
    std::string keys;        // what the door reads, in order
};

void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.what; }

// The probe started, then the door waits as it does at start-up: it looks
// whenever its timer or a byte is due, until the probe has settled, and
// reads what the line hands out meanwhile and after.
struct ProbedLine {
    // Declared first so that the fake clock is installed before the two lines below are built;
    // members are initialised in this order.
    FakeClock& clock = installFakeClock();
    ScriptedLine raw;
    FilteredLine line;
    explicit ProbedLine(bool telnet) : line(&raw, false, telnet, false, CharsetFrom::notAsked) {}
    ~ProbedLine() { uninstallFakeClock(); }
    std::string waitOut() {
        std::string keys = readAll();
        // A negative rest ends the loop. Steps are 10 ms, or the rest plus one when less is left:
        // 4 gives 5, and 0 still gives 1, so the clock moves on in each round. A wait may
        // therefore overrun by one millisecond, which the test's bound of probeAnswerMs + 1
        // allows.
        for (int left; (left = line.terminalProbeMsLeft()) >= 0;) {
            clock.advanceMs(left < 10 ? static_cast<uint64_t>(left) + 1 : 10);
            keys += readAll();
        }
        return keys;
    }
    std::string readAll() {
        std::string keys;
        uint8_t buffer[64];
        for (size_t n; (n = line.receive(buffer, sizeof buffer)) > 0;)
            keys.append(reinterpret_cast<char*>(buffer), n);
        return keys;
    }
};

class Probe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(Probe, SettlesTheCharsetAndKeepsTheKeys) {
    const ProbeCase& c = GetParam();
    ProbedLine p(c.telnet);
    ASSERT_TRUE(p.line.startTerminalProbe());
    // This holds on the telnet cases too, because the probe has no 0xFF byte that would be
    // doubled.
    EXPECT_EQ(p.raw.sent, probe) << "the probe goes out as it stands";
    EXPECT_FALSE(p.line.startTerminalProbe()) << "once";
    uint64_t last = 0;
    for (const Arrival& a : c.arrivals) {
        // Everything is scripted before the clock moves, so the delays share one starting point
        // and do not add up.
        p.raw.receiveAfter(a.atMs, a.bytes);
        last = std::max<uint64_t>(last, a.atMs);
    }
    const uint64_t start = p.clock.monotonicMs();
    std::string keys = p.waitOut();
    EXPECT_LE(p.clock.monotonicMs() - start, probeAnswerMs + 1) << "never more than the probe's time";
    // waitOut stops once the probe has settled, which can be before the last arrival; moving past
    // it brings in the bytes of the late answer at 450 ms.
    p.clock.advanceMs(last + 1);
    keys += p.readAll();
    EXPECT_EQ(keys, c.keys);
    const CallerTerminal t = p.line.terminal();
    EXPECT_EQ(t.charset, c.charset);
    EXPECT_EQ(t.charsetFrom, c.from);
}

const std::string iacWillType = "\xFF\xFB\x18";
// The zero is added as a char of its own because a string built from a plain literal ends at its
// first NUL.
const std::string typeIsAnsi = std::string("\xFF\xFA\x18") + '\0' + "ANSI\xFF\xF0";

// An answer reads ESC [ row ; column R. Column 2 means UTF-8, a later one CP437, and column 1
// counts as no answer though its bytes are still taken out of the keys. Keys typed before the
// answer are read in the charset it settles: 0xC3 0xA9 at 10 ms comes out as the one CP437 byte
// 0x82, because the answer at 20 ms says UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Answers, Probe,
    ::testing::Values(
        ProbeCase{"AUtf8TerminalAnswersColumnTwo", false, {{20, "\x1B[3;2R"}}, Charset::utf8, CharsetFrom::probe, ""},
        ProbeCase{"ACp437TerminalAnswersALaterColumn", false, {{20, "\x1B[3;3R"}}, Charset::cp437,
                  CharsetFrom::probe, ""},
        ProbeCase{"AnAnswerSplitOverReads", false, {{5, "\x1B["}, {9, "12"}, {30, ";2R"}}, Charset::utf8,
                  CharsetFrom::probe, ""},
        ProbeCase{"NoAnswerIsCp437AfterTheWait", false, {}, Charset::cp437, CharsetFrom::noAnswer, ""},
        ProbeCase{"ALateAnswerIsLeftToTheKeyDecoder", false, {{450, "\x1B[1;2R"}}, Charset::cp437,
                  CharsetFrom::noAnswer, "\x1B[1;2R"},
        ProbeCase{"AColumnThatDidNotMoveIsNoAnswer", false, {{20, "\x1B[1;1R"}}, Charset::cp437,
                  CharsetFrom::noAnswer, ""},
        ProbeCase{"KeysAroundTheAnswerAreKeptInOrder", false, {{10, "ab\x1B[A"}, {40, "c\x1B[24;2Rd"}},
                  Charset::utf8, CharsetFrom::probe, "ab\x1B[Acd"},
        ProbeCase{"KeysTypedInUtf8MeanwhileAreReadAsUtf8", false, {{10, "\xC3\xA9"}, {20, "\x1B[2;2R"}},
                  Charset::utf8, CharsetFrom::probe, "\x82"},
        ProbeCase{"KeysOfATerminalThatNeverAnswersComeAfterTheWait", false, {{10, "x\x1B[5"}}, Charset::cp437,
                  CharsetFrom::noAnswer, "x\x1B[5"},
        ProbeCase{"ACp437TerminalTypeSettlesItFirst", true, {{10, iacWillType + typeIsAnsi + "q"}},
                  Charset::cp437, CharsetFrom::terminalType, "q"},
        ProbeCase{"OverTelnetTheAnswerComesThroughTheFilter", true,
                  {{15, std::string("\x1B[7;", 4)}, {16, "\xFF\xF1" "2R"}}, Charset::utf8, CharsetFrom::probe,
                  ""}),
    [](const auto& p) { return std::string(p.param.what); });

TEST(Probe, AForcedOrUnprobedLineSendsNothingAndStaysAsItIs) {
    FakeClock& clock = installFakeClock();
    for (bool utf8 : {false, true}) {
        ScriptedLine raw;
        FilteredLine line(&raw, false, false, utf8);
        EXPECT_FALSE(line.startTerminalProbe());
        EXPECT_EQ(raw.sent, "");
        EXPECT_EQ(line.terminalProbeMsLeft(), -1);
        EXPECT_EQ(line.terminal().charsetFrom, CharsetFrom::port);
        EXPECT_EQ(line.terminal().charset, utf8 ? Charset::utf8 : Charset::cp437);
        raw.receiveNow("\x1B[3;2R");
        uint8_t buffer[16];
        EXPECT_EQ(line.receive(buffer, sizeof buffer), 6u) << "no answer is looked for";
    }
    (void)clock;
    uninstallFakeClock();
}

// Found UTF-8, the door's CP437 goes out as UTF-8 from then on.
TEST(Probe, TheCharsetFoundIsTheOneSent) {
    ProbedLine p(false);
    ASSERT_TRUE(p.line.startTerminalProbe());
    p.raw.receiveNow("\x1B[9;2R");
    p.waitOut();
    // The probe's own bytes are dropped so that only the frame is compared.
    p.raw.sent.clear();
    const std::string frame = "\xC9\xCD\xBB";
    p.line.transmit(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
    EXPECT_EQ(p.raw.sent, "\u2554\u2550\u2557");
}

TEST(Probe, AFloodMeanwhileSettlesItAsCp437) {
    ProbedLine p(false);
    ASSERT_TRUE(p.line.startTerminalProbe());
    p.raw.flood = "z";
    p.raw.floodLimit = 10000;
    // The clock is not advanced here, so only the amount of input can have settled the probe.
    std::string keys = p.readAll();
    EXPECT_EQ(p.line.terminal().charsetFrom, CharsetFrom::noAnswer);
    EXPECT_EQ(p.clock.sleptMs(), 0u);
    EXPECT_EQ(keys, std::string(10000, 'z'));
}

TEST(CallerTerminal, Cp437TerminalTypes) {
    for (const char* name : {"ANSI", "ansi-bbs", "SyncTERM", "PCANSI"}) EXPECT_TRUE(namesCp437Terminal(name)) << name;
    // ANSIX shows that starting with ANSI is not enough.
    for (const char* name : {"XTERM", "xterm-256color", "VT100", "screen", "", "ANSIX"})
        EXPECT_FALSE(namesCp437Terminal(name)) << name;
}

}  // namespace
