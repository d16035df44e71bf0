// The caller's side of the telnet and UTF-8 layers: any bytes from the
// network, in chunks of any size, through the filtered line into buffers of
// any size, with or without the charset probe; and any output through the
// encoders. Text without CR survives a telnet round trip unchanged (IAC
// doubled and undoubled), and CP437 text without escape sequences survives
// a UTF-8 round trip; the terminal type and window size taken from any
// subnegotiation stay within their bounds.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "line/line.h"
#include "line/line_filters.h"
#include "testing/fake_clock.h"

namespace {

// A raw connection that hands out the fuzzed chunks one receive at a time.
class ChunkLine : public Line {
public:
    std::vector<std::string> chunks;
    size_t next = 0;
    std::string sent;
    size_t receive(uint8_t* buffer, size_t max) override {
        if (next >= chunks.size()) return 0;
        std::string& chunk = chunks[next];
        size_t n = chunk.size() < max ? chunk.size() : max;
        for (size_t i = 0; i < n; ++i) buffer[i] = static_cast<uint8_t>(chunk[i]);
        chunk.erase(0, n);
        if (chunk.empty()) ++next;
        return n;
    }
    bool transmit(const uint8_t* data, size_t length) override {
        sent.append(reinterpret_cast<const char*>(data), length);
        return true;
    }
    void waitInput(uint32_t) override {}
    bool carrier() override { return next < chunks.size(); }
    void setDtr(bool) override {}
};

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

void roundTrips(const std::string& text) {
    if (text.find('\r') == std::string::npos) {
        std::string wire, back, replies;
        telnetEncode(bytesOf(text), text.size(), wire);
        TelnetFilter filter;
        telnetDecode(filter, bytesOf(wire), wire.size(), back, replies);
        if (back != text || !replies.empty()) std::abort();
    }
    if (text.find('\x1b') == std::string::npos) {
        Utf8Filter out, in;
        std::string wire, back;
        utf8Encode(out, bytesOf(text), text.size(), wire);
        utf8Decode(in, bytesOf(wire), wire.size(), back);
        if (back != text) std::abort();
    }
}

// What the subnegotiations left: a type of printable characters within
// RFC 1091's length, a window whose changes were counted.
void checkTerminal(const CallerTerminal& t) {
    if (t.type.size() > maxTerminalType) std::abort();
    for (char c : t.type)
        if (c <= ' ' || c > '~') std::abort();
    if (t.windowChanges == 0 && (t.columns != 0 || t.rows != 0)) std::abort();
}

}  // namespace

// With the probe on, the caller's bytes are held until it settles (an
// answer, a CP437 terminal type, or its time over) and none is lost: what
// comes out is what went in, less the one answer; the probe never waits
// past its time.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool telnet = in.ConsumeBool();
    const bool utf8 = in.ConsumeBool();
    const bool probe = in.ConsumeBool();
    roundTrips(in.ConsumeRandomLengthString(200));
    auto* raw = new ChunkLine;
    size_t rawBytes = 0;
    while (in.remaining_bytes() > 0 && raw->chunks.size() < 64) {
        raw->chunks.push_back(in.ConsumeRandomLengthString(300));
        rawBytes += raw->chunks.back().size();
    }
    FakeClock& clock = installFakeClock();
    FilteredLine line(raw, true, telnet, utf8 && !probe, probe ? CharsetFrom::notAsked : CharsetFrom::port);
    if (probe && !line.startTerminalProbe()) std::abort();
    std::vector<uint8_t> buffer(512);
    size_t max = 1, out = 0;
    while (line.carrier()) {
        out += line.receive(buffer.data(), max);
        max = max * 3 % 511 + 1;
    }
    clock.advanceMs(probeAnswerMs);
    if (line.terminalProbeMsLeft() != -1) std::abort();
    for (size_t n; (n = line.receive(buffer.data(), buffer.size())) > 0;) out += n;
    if (out > rawBytes) std::abort();
    // Without telnet or UTF-8 every byte but the one answer comes out.
    constexpr size_t longestAnswer = 16;
    if (probe && !telnet && line.terminal().charset == Charset::cp437 && out + longestAnswer < rawBytes)
        std::abort();
    checkTerminal(line.terminal());
    std::string echo(reinterpret_cast<const char*>(data), size < 300 ? size : 300);
    (void)line.transmit(bytesOf(echo), echo.size());
    uninstallFakeClock();
    return 0;
}
