// The +telnet and +utf8 filters, byte for byte.
#include <gtest/gtest.h>

#include "line/line_filters.h"
#include "testing/scripted_line.h"

namespace {

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

const uint8_t* raw(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(TelnetFilter, DoublesIacOnOutput) {
    std::string out;
    std::string in = bytes({'a', 0xFF, 'b', 0xFF, 0xFF});
    telnetEncode(raw(in), in.size(), out);
    EXPECT_EQ(out, bytes({'a', 0xFF, 0xFF, 'b', 0xFF, 0xFF, 0xFF, 0xFF}));
}

struct DecodeCase {
    const char* what;
    std::string input;
    std::string data;
    std::string replies;
};

TEST(TelnetFilter, TakesCommandsOutOfTheInput) {
    const DecodeCase cases[] = {
        {"plain", "hello", "hello", ""},
        {"escaped 0xFF", bytes({'a', 0xFF, 0xFF, 'b'}), bytes({'a', 0xFF, 'b'}), ""},
        {"our options acknowledged", bytes({0xFF, 253, 1, 0xFF, 251, 3, 'x'}), "x", ""},
        {"option refused", bytes({0xFF, 253, 24, 0xFF, 251, 31, 'y'}), "y",
         bytes({0xFF, 252, 24, 0xFF, 254, 31})},
        {"subnegotiation", bytes({0xFF, 250, 24, 0, 'v', 't', 0xFF, 240, 'z'}), "z", ""},
        {"two-byte command", bytes({'1', 0xFF, 241, '2', 0xFF, 246}), "12", ""},
        {"CR LF and CR NUL are one Enter", bytes({'\r', '\n', 'q', '\r', 0, '\r'}), "\r" "q\r\r", ""},
        {"LF alone stays", "\n", "\n", ""},
    };
    for (const DecodeCase& c : cases) {
        TelnetFilter f;
        (void)telnetOffer(f);   // as a listen line starts
        std::string data, replies;
        telnetDecode(f, raw(c.input), c.input.size(), data, replies);
        EXPECT_EQ(data, c.data) << c.what;
        EXPECT_EQ(replies, c.replies) << c.what;
    }
}

TEST(TelnetFilter, CommandsSplitAcrossReads) {
    TelnetFilter f;
    std::string data, replies;
    std::string all = bytes({'a', 0xFF, 253, 24, 0xFF, 250, 1, 0xFF, 240, 0xFF, 0xFF, 'b'});
    for (char c : all) {
        uint8_t b = static_cast<uint8_t>(c);
        telnetDecode(f, &b, 1, data, replies);
    }
    EXPECT_EQ(data, bytes({'a', 0xFF, 'b'}));
    EXPECT_EQ(replies, bytes({0xFF, 252, 24}));
}

TEST(TelnetFilter, OpeningOffersBinaryGoAheadAndEcho) {
    TelnetFilter f;
    EXPECT_EQ(telnetOffer(f),
              bytes({0xFF, 251, 0, 0xFF, 253, 0, 0xFF, 251, 3, 0xFF, 253, 3, 0xFF, 251, 1}));
}

constexpr int will = 251, wont = 252, doIt = 253, dont = 254;
constexpr int binary = 0, echo = 1, sga = 3, terminalType = 24, windowSize = 31;

std::string cmd(int verb, int option) { return bytes({0xFF, verb, option}); }

struct OptionCase {
    const char* what;
    bool offered;             // the door's offer went out first (a listen line)
    std::string input;
    std::string replies;
};

void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.what; }

class TelnetOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(TelnetOptions, AnswersEachChangeOnce) {
    TelnetFilter f;
    if (GetParam().offered) (void)telnetOffer(f);
    std::string data, replies;
    telnetDecode(f, raw(GetParam().input), GetParam().input.size(), data, replies);
    EXPECT_EQ(replies, GetParam().replies);
    EXPECT_EQ(data, "");
}

INSTANTIATE_TEST_SUITE_P(
    Q, TelnetOptions,
    ::testing::Values(
        OptionCase{"TheOfferTakenNeedsNoAnswer", true,
                   cmd(doIt, binary) + cmd(will, binary) + cmd(doIt, sga) + cmd(will, sga) + cmd(doIt, echo), ""},
        OptionCase{"TheOfferRefusedNeedsNoAnswer", true, cmd(dont, echo) + cmd(dont, binary) + cmd(wont, sga), ""},
        OptionCase{"DontEchoAfterItWasOnGetsOneWont", true,
                   cmd(doIt, echo) + cmd(dont, echo) + cmd(dont, echo), cmd(wont, echo)},
        OptionCase{"DontBinaryAfterItWasOnGetsOneWont", true,
                   cmd(doIt, binary) + cmd(dont, binary) + cmd(dont, binary), cmd(wont, binary)},
        OptionCase{"EchoTurnedOnAgainIsAgreedTo", true,
                   cmd(doIt, echo) + cmd(dont, echo) + cmd(doIt, echo), cmd(wont, echo) + cmd(will, echo)},
        OptionCase{"TheCallerStopsAndStartsBinary", true,
                   cmd(will, binary) + cmd(wont, binary) + cmd(will, binary) + cmd(will, binary),
                   cmd(dont, binary) + cmd(doIt, binary)},
        OptionCase{"UnknownOptionsRefusedOncePerRequest", false,
                   cmd(doIt, terminalType) + cmd(doIt, terminalType) + cmd(will, windowSize) +
                       cmd(wont, terminalType) + cmd(dont, windowSize),
                   cmd(wont, terminalType) + cmd(wont, terminalType) + cmd(dont, windowSize)},
        OptionCase{"WithoutAnOfferTheDoorAgreesToWhatItDoes", false,
                   cmd(doIt, echo) + cmd(doIt, echo) + cmd(will, sga) + cmd(will, echo),
                   cmd(will, echo) + cmd(doIt, sga) + cmd(dont, echo)},
        OptionCase{"TheCallerMayNotEcho", true, cmd(will, echo) + cmd(will, echo),
                   cmd(dont, echo) + cmd(dont, echo)}),
    [](const auto& p) { return std::string(p.param.what); });

// Two doors on one connection: each answers the other until nothing is
// left to say, with binary and suppress-go-ahead on at both ends.
TEST(TelnetOptions, TwoDoorsSettleWithoutLooping) {
    TelnetFilter a, b;
    std::string toB = telnetOffer(a) + cmd(doIt, terminalType), toA = telnetOffer(b);
    int rounds = 0;
    while ((!toA.empty() || !toB.empty()) && rounds < 10) {
        std::string data, fromA, fromB;
        telnetDecode(b, raw(toB), toB.size(), data, fromB);
        telnetDecode(a, raw(toA), toA.size(), data, fromA);
        toA = fromB;
        toB = fromA;
        ++rounds;
    }
    EXPECT_LE(rounds, 2);
    for (int option : {binary, sga}) {
        EXPECT_EQ(a.door[option], TelnetOption::on) << option;
        EXPECT_EQ(a.caller[option], TelnetOption::on) << option;
    }
    // Each door echoes and so refuses the other's echo.
    EXPECT_EQ(a.door[echo], TelnetOption::off);
    EXPECT_EQ(b.caller[echo], TelnetOption::off);
}

// Bytes that decode to nothing end a receive like an empty line once a
// bounded amount has been read, so a flood of them goes back to the wait.
TEST(TelnetFilter, AFloodOfCommandsGoesBackToTheWait) {
    struct Flood { const char* what; std::string unit; size_t keyAfter; };
    const Flood floods[] = {
        {"NOP", bytes({0xFF, 241}), 1},                                   // the key is read
        {"endless subnegotiation", bytes({0xFF, 250, 24}) + std::string(509, 'x'), 0},   // inside it
    };
    for (const Flood& f : floods) {
        ScriptedLine raw;
        raw.flood = f.unit;
        FilteredLine line(&raw, false, true, false);
        uint8_t buffer[512];
        EXPECT_EQ(line.receive(buffer, sizeof buffer), 0u) << f.what;
        EXPECT_LE(raw.floodTaken, 128 * sizeof buffer) << f.what;
        raw.flood.clear();
        raw.receiveNow("k");
        EXPECT_EQ(line.receive(buffer, sizeof buffer), f.keyAfter) << f.what;
    }
}

TEST(Utf8Filter, GlyphsOutAsUtf8EscapesUntouched) {
    Utf8Filter f;
    std::string out;
    std::string in = std::string("\x1B[0;34;40m") + "\xC4\xB3" + "A\r\n" + "\x1B" "7" "\xFE";
    utf8Encode(f, raw(in), in.size(), out);
    EXPECT_EQ(out, "\x1B[0;34;40m\u2500\u2502A\r\n\x1B" "7\u25A0");
}

TEST(Utf8Filter, AnEscapeSplitAcrossWritesStaysUntouched) {
    Utf8Filter f;
    std::string out;
    std::string a = "\x1B[1;", b = "33m\xB0";
    utf8Encode(f, raw(a), a.size(), out);
    utf8Encode(f, raw(b), b.size(), out);
    EXPECT_EQ(out, "\x1B[1;33m\u2591");
}

// The door's glyph marks become the PC's glyphs for the control range; an
// ESC waits for its next byte, in the same write or the next one, and any
// other sequence goes out unchanged.
TEST(Utf8Filter, GlyphMarksBecomeTheControlRangesGlyphs) {
    std::string marks;
    for (int c : {0x00, 0x01, 0x07, 0x0A, 0x1B, 0x1F, 0x7F}) appendGlyphMark(marks, static_cast<uint8_t>(c));
    EXPECT_EQ(marks.substr(0, 6), "\x1B?@\x1B?A");
    EXPECT_EQ(marks.substr(marks.size() - 3), "\x1B??");
    const std::string in = "<" + marks + "\x1B[2J\x1B" "7>";
    const std::string expected = "< \u263A\u2022\u25D9\u2190\u25BC\u2302\x1B[2J\x1B" "7>";
    for (size_t cut = 0; cut <= in.size(); ++cut) {
        Utf8Filter f;
        std::string out;
        utf8Encode(f, raw(in), cut, out);
        utf8Encode(f, raw(in) + cut, in.size() - cut, out);
        EXPECT_EQ(out, expected) << "split after " << cut << " bytes";
    }
    // A mark for a byte outside the control range is none the door makes.
    Utf8Filter f;
    std::string out;
    const std::string odd = "\x1B?a";
    utf8Encode(f, raw(odd), odd.size(), out);
    EXPECT_EQ(out, "?");
}

TEST(Utf8Filter, TheLineSaysWhichCharsetItsCallerReads) {
    ScriptedLine rawLine;
    EXPECT_EQ(rawLine.charset(), LineCharset::cp437);
    EXPECT_EQ(FilteredLine(&rawLine, false, true, false).charset(), LineCharset::cp437);
    EXPECT_EQ(FilteredLine(&rawLine, false, false, true).charset(), LineCharset::utf8);
    EXPECT_EQ(FilteredLine(&rawLine, false, true, true).charset(), LineCharset::utf8);
}

TEST(Utf8Filter, Utf8InBecomesCp437) {
    Utf8Filter f;
    std::string out;
    std::string in = "a\u00E9\u2500\u4E2D\x1B[A\r";   // é and ─ exist in CP437; 中 does not
    utf8Decode(f, raw(in), in.size(), out);
    EXPECT_EQ(out, "a\x82\xC4?\x1B[A\r");
}

TEST(Utf8Filter, ASequenceSplitAcrossReads) {
    Utf8Filter f;
    std::string out;
    std::string in = "\u00E9";
    utf8Decode(f, raw(in), 1, out);
    EXPECT_EQ(out, "");
    utf8Decode(f, raw(in) + 1, 1, out);
    EXPECT_EQ(out, "\x82");
}

TEST(LineFilters, RandomInputNeverGrowsTheStream) {
    uint32_t x = 2463534242u;
    std::string noise(1 << 20, '\0');
    for (char& c : noise) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    TelnetFilter telnet;
    Utf8Filter utf8;
    std::string data, replies, text;
    telnetDecode(telnet, raw(noise), noise.size(), data, replies);
    utf8Decode(utf8, raw(data), data.size(), text);
    EXPECT_LE(data.size(), noise.size());
    EXPECT_LE(replies.size(), noise.size());
    EXPECT_LE(text.size(), data.size());
}

}  // namespace
