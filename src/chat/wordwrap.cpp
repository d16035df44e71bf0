/*
 * Loads the line chat's abbreviations from WORDWRAP.CFG and splits each entry into a key, its
 * first word, and a replacement, its second.
 */
#include "chat/wordwrap.h"

#include "door/state.h"
#include "host/dos_files.h"
#include "host/process.h"
#include "util/text.h"

namespace {

std::string underscoresToBlanks(std::string text) {
    for (char& c : text) {
        if (c == '_') c = ' ';
    }
    return text;
}

}  // namespace

void readChatReplacements(ChatReplacements& table) {
    table = ChatReplacements{};
    TextFile file;
    // The table was emptied first, so a file that does not open means no replacements.
    if (textOpenRead(file, doorConfig.systemPath + "\\WORDWRAP.CFG") != dosOk) return;
    while (table.count < maxChatReplacements) {
        std::string line;
        int rc = textReadLine(file, line, 255);
        if (rc != dosOk) {
            textClose(file);
            endProcess(rc);
        }
        table.entries[table.count] = fitWidth(line, chatReplacementWidth, true);
        table.count++;
        if (textEof(file)) break;
    }
    textClose(file);
}

std::string replacementKey(const std::string& entry) {
    std::string key = wordAt(entry, 1);
    // Only a blank entry has a blank for its first word; its key is empty.
    if (key == " ") key.clear();
    // Upper case, because the line chat compares it with the upper-cased end of its line.
    return underscoresToBlanks(upperCase(key));
}

// An underscore keeps a phrase one word: "brb be_right_back" gives "be right back".
std::string replacementText(const std::string& entry) {
    return underscoresToBlanks(wordAt(entry, 2));
}
