// The telnet option states: any sequence of WILL, WONT, DO and DONT for any
// option, after the door's offer or without it. Each request gets at most
// one answer, about the same option and the side it asked about; an answer
// says the state the option is in now; only the options the door takes part
// in are ever on; a request repeated at once changes nothing and gets no
// answer (a refusal is repeated, once for each request); and the door then
// settles with a second door within two rounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "line/line_filters.h"

namespace {

constexpr uint8_t iac = 255, will = 251, wont = 252, doOption = 253, dont = 254;

void check(bool ok) {
    if (!ok) std::abort();
}

const uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

constexpr uint8_t terminalType = 24, windowSize = 31;

bool doorMayDo(uint8_t option) { return option == 0 || option == 1 || option == 3; }
bool callerMayDo(uint8_t option) { return option == 0 || option == 3 || option == terminalType || option == windowSize; }

// One request in; the answer, checked against the request and the state.
// The terminal type turned on is asked for once, after the answer.
std::string request(TelnetFilter& f, uint8_t verb, uint8_t option) {
    const uint8_t wire[3] = {iac, verb, option};
    const bool typeWasOn = f.caller[terminalType] == TelnetOption::on;
    std::string data, replies;
    telnetDecode(f, wire, sizeof wire, data, replies);
    check(data.empty());
    const std::string sendType = "\xFF\xFA\x18\x01\xFF\xF0";
    const bool typeAsked = replies.size() >= sendType.size() &&
                           replies.compare(replies.size() - sendType.size(), sendType.size(), sendType) == 0;
    check(typeAsked == (option == terminalType && verb == will && !typeWasOn &&
                        f.caller[terminalType] == TelnetOption::on));
    if (typeAsked) replies.resize(replies.size() - sendType.size());
    check(replies.empty() || replies.size() == 3);
    if (replies.empty()) return replies;
    const uint8_t answer = static_cast<uint8_t>(replies[1]);
    check(static_cast<uint8_t>(replies[0]) == iac && static_cast<uint8_t>(replies[2]) == option);
    const bool doorSide = verb == doOption || verb == dont;
    if (doorSide) {
        check(answer == will || answer == wont);
        check(f.door[option] == (answer == will ? TelnetOption::on : TelnetOption::off));
    } else {
        check(answer == doOption || answer == dont);
        check(f.caller[option] == (answer == doOption ? TelnetOption::on : TelnetOption::off));
    }
    return replies;
}

void checkStates(const TelnetFilter& f) {
    for (int option = 0; option < 256; ++option) {
        const auto o = static_cast<uint8_t>(option);
        if (f.door[o] == TelnetOption::on) check(doorMayDo(o));
        if (f.caller[o] == TelnetOption::on) check(callerMayDo(o));
    }
}

// A second door that makes its offer: the two answer each other until
// neither has anything left to say.
void settlesWithAnotherDoor(TelnetFilter& f) {
    TelnetFilter peer;
    std::string toPeer;
    std::string toDoor = telnetOffer(peer);
    int rounds = 0;
    while (!toPeer.empty() || !toDoor.empty()) {
        check(++rounds <= 2);
        std::string data, fromDoor, fromPeer;
        telnetDecode(peer, bytesOf(toPeer), toPeer.size(), data, fromPeer);
        telnetDecode(f, bytesOf(toDoor), toDoor.size(), data, fromDoor);
        toPeer = fromDoor;
        toDoor = fromPeer;
    }
    checkStates(f);
    checkStates(peer);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    TelnetFilter f;
    if (data[0] & 1) (void)telnetOffer(f);
    for (size_t i = 1; i + 1 < size; i += 2) {
        const uint8_t verb = static_cast<uint8_t>(will + (data[i] & 3));
        const uint8_t option = data[i + 1];
        const std::string first = request(f, verb, option);
        if (data[i] & 4) {
            const std::string again = request(f, verb, option);
            const bool turnOn = verb == will || verb == doOption;
            const bool used = verb == doOption ? doorMayDo(option) : callerMayDo(option);
            check(again == (turnOn && !used ? first : std::string()));
        }
        checkStates(f);
    }
    if (data[0] & 2) settlesWithAnotherDoor(f);
    return 0;
}
