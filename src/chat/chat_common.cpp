/*
 * Helpers for both chats that read the door's shared session and drop-file state; a chat keeps its
 * own count of window changes and passes it in.
 */
#include "chat/chat_common.h"

#include "door/state.h"
#include "door/string_table.h"
#include "keys/key_names.h"
#include "output/pipeline.h"
#include "door/serial_link.h"
#include "session/key_input.h"
#include "util/text.h"

bool chatTakesKey(uint8_t key) {
    return key >= 32 || key == enterKey || key == backspaceKey;
}

bool callerAsksRedraw(ChatSide side, uint8_t key) {
    return side == ChatSide::caller && key == redrawKey;
}

uint32_t callerWindowChanges() {
    return callerTerminal().windowChanges;
}

bool callerWindowChanged(uint32_t& seenChanges) {
    const uint32_t changes = callerWindowChanges();
    // Only a difference counts, so going from 3 to 5 between two calls gives one redraw.
    if (changes == seenChanges) return false;
    seenChanges = changes;
    return true;
}

bool callerKeyWaiting() {
    return callerKeyReady();
}

std::string chatColourOf(ChatSide side) {
    return wordAt(stringEntry(side == ChatSide::sysop ? 10 : 11), 1);
}

void forceChatLanguage() {
    if (dropFile.language == 0 || dropFile.language > 5) dropFile.language = 1;
}

std::string chatDisplayName(const std::string& name) {
    // Runs first because language is the index into languageTextDir below.
    forceChatLanguage();
    return doorConfig.languageTextDir[dropFile.language] + "\\" + name;
}

int countChatWords(const std::string& line) {
    // Stops at 255 words; both chats pass the result back to wordAt to fetch the line's last word.
    int words = 0;
    while (words < 255 && !wordAt(line, words + 1).empty()) words++;
    return words;
}

void printTypedText(const std::string& text) {
    for (char c : text) printText(std::string(1, c));
}
