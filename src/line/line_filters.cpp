#include "line/line_filters.h"

namespace {

constexpr uint8_t iac = 255, dont = 254, doOption = 253, wont = 252, will = 251;
constexpr uint8_t sb = 250, se = 240;
constexpr uint8_t optBinary = 0, optEcho = 1, optSga = 3;
constexpr uint8_t esc = 0x1B;

enum TelnetState : uint8_t { data, command, option, sub, subCommand };

void addCommand(std::string& out, uint8_t verb, uint8_t opt) {
    out.push_back(static_cast<char>(iac));
    out.push_back(static_cast<char>(verb));
    out.push_back(static_cast<char>(opt));
}

// Requests for options the door does not do are refused; the ones it offers
// itself (binary, suppress-go-ahead, echo) need no answer.
void answerOption(uint8_t verb, uint8_t opt, std::string& replies) {
    bool ours = opt == optBinary || opt == optSga || opt == optEcho;
    bool theirs = opt == optBinary || opt == optSga;
    if (verb == doOption && !ours) addCommand(replies, wont, opt);
    if (verb == will && !theirs) addCommand(replies, dont, opt);
}

void dataByte(TelnetFilter& f, uint8_t c, std::string& out) {
    // Enter arrives as CR LF or CR NUL from most clients: one CR.
    if (f.lastWasCr && (c == '\n' || c == 0)) {
        f.lastWasCr = false;
        return;
    }
    f.lastWasCr = c == '\r';
    out.push_back(static_cast<char>(c));
}

}  // namespace

void telnetEncode(const uint8_t* bytes, size_t length, std::string& out) {
    for (size_t i = 0; i < length; ++i) {
        out.push_back(static_cast<char>(bytes[i]));
        if (bytes[i] == iac) out.push_back(static_cast<char>(iac));
    }
}

void telnetDecode(TelnetFilter& f, const uint8_t* bytes, size_t length, std::string& out,
                  std::string& replies) {
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = bytes[i];
        switch (f.state) {
        case data:
            if (c == iac) f.state = command;
            else dataByte(f, c, out);
            break;
        case command:
            if (c == iac) {
                f.state = data;
                dataByte(f, c, out);
            } else if (c >= will && c <= dont) {
                f.verb = c;
                f.state = option;
            } else {
                f.state = c == sb ? sub : data;
            }
            break;
        case option:
            answerOption(f.verb, c, replies);
            f.state = data;
            break;
        case sub:
            if (c == iac) f.state = subCommand;
            break;
        case subCommand:
            f.state = c == se ? data : sub;
            break;
        default:
            f.state = data;
            break;
        }
    }
}

std::string telnetOpening() {
    std::string out;
    addCommand(out, will, optBinary);
    addCommand(out, doOption, optBinary);
    addCommand(out, will, optSga);
    addCommand(out, doOption, optSga);
    addCommand(out, will, optEcho);
    return out;
}

void utf8Encode(Utf8Filter& f, const uint8_t* bytes, size_t length, std::string& out) {
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = bytes[i];
        if (f.escape == 1) {
            f.escape = c == '[' ? 2 : 0;
            out.push_back(static_cast<char>(c));
        } else if (f.escape == 2) {
            if (c >= 0x40 && c <= 0x7E) f.escape = 0;
            out.push_back(static_cast<char>(c));
        } else if (c == esc) {
            f.escape = 1;
            out.push_back(static_cast<char>(c));
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));   // text and controls as they stand
        } else {
            appendCp437Utf8(out, c);
        }
    }
}

void utf8Decode(Utf8Filter& f, const uint8_t* bytes, size_t length, std::string& out) {
    for (size_t i = 0; i < length; ++i) {
        int c = utf8ToCp437(f.decoder, bytes[i]);
        if (c >= 0) out.push_back(static_cast<char>(c));
    }
}

FilteredLine::FilteredLine(Line* raw, bool owned, bool telnet, bool utf8)
    : raw_(raw), owned_(owned), telnet_(telnet), utf8_(utf8) {}

FilteredLine::~FilteredLine() {
    if (owned_) delete raw_;
}

size_t FilteredLine::receive(uint8_t* buffer, size_t max) {
    // Both filters give at most one byte out for each byte in, so reading
    // max raw bytes can never overfill the caller's buffer.
    while (pending_.empty()) {
        std::string rawBytes(max, '\0');
        size_t got = raw_->receive(reinterpret_cast<uint8_t*>(rawBytes.data()), max);
        if (got == 0) return 0;
        const uint8_t* in = reinterpret_cast<const uint8_t*>(rawBytes.data());
        std::string decoded;
        if (telnet_) {
            std::string replies;
            telnetDecode(telnetIn_, in, got, decoded, replies);
            if (!replies.empty())
                raw_->transmit(reinterpret_cast<const uint8_t*>(replies.data()), replies.size());
        } else {
            decoded.assign(rawBytes.data(), got);
        }
        if (utf8_) {
            utf8Decode(utf8In_, reinterpret_cast<const uint8_t*>(decoded.data()), decoded.size(),
                       pending_);
        } else {
            pending_ += decoded;
        }
    }
    size_t n = pending_.size() < max ? pending_.size() : max;
    pending_.copy(reinterpret_cast<char*>(buffer), n);
    pending_.erase(0, n);
    return n;
}

bool FilteredLine::transmit(const uint8_t* data, size_t length) {
    scratch_.clear();
    if (utf8_) {
        std::string encoded;
        utf8Encode(utf8Out_, data, length, encoded);
        if (telnet_) telnetEncode(reinterpret_cast<const uint8_t*>(encoded.data()), encoded.size(), scratch_);
        else scratch_ = std::move(encoded);
    } else if (telnet_) {
        telnetEncode(data, length, scratch_);
    } else {
        return raw_->transmit(data, length);
    }
    return raw_->transmit(reinterpret_cast<const uint8_t*>(scratch_.data()), scratch_.size());
}
