// What a viewer or a node may send over an attach socket: any bytes, in
// chunks of any size, through the frame reader. Every frame taken, packed
// again, gives back exactly the bytes it came from; the fields of hello,
// resize, info and end payloads are read without running past them; and a
// viewer's queue, pushed and drained at random, always holds whole frames.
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
}

void checkFrames(FuzzedDataProvider& data) {
    const std::string stream = data.ConsumeRandomLengthString(1 << 16);
    FrameReader reader;
    std::string taken;
    size_t pos = 0;
    while (pos < stream.size()) {
        const size_t piece = data.ConsumeIntegralInRange<size_t>(1, 4096);
        const size_t n = piece < stream.size() - pos ? piece : stream.size() - pos;
        frameReaderFeed(reader, stream.data() + pos, n);
        pos += n;
        Frame f;
        while (frameReaderTake(reader, f) == FrameStatus::ready) {
            readFields(f);
            appendFrame(taken, f.type, f.payload);
        }
    }
    // The frames taken are the stream's beginning, to the byte; what is left
    // is an unfinished frame, or nothing once the stream is lost.
    if (stream.compare(0, taken.size(), taken) != 0) std::abort();
    if (!reader.broken && taken.size() + reader.pending.size() != stream.size()) std::abort();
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
    if (!reader.pending.empty()) std::abort();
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
