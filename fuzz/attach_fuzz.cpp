// What a viewer or a node may send over an attach socket: any bytes, in
// chunks of any size, through a frame reader with the node's limit for
// viewers, the viewers' limit for nodes, or any other. Every frame taken,
// packed again, gives back exactly the bytes it came from, up to the first
// header over the limit, where the stream is lost and nothing is held; no
// more than one unfinished frame is ever held; the fields of hello, resize,
// info and end payloads are read without running past them, and a hello
// read strictly has what its grammar promises; a viewer's queue, pushed and
// drained at random, always holds whole frames.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "attach/attach_frame.h"
#include "attach/attach_queue.h"

namespace {

void readFields(const Frame& f) {
    for (const char* key : {"mode", "rows", "cols", "node", "caller", "code"}) {
        (void)frameField(f.payload, key);
        (void)frameField(f.payload, key, '\n');
        (void)frameNumber(f.payload, key, -1);
    }
    const SessionEnd end = parseEndPayload(f.payload);
    if (end.how.size() > f.payload.size()) std::abort();
    Hello hello;
    std::string why;
    if (parseHello(f.payload, hello, why)) {
        if (hello.version == attachProtocolVersion && hello.mode.empty()) std::abort();
        if (hello.rows < 0 || hello.columns < 0 || hello.mode.size() > 32 || hello.via.size() > 32) std::abort();
    } else if (why.empty() || why.size() > 80) {
        std::abort();
    }
    long rows = 0, columns = 0;
    (void)parseSize(f.payload, rows, columns);
}

// Where a reader with this limit stops taking frames from the whole stream:
// the end of the last whole frame, and whether a header over the limit
// came before the stream ran out.
size_t expectedEnd(const std::string& stream, size_t limit, bool& lost) {
    size_t at = 0;
    lost = false;
    while (at + frameHeaderSize <= stream.size()) {
        uint32_t length = 0;
        for (size_t i = 0; i < 4; ++i) length |= static_cast<uint32_t>(static_cast<uint8_t>(stream[at + 1 + i])) << (8 * i);
        if (length > limit) {
            lost = true;
            break;
        }
        if (at + frameHeaderSize + length > stream.size()) break;
        at += frameHeaderSize + length;
    }
    return at;
}

size_t readerLimit(FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
        return maxViewerFramePayload;
    case 1:
        return maxFramePayload;
    default:
        return data.ConsumeIntegralInRange<size_t>(0, 8192);
    }
}

void checkFrames(FuzzedDataProvider& data) {
    FrameReader reader;
    reader.limit = readerLimit(data);
    const std::string stream = data.ConsumeRandomLengthString(1 << 16);
    std::string taken;
    size_t pos = 0;
    while (pos < stream.size()) {
        const size_t piece = data.ConsumeIntegralInRange<size_t>(1, 4096);
        const size_t n = piece < stream.size() - pos ? piece : stream.size() - pos;
        frameReaderFeed(reader, stream.data() + pos, n);
        pos += n;
        Frame f;
        while (frameReaderTake(reader, f) == FrameStatus::ready) {
            if (f.payload.size() > reader.limit) std::abort();
            readFields(f);
            appendFrame(taken, f.type, f.payload);
        }
        // With every whole frame taken, at most one unfinished frame is held,
        // and a lost stream holds nothing at all.
        if (frameReaderHeld(reader) >= frameHeaderSize + reader.limit) std::abort();
        if (reader.broken && !reader.pending.empty()) std::abort();
    }
    // The frames taken are the stream's beginning, to the byte, up to where
    // the limit says; what is left is an unfinished frame.
    bool lost = false;
    const size_t end = expectedEnd(stream, reader.limit, lost);
    if (taken != stream.substr(0, end) || reader.broken != lost) std::abort();
    if (!lost && taken.size() + frameReaderHeld(reader) != stream.size()) std::abort();
}

void checkQueue(FuzzedDataProvider& data) {
    ViewerQueue q;
    q.limit = data.ConsumeIntegralInRange<size_t>(16, 4096);
    std::string written;
    while (data.remaining_bytes() > 0) {
        if (data.ConsumeBool()) {
            std::string bytes;
            appendFrame(bytes, frame::update, std::string(data.ConsumeIntegralInRange<size_t>(0, 3000), 'u'));
            queuePush(q, bytes);
        } else {
            const size_t n = data.ConsumeIntegralInRange<size_t>(0, q.bytes.size());
            written += q.bytes.substr(0, n);
            queueSent(q, n);
        }
        size_t total = 0;
        for (size_t size : q.frames) total += size;
        if (total != q.bytes.size()) std::abort();
    }
    written += q.bytes;
    FrameReader reader;
    frameReaderFeed(reader, written.data(), written.size());
    Frame f;
    while (frameReaderTake(reader, f) == FrameStatus::ready) {
        if (f.type != frame::update) std::abort();
    }
    if (frameReaderHeld(reader) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    if (data.ConsumeBool()) {
        checkFrames(data);
    } else {
        checkQueue(data);
    }
    return 0;
}
