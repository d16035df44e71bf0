// The attach protocol's frames: a type byte, a 4-byte little-endian payload
// length, the payload. Shared by the node, the attach client, `who` and the
// web monitor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t frameHeaderSize = 5;
constexpr size_t maxFramePayload = size_t{1} << 20;
constexpr int attachProtocolVersion = 1;
constexpr char attachGreeting[] = "zorva-attach";

// Frame types, one table of meaning in docs/attach-protocol.md.
namespace frame {
// viewer to node
constexpr char hello = 'h';
constexpr char keys = 'k';
constexpr char resize = 'z';
// node to viewer
constexpr char welcome = 'H';
constexpr char refused = 'R';
constexpr char screen = 'S';
constexpr char update = 'U';
constexpr char info = 'i';
constexpr char end = 'E';
}  // namespace frame

struct Frame {
    char type = 0;
    std::string payload;
};

void appendFrame(std::string& out, char type, std::string_view payload);

// Bytes from a stream socket, taken apart into frames as they complete.
struct FrameReader {
    std::string pending;
    bool broken = false;     // a length over the limit: the stream is lost
};

enum class FrameStatus { incomplete, ready, invalid };

void frameReaderFeed(FrameReader& reader, const char* data, size_t size);
// The next whole frame; incomplete until enough bytes came; invalid (and
// for good) once a frame announced more than maxFramePayload.
FrameStatus frameReaderTake(FrameReader& reader, Frame& out);

// A value of a "key=value" text, words split by separator (hello and resize:
// spaces; info: lines, so a caller's name keeps its blanks); empty when the
// key is missing.
std::string frameField(std::string_view text, std::string_view key, char separator = ' ');
// The same for a number; fallback when missing or not a number.
long frameNumber(std::string_view text, std::string_view key, long fallback, char separator = ' ');

// The end frame: "code=<exit code> <how the session ended>".
std::string endPayload(int code, std::string_view how);
struct SessionEnd {
    int code = -1;
    std::string how;
};
SessionEnd parseEndPayload(std::string_view payload);
