// WORDWRAP.CFG: the line chat's replacements. Each line is one entry, cut or
// padded to 45 characters; word 1 is the text to look for, word 2 the text
// put in its place, an underscore standing for a blank in both.
#pragma once

#include <array>
#include <cstdint>
#include <string>

constexpr int maxChatReplacements = 25;
constexpr int chatReplacementWidth = 45;

struct ChatReplacements {
    std::array<std::string, maxChatReplacements> entries;
    uint8_t count = 0;    // 0 when the file is missing
};

// Reads WORDWRAP.CFG from the configuration's systemPath. A file that does
// not open gives no entries; a read failure inside it ends the program.
void readChatReplacements(ChatReplacements& table);

// The key of an entry: word 1, upper-cased, underscores as blanks. A blank
// entry has the empty key, which matches after every character.
std::string replacementKey(const std::string& entry);
// The replacement: word 2, underscores as blanks.
std::string replacementText(const std::string& entry);
