#include "line/line_filters.h"

#include "host/clock.h"
#include "keys/key_names.h"

namespace {

constexpr uint8_t iac = 255, dont = 254, doOption = 253, wont = 252, will = 251;
constexpr uint8_t sb = 250, se = 240;
constexpr uint8_t optBinary = 0, optEcho = 1, optSga = 3, optTerminalType = 24, optWindowSize = 31;
// TTYPE's subnegotiation verbs (RFC 1091).
constexpr uint8_t ttypeIs = 0, ttypeSend = 1;
constexpr int maxRawReadsPerReceive = 128;   // 64 KB in the emulated devices' 512-byte reads
constexpr size_t maxHeldWhileProbing = 4096;

enum TelnetState : uint8_t { data, command, option, sub, subCommand };

void addCommand(std::string& out, uint8_t verb, uint8_t opt) {
    out.push_back(static_cast<char>(iac));
    out.push_back(static_cast<char>(verb));
    out.push_back(static_cast<char>(opt));
}

// The options the door takes part in: those it performs itself and those it
// lets the caller perform. Every other option is refused.
struct OptionUse {
    uint8_t option;
    bool door;
    bool caller;
};
constexpr OptionUse optionUses[] = {
    {optBinary, true, true},
    {optSga, true, true},
    {optEcho, true, false},    // the door echoes; an echoing client would double it
    {optTerminalType, false, true},
    {optWindowSize, false, true},
};

// The options every telnet line asks the caller for, offered or not.
constexpr uint8_t terminalOptions[] = {optTerminalType, optWindowSize};

// Once the caller agrees to tell its terminal type, it is asked for it.
void askTerminalType(std::string& out) {
    const uint8_t send[] = {iac, sb, optTerminalType, ttypeSend, iac, se};
    out.append(reinterpret_cast<const char*>(send), sizeof send);
}

bool optionUsed(uint8_t opt, bool doorSide) {
    for (const OptionUse& use : optionUses)
        if (use.option == opt) return doorSide ? use.door : use.caller;
    return false;
}

// What a request does to one side of an option. "Answer" agrees when the
// door takes part in the option (on, positive reply) and refuses otherwise
// (stays off, negative reply); "confirm" acknowledges a switch-off.
enum class Reply : uint8_t { none, answer, confirm };
struct OptionStep {
    TelnetOption now;
    bool turnOn;              // WILL or DO; WONT or DONT otherwise
    TelnetOption next;
    Reply reply;
};
constexpr OptionStep optionSteps[] = {
    {TelnetOption::off, true, TelnetOption::on, Reply::answer},
    {TelnetOption::on, true, TelnetOption::on, Reply::none},          // already on
    {TelnetOption::offered, true, TelnetOption::on, Reply::none},     // the offer taken
    {TelnetOption::off, false, TelnetOption::off, Reply::none},       // already off
    {TelnetOption::on, false, TelnetOption::off, Reply::confirm},
    {TelnetOption::offered, false, TelnetOption::off, Reply::none},   // the offer refused
};

// WILL and WONT speak of the caller's side, DO and DONT of the door's; the
// door answers the one with DO or DONT, the other with WILL or WONT.
void answerOption(TelnetFilter& f, uint8_t verb, uint8_t opt, std::string& replies) {
    const bool doorSide = verb == doOption || verb == dont;
    const bool turnOn = verb == will || verb == doOption;
    TelnetOption& side = doorSide ? f.door[opt] : f.caller[opt];
    const uint8_t yes = doorSide ? will : doOption;
    const uint8_t no = doorSide ? wont : dont;
    for (const OptionStep& step : optionSteps) {
        if (step.now != side || step.turnOn != turnOn) continue;
        if (step.reply == Reply::answer && !optionUsed(opt, doorSide)) {
            addCommand(replies, no, opt);
            return;
        }
        const bool wasOn = side == TelnetOption::on;
        side = step.next;
        if (step.reply == Reply::answer) addCommand(replies, yes, opt);
        if (step.reply == Reply::confirm) addCommand(replies, no, opt);
        if (!doorSide && opt == optTerminalType && !wasOn && side == TelnetOption::on) askTerminalType(replies);
        return;
    }
}

// IS and a name of printable characters, at most RFC 1091's forty.
void takeTerminalType(TelnetFilter& f, const std::string& payload) {
    if (payload.size() < 2 || payload.size() > maxTerminalType + 1) return;
    if (static_cast<uint8_t>(payload[0]) != ttypeIs) return;
    for (size_t i = 1; i < payload.size(); ++i)
        if (payload[i] <= ' ' || payload[i] > '~') return;
    f.terminalType = payload.substr(1);
}

// Width and height, 16 bits each, high byte first; 0 says "not known".
void takeWindowSize(TelnetFilter& f, const std::string& payload) {
    if (payload.size() != 4) return;
    auto word = [&](size_t at) {
        return static_cast<uint16_t>((static_cast<uint8_t>(payload[at]) << 8) | static_cast<uint8_t>(payload[at + 1]));
    };
    const uint16_t columns = word(0), rows = word(2);
    if (columns == f.windowColumns && rows == f.windowRows) return;
    f.windowColumns = columns;
    f.windowRows = rows;
    ++f.windowChanges;
}

// A whole subnegotiation, IAC SE read: kept only when it was not cut and
// speaks of an option the caller has agreed to.
void endSubnegotiation(TelnetFilter& f) {
    if (!f.subCut && !f.sub.empty()) {
        const uint8_t opt = static_cast<uint8_t>(f.sub[0]);
        const std::string payload = f.sub.substr(1);
        if (opt == optTerminalType && f.caller[opt] == TelnetOption::on) takeTerminalType(f, payload);
        if (opt == optWindowSize && f.caller[opt] == TelnetOption::on) takeWindowSize(f, payload);
    }
    f.sub.clear();
    f.subCut = false;
}

void subByte(TelnetFilter& f, uint8_t c) {
    if (f.sub.size() < maxSubnegotiation) f.sub.push_back(static_cast<char>(c));
    else f.subCut = true;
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
                f.sub.clear();
                f.subCut = false;
            }
            break;
        case option:
            answerOption(f, f.verb, c, replies);
            f.state = data;
            break;
        case sub:
            if (c == iac) f.state = subCommand;
            else subByte(f, c);
            break;
        case subCommand:
            // IAC IAC is a 255 of the payload; IAC and anything but SE
            // inside a subnegotiation spoils it.
            if (c == se) {
                endSubnegotiation(f);
                f.state = data;
            } else {
                if (c == iac) subByte(f, c);
                else f.subCut = true;
                f.state = sub;
            }
            break;
        default:
            f.state = data;
            break;
        }
    }
}

std::string telnetAskTerminal(TelnetFilter& f) {
    std::string out;
    for (uint8_t opt : terminalOptions) {
        if (f.caller[opt] != TelnetOption::off) continue;
        f.caller[opt] = TelnetOption::offered;
        addCommand(out, doOption, opt);
    }
    return out;
}

std::string telnetOffer(TelnetFilter& f) {
    std::string out;
    for (const OptionUse& use : optionUses) {
        if (use.door) {
            f.door[use.option] = TelnetOption::offered;
            addCommand(out, will, use.option);
        }
        if (use.caller) {
            f.caller[use.option] = TelnetOption::offered;
            addCommand(out, doOption, use.option);
        }
    }
    return out;
}

// ESC is held until the byte after it shows whether it opens a glyph mark
// (a terminal waits for that byte too); every other sequence goes out as
// it stands. An ESC inside a sequence cuts it off and is held in turn, as
// a terminal starts a new sequence there.
void utf8Encode(Utf8Filter& f, const uint8_t* bytes, size_t length, std::string& out) {
    for (size_t i = 0; i < length; ++i) {
        uint8_t c = bytes[i];
        if ((f.escape == 1 || f.escape == 2) && c >= 0x80) {
            // No sequence holds a byte from 80h on: one cut short by a
            // glyph ends there, and the glyph is shown as every other.
            if (f.escape == 1) out.push_back(static_cast<char>(escapeKey));
            f.escape = 0;
            appendCp437Utf8(out, c);
        } else if (f.escape == 1) {
            if (c == glyphMarkIntro) {
                f.escape = 3;
                continue;
            }
            out.push_back(static_cast<char>(escapeKey));
            if (c == escapeKey) continue;
            f.escape = c == '[' ? 2 : 0;
            out.push_back(static_cast<char>(c));
        } else if (f.escape == 2 && c == escapeKey) {
            f.escape = 1;
        } else if (f.escape == 2) {
            if (c >= 0x40 && c <= 0x7E) f.escape = 0;
            out.push_back(static_cast<char>(c));
        } else if (f.escape == 3) {
            f.escape = 0;
            const uint8_t control = c ^ 0x40;
            if (isControlByte(control)) appendCp437Utf8(out, control);
            else out.push_back('?');   // no mark the door makes
        } else if (c == escapeKey) {
            f.escape = 1;
        } else if (c < 0x80) {
            out.push_back(static_cast<char>(c));   // text and controls as they stand
        } else {
            appendCp437Utf8(out, c);
        }
    }
}

void appendGlyphMark(std::string& out, uint8_t control) {
    out.push_back(static_cast<char>(escapeKey));
    out.push_back(static_cast<char>(glyphMarkIntro));
    out.push_back(static_cast<char>(control ^ 0x40));
}

void utf8Decode(Utf8Filter& f, const uint8_t* bytes, size_t length, std::string& out) {
    for (size_t i = 0; i < length; ++i) {
        int c = utf8ToCp437(f.decoder, bytes[i]);
        if (c >= 0) out.push_back(static_cast<char>(c));
    }
}

FilteredLine::FilteredLine(Line* raw, bool owned, bool telnet, bool utf8, CharsetFrom from)
    : raw_(raw), owned_(owned), telnet_(telnet), utf8_(utf8), charsetFrom_(from) {}

FilteredLine::~FilteredLine() {
    if (owned_) delete raw_;
}

void FilteredLine::sendRaw(const std::string& bytes) {
    if (bytes.empty()) return;
    raw_->transmit(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

void FilteredLine::offerTelnet() {
    sendRaw(telnetOffer(telnetIn_));
}

void FilteredLine::askTelnetTerminal() {
    sendRaw(telnetAskTerminal(telnetIn_));
}

CallerTerminal FilteredLine::terminal() {
    CallerTerminal t;
    t.type = telnetIn_.terminalType;
    t.columns = telnetIn_.windowColumns;
    t.rows = telnetIn_.windowRows;
    t.windowChanges = telnetIn_.windowChanges;
    t.charset = utf8_ ? Charset::utf8 : Charset::cp437;
    t.charsetFrom = charsetFrom_;
    return t;
}

// The probe goes out as it stands, never through the UTF-8 encoder: its
// letter is the test.
bool FilteredLine::startTerminalProbe() {
    if (charsetFrom_ != CharsetFrom::notAsked || probing_) return false;
    std::string wire;
    const std::string& probe = terminalProbeText();
    if (telnet_) telnetEncode(reinterpret_cast<const uint8_t*>(probe.data()), probe.size(), wire);
    else wire = probe;
    probing_ = true;
    probeUntilMs_ = monotonicMs() + probeAnswerMs;
    sendRaw(wire);
    return true;
}

int FilteredLine::terminalProbeMsLeft() {
    if (!probing_) return -1;
    // An answer already here counts, however late the door looks.
    for (int reads = 0; probing_ && reads < maxRawReadsPerReceive; ++reads)
        if (readRaw(512) == 0) break;
    const uint64_t now = monotonicMs();
    if (probing_ && now >= probeUntilMs_) settleCharset(Charset::cp437, CharsetFrom::noAnswer);
    return probing_ ? static_cast<int>(probeUntilMs_ - now) : -1;
}

// The bytes held while the probe waited are the caller's keys, in the
// charset now found.
void FilteredLine::settleCharset(Charset charset, CharsetFrom from) {
    probing_ = false;
    utf8_ = charset == Charset::utf8;
    charsetFrom_ = from;
    probeAnswerGiveBack(probeAnswer_, held_);
    std::string keys;
    keys.swap(held_);
    takeData(keys);
}

void FilteredLine::takeData(const std::string& data) {
    if (utf8_) utf8Decode(utf8In_, reinterpret_cast<const uint8_t*>(data.data()), data.size(), pending_);
    else pending_ += data;
}

void FilteredLine::probeData(const std::string& data) {
    for (size_t i = 0; i < data.size(); ++i) {
        if (!probing_) {
            takeData(data.substr(i));
            return;
        }
        if (!probeAnswerFeed(probeAnswer_, static_cast<uint8_t>(data[i]), held_)) {
            // A caller who floods the line meanwhile gives no readable answer.
            if (held_.size() > maxHeldWhileProbing) settleCharset(Charset::cp437, CharsetFrom::noAnswer);
            continue;
        }
        bool readable = false;
        const Charset charset = charsetOfColumn(probeAnswer_.column, readable);
        settleCharset(charset, readable ? CharsetFrom::probe : CharsetFrom::noAnswer);
    }
}

// One read from the raw line through the telnet filter (its answers sent
// at once) and, while the probe waits, past the probe's answer reader.
size_t FilteredLine::readRaw(size_t max) {
    std::string rawBytes(max, '\0');
    const size_t got = raw_->receive(reinterpret_cast<uint8_t*>(rawBytes.data()), max);
    if (got == 0) return 0;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(rawBytes.data());
    std::string decoded;
    if (telnet_) {
        std::string replies;
        telnetDecode(telnetIn_, in, got, decoded, replies);
        sendRaw(replies);
        // A terminal type only CP437 terminals send settles the probe.
        if (probing_ && namesCp437Terminal(telnetIn_.terminalType))
            settleCharset(Charset::cp437, CharsetFrom::terminalType);
    } else {
        decoded.assign(rawBytes.data(), got);
    }
    if (probing_) probeData(decoded);
    else takeData(decoded);
    return got;
}

// Bytes that decode to no data (telnet commands, a subnegotiation that
// never ends, a probe's answer) are read at most maxRawReadsPerReceive
// times to a call, which then gives 0 like an empty line: a flood of them
// goes back to the door's wait, where signals are seen, instead of keeping
// the door here as long as it lasts.
size_t FilteredLine::receive(uint8_t* buffer, size_t max) {
    // Both filters give at most one byte out for each byte in, so reading
    // max raw bytes at a time never holds more than the buffer takes.
    for (int reads = 0; pending_.empty() && reads < maxRawReadsPerReceive; ++reads)
        if (readRaw(max) == 0) break;
    if (probing_) terminalProbeMsLeft();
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
