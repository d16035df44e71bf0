// The attach protocol's frames: a type byte, a 4-byte little-endian payload
// length, the payload. Shared by the node, the attach client, `who` and the
// web monitor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t frameHeaderSize = 5;
// What a node sends (whole screens) may be large; what a viewer sends (keys,
// a hello, a size) is small, and a node stores no more of it than that.
constexpr size_t maxFramePayload = size_t{1} << 20;
constexpr size_t maxViewerFramePayload = 4096;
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
// Keys as frames of at most maxViewerFramePayload each (a paste may be longer).
void appendKeyFrames(std::string& out, std::string_view keys);

// Bytes from a stream socket, taken apart into frames as they complete.
struct FrameReader {
    std::string pending;     // bytes not yet taken, from offset start on
    size_t start = 0;        // bytes at the front already taken as frames
    size_t checked = 0;      // offset of the first header not yet checked
    size_t limit = maxFramePayload;
    bool broken = false;     // a length over the limit: the stream is lost
};

enum class FrameStatus { incomplete, ready, invalid };

// Every header is checked as soon as its five bytes are in: a frame longer
// than the reader's limit loses the stream at once, before any of it is
// kept (the whole frames before it can still be taken).
void frameReaderFeed(FrameReader& reader, const char* data, size_t size);
// The next whole frame; incomplete until enough bytes came; invalid (and
// for good, holding nothing) once the frames before one that announced more
// than the limit are taken.
FrameStatus frameReaderTake(FrameReader& reader, Frame& out);
// Bytes held that are not yet a whole frame's or not yet taken.
size_t frameReaderHeld(const FrameReader& reader);

// A value of a "key=value" text, words split by separator (hello and resize:
// spaces; info: lines, so a caller's name keeps its blanks); empty when the
// key is missing.
std::string frameField(std::string_view text, std::string_view key, char separator = ' ');
// The same for a number; fallback when missing or not a number.
long frameNumber(std::string_view text, std::string_view key, long fallback, char separator = ' ');

// A viewer's hello, read strictly: "zorva-attach <version>" and then, for
// this version, key=value words (mode, rows, cols, via; a key this node does
// not know is passed over, so a later viewer may add one), each word printable
// ASCII, one space between words, no key twice, numbers in decimal.
struct Hello {
    long version = 0;
    std::string mode;
    long rows = 25;
    long columns = 80;
    std::string via;
};
// False with why (a line for the refusal) when text is no such hello.
bool parseHello(std::string_view text, Hello& hello, std::string& why);
// A resize: "rows=<R> cols=<C>", both there, in the same words.
bool parseSize(std::string_view text, long& rows, long& columns);

// The end frame: "code=<exit code> <how the session ended>".
std::string endPayload(int code, std::string_view how);
struct SessionEnd {
    int code = -1;
    std::string how;
};
SessionEnd parseEndPayload(std::string_view payload);
