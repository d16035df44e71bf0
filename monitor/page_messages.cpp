// Encoding of the page messages.
#include "page_messages.h"

// Packs and unpacks the three header bytes and the payload of a page message; node 300 travels as
// 44, then 1.
std::string pageMessage(char type, int node, std::string_view payload) {
    std::string message;
    message.reserve(3 + payload.size());
    message += type;
    message += static_cast<char>(node & 0xFF);
    message += static_cast<char>((node >> 8) & 0xFF);
    message.append(payload);
    return message;
}

bool parsePageCommand(std::string_view message, PageCommand& command) {
    if (message.size() < 3) return false;
    command.type = message[0];
    if (command.type != 'a' && command.type != 't' && command.type != 'r' && command.type != 'k') return false;
    // Without the casts, bytes above 127 could turn negative where char is signed.
    command.node = static_cast<unsigned char>(message[1]) | (static_cast<unsigned char>(message[2]) << 8);
    // A view into the message, usable only while its bytes live.
    command.payload = message.substr(3);
    return true;
}
