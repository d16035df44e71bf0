// The caller's side of the telnet and UTF-8 layers: any bytes from the
// network, in chunks of any size, through the filtered line into buffers of
// any size; and any output through the encoders. Text without CR survives a
// telnet round trip unchanged (IAC doubled and undoubled), and CP437 text
// without escape sequences survives a UTF-8 round trip.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "line/line.h"
#include "line/line_filters.h"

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const bool telnet = in.ConsumeBool();
    const bool utf8 = in.ConsumeBool();
    roundTrips(in.ConsumeRandomLengthString(200));
    auto* raw = new ChunkLine;
    while (in.remaining_bytes() > 0 && raw->chunks.size() < 64) {
        raw->chunks.push_back(in.ConsumeRandomLengthString(300));
    }
    FilteredLine line(raw, true, telnet, utf8);
    std::vector<uint8_t> buffer(512);
    size_t max = 1;
    while (line.carrier()) {
        (void)line.receive(buffer.data(), max);
        max = max * 3 % 511 + 1;
    }
    std::string echo(reinterpret_cast<const char*>(data), size < 300 ? size : 300);
    (void)line.transmit(bytesOf(echo), echo.size());
    return 0;
}
