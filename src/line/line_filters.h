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
enum class TelnetOption : uint8_t { off, on, offered };
struct TelnetFilter {
    uint8_t state = 0;        // position inside a command
    uint8_t verb = 0;         // WILL, WONT, DO or DONT being read
    bool lastWasCr = false;   // CR LF and CR NUL are one Enter
    std::array<TelnetOption, 256> door{};     // the door performs the option
    std::array<TelnetOption, 256> caller{};   // the caller performs it
};
void telnetEncode(const uint8_t* data, size_t length, std::string& out);
// Data bytes go to out; answers owed to the other side go to replies.
void telnetDecode(TelnetFilter& filter, const uint8_t* data, size_t length,
                  std::string& out, std::string& replies);
// What a listen backing offers at once: binary both ways, suppress-go-ahead
// both ways, the door echoes. The offered options wait for their answers.
std::string telnetOffer(TelnetFilter& filter);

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
class FilteredLine : public Line {
public:
    FilteredLine(Line* raw, bool owned, bool telnet, bool utf8);
    ~FilteredLine() override;
    // Sends the telnet offer (a listen backing, at once).
    void offerTelnet();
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
    LineCharset charset() override { return utf8_ ? LineCharset::utf8 : raw_->charset(); }

private:
    Line* raw_;
    bool owned_;
    bool telnet_;
    bool utf8_;
    TelnetFilter telnetIn_;
    Utf8Filter utf8In_;
    Utf8Filter utf8Out_;
    std::string pending_;     // decoded input not yet handed out
    std::string scratch_;
};
