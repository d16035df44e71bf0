// Framing of the attach protocol: the same code packs and unpacks on every
// side, so the node and its viewers never disagree on a length.
#include "attach/attach_frame.h"

#include <algorithm>
#include <charconv>
#include <vector>

// Builds frames into byte strings and takes them out of a byte stream again, then reads the text
// payloads some of them carry. Received bytes go through frameReaderFeed, which checks lengths,
// and come out of frameReaderTake one frame at a time; both share the FrameReader's offsets into
// its pending bytes. Hello and resize texts are split into words and each word passes through
// takeField, so both follow the same strict rules. The looser frameField and frameNumber fall back
// instead of refusing, and parseEndPayload relies on them.
void appendFrame(std::string& out, char type, std::string_view payload) {
    const auto length = static_cast<uint32_t>(payload.size());
    out += type;
    // Lowest byte first: a length of 300 (0x12C) goes out as 2C 01 00 00.
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((length >> shift) & 0xFFu);
    out.append(payload.data(), payload.size());
}

void appendKeyFrames(std::string& out, std::string_view keys) {
    // 5000 key bytes become frames of 4096 and 904; empty keys add no frame at all.
    for (size_t pos = 0; pos < keys.size(); pos += maxViewerFramePayload)
        appendFrame(out, frame::keys, keys.substr(pos, maxViewerFramePayload));
}

namespace {

// The length in the header at offset at of the bytes held and then more.
uint32_t lengthAt(const std::string& held, const char* more, size_t at) {
    uint32_t length = 0;
    for (size_t i = 0; i < 4; ++i) {
        const size_t pos = at + 1 + i;
        // A header may straddle two feeds, so its bytes are looked up across the held bytes and
        // the new ones without joining them first. more may be null only when held has the whole
        // header.
        const char byte = pos < held.size() ? held[pos] : more[pos - held.size()];
        // The cast to uint8_t comes first because a plain char may be signed, and a byte such as
        // 0x80 would otherwise spread ones over the higher bits.
        length |= static_cast<uint32_t>(static_cast<uint8_t>(byte)) << (8 * i);
    }
    return length;
}

void releaseHeld(FrameReader& reader) {
    // Swapping with an empty string gives the buffer up; clear() would normally keep its capacity.
    std::string().swap(reader.pending);
    reader.start = reader.checked = 0;
}

}  // namespace

void frameReaderFeed(FrameReader& reader, const char* data, size_t size) {
    if (reader.broken) return;
    // Frames taken since the last feed leave the front in one move.
    if (reader.start > 0) {
        reader.pending.erase(0, reader.start);
        // Both offsets count from the front of pending, so they move together. checked is never
        // behind start, since a frame can be taken only after its header was checked here.
        reader.checked -= reader.start;
        reader.start = 0;
    }
    const size_t held = reader.pending.size();
    while (reader.checked + frameHeaderSize <= held + size) {
        const uint32_t length = lengthAt(reader.pending, data, reader.checked);
        if (length > reader.limit) {
            // The whole frames before it are still taken; nothing of it is kept.
            reader.broken = true;
            // The bad header may have begun in bytes already held, which are then cut off;
            // otherwise the new bytes are kept just up to where it begins. Either way pending ends
            // on a frame boundary.
            if (reader.checked < held) reader.pending.resize(reader.checked);
            else reader.pending.append(data, reader.checked - held);
            return;
        }
        // This may point past the bytes that are in: a header announcing 100 bytes at offset 0
        // sets it to 105, and later feeds check nothing until the header there is complete.
        reader.checked += frameHeaderSize + length;
    }
    reader.pending.append(data, size);
}

FrameStatus frameReaderTake(FrameReader& reader, Frame& out) {
    const size_t held = frameReaderHeld(reader);
    const uint32_t length = held < frameHeaderSize ? 0 : lengthAt(reader.pending, nullptr, reader.start);
    if (held < frameHeaderSize || held < frameHeaderSize + length) {
        // A broken reader holds whole frames only, so running short means they are all taken.
        // Every later call ends here too, as feeding a broken reader adds nothing.
        if (!reader.broken) return FrameStatus::incomplete;
        releaseHeld(reader);
        return FrameStatus::invalid;
    }
    out.type = reader.pending[reader.start];
    out.payload.assign(reader.pending, reader.start + frameHeaderSize, length);
    reader.start += frameHeaderSize + length;
    if (reader.start == reader.pending.size()) {
        reader.pending.clear();
        reader.checked -= reader.start;
        reader.start = 0;
    }
    return FrameStatus::ready;
}

size_t frameReaderHeld(const FrameReader& reader) {
    return reader.pending.size() - reader.start;
}

std::string frameField(std::string_view text, std::string_view key, char separator) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(separator, pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view word = text.substr(pos, end - pos);
        // The '=' must follow the key directly, so asking for "rows" passes over "rowsx=1". The
        // first match wins, and "rows=" gives the same empty result as a missing key.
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
    // The number must fill the whole value: "12x" gives the fallback, while "-1" is accepted.
    if (value.empty() || ec != std::errc() || ptr != last) return fallback;
    return number;
}

namespace {

// Nine digits stay below 2147483647, so decimal() cannot overflow even a 32-bit long; it relies on
// isDigits having been asked first.
constexpr size_t maxNumberDigits = 9;
// A mode or a program's name; a refusal quotes what it did not know.
constexpr size_t maxNameLength = 32;
constexpr size_t quotedLength = 24;

bool isDigits(std::string_view text) {
    return !text.empty() && text.size() <= maxNumberDigits &&
           std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

bool isName(std::string_view text, bool digits) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [&](char ch) {
        return (ch >= 'a' && ch <= 'z') || ch == '_' || ch == '-' || (digits && ch >= '0' && ch <= '9');
    });
}

long decimal(std::string_view digits) {
    long value = 0;
    for (char ch : digits) value = value * 10 + (ch - '0');
    return value;
}

// The words of a hello or a resize, or false when the spacing or a byte is
// off: printable ASCII only, one space between words.
bool splitWords(std::string_view text, std::vector<std::string_view>& words) {
    if (!std::all_of(text.begin(), text.end(), [](char ch) { return ch >= ' ' && ch <= '~'; })) return false;
    size_t pos = 0;
    // The <= gives a trailing space one more pass, which finds an empty word and fails. Empty text
    // fails the same way.
    while (pos <= text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string_view::npos) end = text.size();
        if (end == pos) return false;
        words.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return true;
}

// One key=value word into the hello; false with why when it is malformed.
bool takeField(std::string_view word, Hello& hello, std::vector<std::string_view>& seen, std::string& why) {
    const size_t equals = word.find('=');
    // A word without '=' gets an empty key, which isName then rejects.
    const std::string_view key = word.substr(0, equals == std::string_view::npos ? 0 : equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : word.substr(equals + 1);
    const std::string quoted = "\"" + std::string(word.substr(0, quotedLength)) + "\"";
    if (!isName(key, false) || value.empty() || std::find(seen.begin(), seen.end(), key) != seen.end()) {
        why = "bad attach hello field " + quoted;
        return false;
    }
    seen.push_back(key);
    if (key == "mode" || key == "via") {
        if (!isName(value, key == "via") || value.size() > maxNameLength) {
            why = "bad attach hello field " + quoted;
            return false;
        }
        (key == "mode" ? hello.mode : hello.via) = std::string(value);
    } else if (key == "rows" || key == "cols") {
        if (!isDigits(value)) {
            why = "bad attach hello size " + quoted;
            return false;
        }
        (key == "rows" ? hello.rows : hello.columns) = decimal(value);
    }
    // An unknown key also ends here, accepted with its value unread, but it still had to be well
    // formed and not a repeat.
    return true;
}

}  // namespace

bool parseHello(std::string_view text, Hello& hello, std::string& why) {
    std::vector<std::string_view> words;
    if (!splitWords(text, words) || words.size() < 2 || words[0] != attachGreeting) {
        why = "not an attach hello";
        return false;
    }
    if (!isDigits(words[1])) {
        why = "not an attach hello (version \"" + std::string(words[1].substr(0, quotedLength)) + "\")";
        return false;
    }
    hello.version = decimal(words[1]);
    // Another version's words are its own; the caller refuses it by number.
    if (hello.version != attachProtocolVersion) return true;
    std::vector<std::string_view> seen;
    for (size_t i = 2; i < words.size(); ++i)
        if (!takeField(words[i], hello, seen, why)) return false;
    // takeField refuses an empty value, so an empty mode means that no mode word came, provided
    // the caller passed a fresh Hello.
    if (hello.mode.empty()) {
        why = "attach hello without a mode";
        return false;
    }
    return true;
}

bool parseSize(std::string_view text, long& rows, long& columns) {
    std::vector<std::string_view> words;
    if (!splitWords(text, words) || words.size() != 2) return false;
    Hello size;
    std::vector<std::string_view> seen;
    std::string why;
    for (std::string_view word : words)
        if (!takeField(word, size, seen, why)) return false;
    // takeField accepts other keys as well, so two valid words are not enough: "rows=25 via=x"
    // fails here.
    if (std::find(seen.begin(), seen.end(), "rows") == seen.end() ||
        std::find(seen.begin(), seen.end(), "cols") == seen.end())
        return false;
    // The caller's values change only once everything has passed. Zero is let through; the node
    // clamps sizes to 1 to 1000 itself.
    rows = size.rows;
    columns = size.columns;
    return true;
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
    // Only the first space splits, so "code=0 Normal exit" keeps "Normal exit" whole. Without a
    // space, npos makes head the entire payload and how stays empty.
    const std::string_view head = payload.substr(0, space);
    end.code = static_cast<int>(frameNumber(head, "code", -1));
    if (space != std::string_view::npos) end.how = std::string(payload.substr(space + 1));
    return end;
}
