// The +telnet and +utf8 filters that sit between a line backing and the
// emulated serial devices.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "host/cp437.h"
#include "line/line.h"

// Telnet: IAC doubled on output; commands taken out of the input. Options
// are negotiated as RFC 1143 keeps them: each side of each option is off,
// on, or asked for and not yet answered. A request that changes a state is
// answered once; a request for the state an option is in, or the answer to
// the door's own offer, is not answered, so two sides never loop. Options
// the door does not do are refused, once for each request.
//
// The caller's terminal type (RFC 1091) and window size (RFC 1073) are
// asked for on every telnet line and taken from their subnegotiations, the
// window size again at every change; a subnegotiation keeps at most
// maxSubnegotiation bytes, and one that is cut or malformed is ignored.
enum class TelnetOption : uint8_t { off, on, offered };
constexpr size_t maxSubnegotiation = 64;
constexpr size_t maxTerminalType = 40;   // RFC 1091's longest name
struct TelnetFilter {
    uint8_t state = 0;        // position inside a command
    uint8_t verb = 0;         // WILL, WONT, DO or DONT being read
    bool lastWasCr = false;   // CR LF and CR NUL are one Enter
    std::array<TelnetOption, 256> door{};     // the door performs the option
    std::array<TelnetOption, 256> caller{};   // the caller performs it
    std::string sub;          // the subnegotiation being read: option, then its bytes
    bool subCut = false;      // it passed maxSubnegotiation
    // What the subnegotiations told.
    std::string terminalType; // as the caller named it; empty until it did
    uint16_t windowColumns = 0;   // 0: not known
    uint16_t windowRows = 0;
    uint32_t windowChanges = 0;   // reports that changed the size
};
void telnetEncode(const uint8_t* data, size_t length, std::string& out);
// Data bytes go to out; answers owed to the other side go to replies.
void telnetDecode(TelnetFilter& filter, const uint8_t* data, size_t length,
                  std::string& out, std::string& replies);
// What a listen backing offers at once: binary both ways, suppress-go-ahead
// both ways, the door echoes, the caller tells its terminal type and window
// size. The offered options wait for their answers.
std::string telnetOffer(TelnetFilter& filter);
// What every other telnet line asks at once: the terminal type and the
// window size only (the client may already have agreed the rest with the
// BBS before the door).
std::string telnetAskTerminal(TelnetFilter& filter);

// UTF-8: CP437 glyphs out as UTF-8, escape sequences and controls as they
// stand; UTF-8 in taken back to CP437 ("?" for what CP437 lacks).
struct Utf8Filter {
    uint8_t escape = 0;       // 0 text, 1 after ESC (held), 2 inside CSI, 3 in a glyph mark
    Utf8Decoder decoder;
};
void utf8Encode(Utf8Filter& filter, const uint8_t* data, size_t length, std::string& out);
// A glyph mark: how the door asks a UTF-8 line to show a control byte of a
// text from the BBS's data as the PC's glyph for it (0x01 a smiling face),
// which no CP437 byte stands for. ESC, '?', the byte XOR 0x40 (its caret
// letter: ^A for 0x01, ^? for 0x7F); utf8Encode turns it into the glyph.
// Only a line whose charset is UTF-8 is sent one.
constexpr uint8_t glyphMarkIntro = '?';
void appendGlyphMark(std::string& out, uint8_t control);
void utf8Decode(Utf8Filter& filter, const uint8_t* data, size_t length, std::string& out);

// A line with filters on top of a raw backing. Owns the raw line when told.
// The charset is the port's (from = port) or, with from = notAsked, CP437
// until a probe finds it: while the probe waits, the caller's bytes are
// held back, and handed out in order once it has settled, without its
// answer.
class FilteredLine : public Line {
public:
    FilteredLine(Line* raw, bool owned, bool telnet, bool utf8, CharsetFrom from = CharsetFrom::port);
    ~FilteredLine() override;
    // Sends the telnet offer (a listen backing, at once).
    void offerTelnet();
    // Asks for the terminal type and window size only (any other telnet line).
    void askTelnetTerminal();
    size_t receive(uint8_t* buffer, size_t max) override;
    bool transmit(const uint8_t* data, size_t length) override;
    void waitInput(uint32_t maxMs) override { raw_->waitInput(maxMs); }
    bool carrier() override { return raw_->carrier(); }
    bool ring() override { return raw_->ring(); }
    bool clearToSend() override { return raw_->clearToSend(); }
    void setDtr(bool on) override { raw_->setDtr(on); }
    void setRts(bool on) override { raw_->setRts(on); }
    void applySettings(const LineSettings& s) override { raw_->applySettings(s); }
    void drainOutput() override { raw_->drainOutput(); }
    int inputDescriptor() override { return raw_->inputDescriptor(); }
    int hangupDescriptor() override { return raw_->hangupDescriptor(); }
    bool pollCostsSystemCall() override { return raw_->pollCostsSystemCall(); }
    CallerTerminal terminal() override;
    bool startTerminalProbe() override;
    int terminalProbeMsLeft() override;

private:
    size_t readRaw(size_t max);
    void sendRaw(const std::string& bytes);
    void takeData(const std::string& data);
    void probeData(const std::string& data);
    void settleCharset(Charset charset, CharsetFrom from);

    Line* raw_;
    bool owned_;
    bool telnet_;
    bool utf8_;
    CharsetFrom charsetFrom_;
    TelnetFilter telnetIn_;
    Utf8Filter utf8In_;
    Utf8Filter utf8Out_;
    std::string pending_;     // decoded input not yet handed out
    std::string scratch_;
    // The charset probe: sent, waiting until probeUntilMs, the caller's
    // bytes held meanwhile.
    bool probing_ = false;
    uint64_t probeUntilMs_ = 0;
    ProbeAnswerReader probeAnswer_;
    std::string held_;
};
