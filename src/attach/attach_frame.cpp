// Framing of the attach protocol: the same code packs and unpacks on every
// side, so the node and its viewers never disagree on a length.
#include "attach/attach_frame.h"

#include <charconv>

void appendFrame(std::string& out, char type, std::string_view payload) {
    const auto length = static_cast<uint32_t>(payload.size());
    out += type;
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((length >> shift) & 0xFFu);
    out.append(payload.data(), payload.size());
}

void frameReaderFeed(FrameReader& reader, const char* data, size_t size) {
    if (!reader.broken) reader.pending.append(data, size);
}

FrameStatus frameReaderTake(FrameReader& reader, Frame& out) {
    if (reader.broken) return FrameStatus::invalid;
    if (reader.pending.size() < frameHeaderSize) return FrameStatus::incomplete;
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length |= static_cast<uint32_t>(static_cast<uint8_t>(reader.pending[static_cast<size_t>(1 + i)])) << (8 * i);
    if (length > maxFramePayload) {
        reader.broken = true;
        reader.pending.clear();
        return FrameStatus::invalid;
    }
    if (reader.pending.size() < frameHeaderSize + length) return FrameStatus::incomplete;
    out.type = reader.pending[0];
    out.payload.assign(reader.pending, frameHeaderSize, length);
    reader.pending.erase(0, frameHeaderSize + length);
    return FrameStatus::ready;
}

std::string frameField(std::string_view text, std::string_view key, char separator) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(separator, pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view word = text.substr(pos, end - pos);
        if (word.size() > key.size() && word.substr(0, key.size()) == key && word[key.size()] == '=')
            return std::string(word.substr(key.size() + 1));
        pos = end + 1;
    }
    return std::string();
}

long frameNumber(std::string_view text, std::string_view key, long fallback, char separator) {
    const std::string value = frameField(text, key, separator);
    long number = 0;
    const char* last = value.data() + value.size();
    auto [ptr, ec] = std::from_chars(value.data(), last, number);
    if (value.empty() || ec != std::errc() || ptr != last) return fallback;
    return number;
}

std::string endPayload(int code, std::string_view how) {
    std::string out = "code=" + std::to_string(code);
    if (!how.empty()) {
        out += ' ';
        out.append(how.data(), how.size());
    }
    return out;
}

SessionEnd parseEndPayload(std::string_view payload) {
    SessionEnd end;
    const size_t space = payload.find(' ');
    const std::string_view head = payload.substr(0, space);
    end.code = static_cast<int>(frameNumber(head, "code", -1));
    if (space != std::string_view::npos) end.how = std::string(payload.substr(space + 1));
    return end;
}
