// The +telnet and +utf8 filters, byte for byte.
#include <gtest/gtest.h>

#include "line/line_filters.h"
#include "testing/scripted_line.h"

namespace {

// Takes ints so that zeros and bytes above 127 can be listed plainly; in a string literal a zero
// would end the text and a hex escape would swallow hex digits that follow it.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back(static_cast<char>(b));
    return s;
}

// The pointer is good only while s lives. A temporary may be passed within the one call that uses
// it, as the byte-by-byte test does.
const uint8_t* raw(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

TEST(TelnetFilter, DoublesIacOnOutput) {
    std::string out;
    // Three 0xFF bytes among five make eight on the wire; a single one would be read as the start
    // of a command.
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
    // With the offer out, DO 1 and WILL 3 are acceptances and stay unanswered, while DO 5 and WILL
    // 32 were not offered and get WONT 5 and DONT 32. In the Enter case a CR swallows the LF or
    // NUL after it, yet the last bare CR is delivered without waiting for a partner.
    const DecodeCase cases[] = {
        {"plain", "hello", "hello", ""},
        {"escaped 0xFF", bytes({'a', 0xFF, 0xFF, 'b'}), bytes({'a', 0xFF, 'b'}), ""},
        {"our options acknowledged", bytes({0xFF, 253, 1, 0xFF, 251, 3, 'x'}), "x", ""},
        {"option refused", bytes({0xFF, 253, 5, 0xFF, 251, 32, 'y'}), "y",
         bytes({0xFF, 252, 5, 0xFF, 254, 32})},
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
    // DO 24 is refused with WONT 24, the subnegotiation of option 1 vanishes and the doubled 0xFF
    // becomes one. telnetDecode appends to data and replies, so the strings collect over the
    // twelve calls.
    std::string all = bytes({'a', 0xFF, 253, 24, 0xFF, 250, 1, 0xFF, 240, 0xFF, 0xFF, 'b'});
    for (char c : all) {
        uint8_t b = static_cast<uint8_t>(c);
        telnetDecode(f, &b, 1, data, replies);
    }
    EXPECT_EQ(data, bytes({'a', 0xFF, 'b'}));
    EXPECT_EQ(replies, bytes({0xFF, 252, 24}));
}

TEST(TelnetFilter, OpeningOffersBinaryGoAheadEchoAndAsksForTheTerminal) {
    TelnetFilter f;
    // Seven commands of three bytes, 21 in all: the number that the listening line's test reads as
    // its opening.
    EXPECT_EQ(telnetOffer(f), bytes({0xFF, 251, 0, 0xFF, 253, 0, 0xFF, 251, 3, 0xFF, 253, 3, 0xFF, 251, 1,
                                     0xFF, 253, 24, 0xFF, 253, 31}));
    TelnetFilter other;
    // A filter that only asks sends DO for the terminal type and the window size and offers
    // nothing of its own; what it asked is kept in the filter, which makes the second call empty.
    EXPECT_EQ(telnetAskTerminal(other), bytes({0xFF, 253, 24, 0xFF, 253, 31}));
    EXPECT_EQ(telnetAskTerminal(other), "");   // asked once
}

// WILL and WONT speak of the sender's own side, DO and DONT of the receiver's. doIt is spelled so
// because do is a keyword.
constexpr int will = 251, wont = 252, doIt = 253, dont = 254;
constexpr int binary = 0, echo = 1, sga = 3, status = 5, terminalType = 24, windowSize = 31,
              environment = 39;

std::string cmd(int verb, int option) { return bytes({0xFF, verb, option}); }

// The offer changes what an input means: DO ECHO after it is an acceptance that needs no answer,
// without it a request that is answered with WILL ECHO.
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

// A reply goes out only when a state changes or a request is refused. In the echo case the first
// DO accepts the offer silently, DONT brings WONT and the next DO brings WILL; a repeated DONT
// finds the option off already and gets nothing. Refusals are repeated for each request, so two DO
// STATUS get two WONT STATUS.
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
                   cmd(doIt, status) + cmd(doIt, status) + cmd(will, environment) + cmd(wont, status) +
                       cmd(dont, environment),
                   cmd(wont, status) + cmd(wont, status) + cmd(dont, environment)},
        OptionCase{"TheDoorNeverSendsATerminalTypeOrAWindowSize", true,
                   cmd(doIt, terminalType) + cmd(doIt, windowSize), cmd(wont, terminalType) + cmd(wont, windowSize)},
        OptionCase{"TheOfferOfTheWindowSizeTakenNeedsNoAnswer", true, cmd(will, windowSize), ""},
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
    // In the first round both offers are met, apart from echo, terminal type and window size,
    // which each side refuses with DONT or WONT. In the second round those refusals are taken
    // without an answer, so both strings are empty after two rounds. The extra DO asks b for its
    // terminal type a second time and must not start an exchange either.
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

// The terminal type and window size from their subnegotiations: every
// case read whole and again byte by byte.
std::string subnegotiation(int option, const std::string& payload) {
    std::string out = bytes({0xFF, 250, option});
    for (char c : payload) {
        out.push_back(c);
        // A 0xFF inside the payload must be doubled or it would begin a command: the width 255
        // travels as 0, 0xFF, 0xFF.
        if (static_cast<uint8_t>(c) == 0xFF) out.push_back(c);
    }
    return out + bytes({0xFF, 240});
}
// The zero byte in front says that a name follows; a one there asks for the name, as in sendType
// below.
std::string typeIs(const std::string& name) { return subnegotiation(terminalType, std::string(1, '\0') + name); }
std::string window(int columns, int rows) {
    // Each size is two bytes, high byte first: 132 columns become 0 and 132, 0xFF01 rows become
    // 0xFF and 1.
    return subnegotiation(windowSize, bytes({columns >> 8, columns & 0xFF, rows >> 8, rows & 0xFF}));
}
const std::string sendType = bytes({0xFF, 250, 24, 1, 0xFF, 240});

struct TerminalCase {
    const char* what;
    bool offered;
    std::string input;
    std::string replies;
    std::string type;
    int columns, rows;
    unsigned changes;
    std::string data;
};

void PrintTo(const TerminalCase& c, std::ostream* os) { *os << c.what; }

class TelnetTerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TelnetTerminal, TakesTheTypeAndEveryWindowChange) {
    const TerminalCase& c = GetParam();
    // Byte by byte, the input is cut at all its possible places, so nothing may depend on a whole
    // sequence arriving in one read.
    for (bool byteByByte : {false, true}) {
        TelnetFilter f;
        if (c.offered) (void)telnetOffer(f);
        else (void)telnetAskTerminal(f);
        std::string data, replies;
        if (byteByByte) {
            for (char ch : c.input) telnetDecode(f, raw(std::string(1, ch)), 1, data, replies);
        } else {
            telnetDecode(f, raw(c.input), c.input.size(), data, replies);
        }
        const char* how = byteByByte ? "byte by byte" : "whole";
        EXPECT_EQ(replies, c.replies) << how;
        EXPECT_EQ(f.terminalType, c.type) << how;
        EXPECT_EQ(f.windowColumns, c.columns) << how;
        EXPECT_EQ(f.windowRows, c.rows) << how;
        EXPECT_EQ(f.windowChanges, c.changes) << how;
        EXPECT_EQ(data, c.data) << how;
    }
}

// 80x24 twice and then 132x50 make two changes, since the repeat differs in nothing. A size is
// taken only from a payload of exactly four bytes after the caller's WILL; a WONT ends that but
// leaves the last size standing. Malformed reports are followed by ordinary bytes or a good
// report, to show that reading goes on.
INSTANTIATE_TEST_SUITE_P(
    Rfc1091And1073, TelnetTerminal,
    ::testing::Values(
        TerminalCase{"TheTypeIsAskedForOnceAgreedAndTaken", true,
                     cmd(will, terminalType) + typeIs("XTERM-256COLOR") + "k", sendType, "XTERM-256COLOR", 0, 0, 0,
                     "k"},
        TerminalCase{"ATypeVolunteeredOnAnAskingLineIsAgreedAndAskedFor", false,
                     cmd(will, terminalType) + cmd(will, terminalType) + typeIs("ansi"), sendType, "ansi", 0, 0, 0,
                     ""},
        TerminalCase{"TheWindowAndEveryChange", true,
                     cmd(will, windowSize) + window(80, 24) + "a" + window(80, 24) + window(132, 50) + "b", "", "",
                     132, 50, 2, "ab"},
        TerminalCase{"AWidthOf255ComesWithItsIacDoubled", true, cmd(will, windowSize) + window(255, 0xFF01), "",
                     "", 255, 0xFF01, 1, ""},
        TerminalCase{"ASizeOfNothingKnownIsZero", true, cmd(will, windowSize) + window(0, 30), "", "", 0, 30, 1,
                     ""},
        TerminalCase{"NotAgreedToNothingIsTaken", true, typeIs("VT100") + window(80, 24) + "x", "", "", 0, 0, 0,
                     "x"},
        TerminalCase{"TooShortOrTooLongAWindowIsIgnored", true,
                     cmd(will, windowSize) + subnegotiation(windowSize, bytes({0, 80, 0})) +
                         subnegotiation(windowSize, bytes({0, 80, 0, 24, 0})) + window(100, 40),
                     "", "", 100, 40, 1, ""},
        TerminalCase{"ATypeTooLongEmptyOrWithControlsIsIgnored", true,
                     cmd(will, terminalType) + typeIs(std::string(41, 'A')) + typeIs("") + typeIs("VT\x1B" "100") +
                         subnegotiation(terminalType, "\x01") + "z",
                     sendType, "", 0, 0, 0, "z"},
        TerminalCase{"ASubnegotiationPastItsBoundIsDroppedAndTheNextIsRead", true,
                     cmd(will, windowSize) + subnegotiation(windowSize, std::string(500, '\x10')) + "y" +
                         window(90, 30),
                     "", "", 90, 30, 1, "y"},
        TerminalCase{"ACommandInsideASubnegotiationSpoilsIt", true,
                     cmd(will, windowSize) + bytes({0xFF, 250, 31, 0, 80, 0xFF, 241, 0, 24, 0xFF, 240}) + "w", "", "",
                     0, 0, 0, "w"},
        TerminalCase{"AWindowAfterTheCallerStoppedIsIgnored", true,
                     cmd(will, windowSize) + window(80, 24) + cmd(wont, windowSize) + window(40, 10),
                     cmd(dont, windowSize), "", 80, 24, 1, ""}),
    [](const auto& p) { return std::string(p.param.what); });

// Bytes that decode to nothing end a receive like an empty line once a
// bounded amount has been read, so a flood of them goes back to the wait.
TEST(TelnetFilter, AFloodOfCommandsGoesBackToTheWait) {
    struct Flood { const char* what; std::string unit; size_t keyAfter; };
    // The second unit is 512 bytes, the size of the buffer. The key after it counts as part of the
    // open subnegotiation, so none is delivered.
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
    // 0xC4 and 0xB3 become line glyphs of three bytes each and 0xFE a square, while the CSI, the
    // CR LF and the two-byte ESC 7 pass as they are.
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

// A sequence cut short by a glyph (a display file's stray ESC or ESC [)
// leaves the glyph UTF-8 like every other: no lone CP437 byte reaches a
// UTF-8 terminal.
TEST(Utf8Filter, AGlyphEndsASequenceCutShort) {
    Utf8Filter f;
    std::string out;
    const std::string in = "\x1B\xDB\x1B[1;\xB0x";
    utf8Encode(f, raw(in), in.size(), out);
    EXPECT_EQ(out, "\x1B\u2588\x1B[1;\u2591x");
}

// The door's glyph marks become the PC's glyphs for the control range; an
// ESC waits for its next byte, in the same write or the next one, and any
// other sequence goes out unchanged.
TEST(Utf8Filter, GlyphMarksBecomeTheControlRangesGlyphs) {
    std::string marks;
    // A mark is ESC, a question mark and the byte with bit 0x40 flipped: 0x00 gives @, 0x01 gives
    // A, 0x1B gives [ and 0x7F a question mark.
    for (int c : {0x00, 0x01, 0x07, 0x0A, 0x1B, 0x1F, 0x7F}) appendGlyphMark(marks, static_cast<uint8_t>(c));
    EXPECT_EQ(marks.substr(0, 6), "\x1B?@\x1B?A");
    EXPECT_EQ(marks.substr(marks.size() - 3), "\x1B??");
    const std::string in = "<" + marks + "\x1B[2J\x1B" "7>";
    const std::string expected = "< \u263A\u2022\u25D9\u2190\u25BC\u2302\x1B[2J\x1B" "7>";
    // Every cut from 0 to the full length is tried, so a mark is split after its ESC and after its
    // question mark, and one of the two writes is empty at either end.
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
    // The letter a is 0x61, which stands for no byte of the control range; the three bytes shrink
    // to one question mark.
    const std::string odd = "\x1B?a";
    utf8Encode(f, raw(odd), odd.size(), out);
    EXPECT_EQ(out, "?");
}

// An Escape inside a held Escape or a CSI starts a sequence of its own, as
// a terminal takes it: a glyph mark right after a stray ESC or ESC [ still
// shows its glyph, and no mark goes out as raw bytes.
TEST(Utf8Filter, AnEscapeInsideASequenceStartsItsOwn) {
    struct Case {
        const char* in;
        const char* out;
    };
    // In the third case two ESC go out raw and the third starts the mark ?[, which is the glyph of
    // 0x1B; its [ does not open a CSI, so the x is text.
    const Case cases[] = {
        {"\x1B\x1B?A", "\x1B\u263A"},
        {"\x1B[1;\x1B?A", "\x1B[1;\u263A"},
        {"\x1B\x1B\x1B?[x", "\x1B\x1B\u2190x"},
        {"\x1B\x1B[1m", "\x1B\x1B[1m"},
        {"\x1B[\x1B[2J", "\x1B[\x1B[2J"},
    };
    for (const Case& c : cases) {
        const std::string in = c.in;
        for (size_t cut = 0; cut <= in.size(); ++cut) {
            Utf8Filter f;
            std::string out;
            utf8Encode(f, raw(in), cut, out);
            utf8Encode(f, raw(in) + cut, in.size() - cut, out);
            EXPECT_EQ(out, c.out) << "split after " << cut << " bytes";
        }
    }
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
    // The first byte alone gives nothing; it is held in the filter until the second completes it.
    EXPECT_EQ(out, "");
    utf8Decode(f, raw(in) + 1, 1, out);
    EXPECT_EQ(out, "\x82");
}

TEST(LineFilters, RandomInputNeverGrowsTheStream) {
    // A fixed seed makes the noise the same in each run. It must not be zero, because xorshift
    // would then yield zeros for ever.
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
    // A refused request costs three bytes and is answered with three, so the replies stay within
    // the size of the input.
    EXPECT_LE(replies.size(), noise.size());
    EXPECT_LE(text.size(), data.size());
}

}  // namespace
