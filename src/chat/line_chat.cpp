// The line chat: sysop and caller type on one shared screen, each side in its
// own colour, lines broken between words before column 79 and the
// abbreviations of WORDWRAP.CFG replaced as soon as they are typed.
#include "chat/line_chat.h"

#include <optional>

#include "chat/chat_common.h"
#include "chat/wordwrap.h"
#include "door/activity_log.h"
#include "door/node_status.h"
#include "door/state.h"
#include "keys/key_names.h"
#include "output/display_files.h"
#include "output/pipeline.h"
#include "host/idle.h"
#include "pc/keyboard.h"
#include "session/key_input.h"
#include "session/session_watch.h"
#include "session/status_line.h"
#include "session/sysop_keys.h"
#include "util/text.h"

namespace {

// The last column a typed character may take before the line is broken.
constexpr int lastChatColumn = 78;
// The longest line the chat keeps: the column after it still fits a byte.
constexpr size_t longestChatLine = 254;

// The chat's working memory, taken at the start and given back at the end.
struct LineChat {
    ChatReplacements replacements;
    std::string line;        // the characters of the current line as placed
    std::string colour;      // the colour code put before each character
    ChatSide side = ChatSide::sysop;
    // The side whose colour chatColour holds; none before the first pass, so
    // that pass fetches the colour of whichever side typed in it.
    std::optional<ChatSide> colourSide;
    uint32_t sysopPassedOver = 0;   // caller characters taken while a sysop key waited
    uint32_t windowChanges = 0;     // the caller's window changes already redrawn for
    bool ended = false;
};

// The column where the next character goes.
int column(const LineChat& chat) {
    return static_cast<int>(chat.line.size()) + 1;
}

void newLine(LineChat& chat) {
    printLine("");
    chat.line.clear();
}

// Before a character that would pass column 78: the last word moves to the
// new line when it can, otherwise the line simply ends.
void breakLine(LineChat& chat) {
    int words = countChatWords(chat.line);
    bool movable = (words > 1 || chat.line.front() == ' ') && chat.line.back() != ' ';
    if (!movable) {
        newLine(chat);
        return;
    }
    std::string word = wordAt(chat.line, words);
    eraseBack(static_cast<uint8_t>(word.size()));
    printLine("");
    chat.line = word;
    printTypedText(word);
}

void replaceTail(LineChat& chat, size_t keyLength, const std::string& replacement) {
    eraseBack(static_cast<uint8_t>(keyLength));
    chat.line.resize(chat.line.size() - keyLength);
    if (static_cast<int>(replacement.size()) + column(chat) > lastChatColumn) {
        printLine("");
        printText(chat.colour + replacement);
        chat.line = replacement;
    } else {
        printText(chat.colour + replacement);
        chat.line += replacement;
    }
}

// Every entry in file order, each seeing the line as the earlier ones left it.
void replacementPass(LineChat& chat) {
    for (int i = 0; i < chat.replacements.count; i++) {
        const std::string& entry = chat.replacements.entries[i];
        std::string key = replacementKey(entry);
        if (key.size() > chat.line.size()) continue;
        if (upperCase(chat.line.substr(chat.line.size() - key.size())) != key) continue;
        replaceTail(chat, key.size(), replacementText(entry));
    }
}

void placeCharacter(LineChat& chat, uint8_t key) {
    if (key == backspaceKey) {
        if (chat.line.empty()) return;    // never back into the line above
        eraseBack(1);
        chat.line.pop_back();
        return;
    }
    if (key == enterKey) {
        newLine(chat);
        return;
    }
    char c = static_cast<char>(key);
    printText(chat.colour + c);
    chat.line += c;
    replacementPass(chat);
}

void takeCharacter(LineChat& chat, uint8_t key) {
    bool breaks = key != enterKey && key != backspaceKey && key != ' ';
    if (breaks && column(chat) > lastChatColumn) breakLine(chat);
    // A line of blanks past the edge ends when it is full, whatever comes.
    if (key != enterKey && key != backspaceKey && chat.line.size() >= longestChatLine) newLine(chat);
    placeCharacter(chat, key);
}

// What one pass of the chat loop brought.
struct ChatDelivery {
    bool any = false;
    bool taken = false;
    bool fromCaller = false;
    uint8_t character = 0;
};

void deliver(LineChat& chat, ChatDelivery& delivery, ChatSide side, uint8_t key) {
    delivery.any = true;
    delivery.taken = chatTakesKey(key);
    delivery.character = key;
    delivery.fromCaller = side == ChatSide::caller;
    chat.side = side;
}

void readSysopSide(LineChat& chat, ChatDelivery& delivery) {
    const bool sysopsTurn = chat.sysopPassedOver >= longestSysopWait && callerKeyWaiting();
    uint8_t key = sysopsTurn ? chatKeyFromKeyboard() : chatKey();
    if (session.inputSource == 2) {
        // The key reader gave a waiting caller character first; it is the
        // caller's, and the sysop's key stays for a later pass.
        chat.sysopPassedOver++;
        deliver(chat, delivery, ChatSide::caller, key);
        return;
    }
    chat.sysopPassedOver = 0;
    if (key == escapeKey) {
        delivery.any = true;
        chat.ended = true;
        return;
    }
    deliver(chat, delivery, ChatSide::sysop, key);
}

// The current line again on a fresh line, in the colour of the side that
// asked (the caller's Ctrl-R) or typed last.
void redrawLine(const LineChat& chat) {
    printLine("");
    printText(chat.colour);
    printTypedText(chat.line);
}

// One pass of the chat loop; false when neither side had anything. Each
// pass takes one key: the caller's comes first, and a sysop key read in
// the pass keeps the caller's that arrives meanwhile for the next.
bool chatPass(LineChat& chat) {
    ChatDelivery delivery;
    if (sessionPoll()) readSysopSide(chat, delivery);
    if (!delivery.any && dropFile.localMode == 0 && callerKeyWaiting())
        deliver(chat, delivery, ChatSide::caller, waitForKey());
    if (chat.colourSide != chat.side) {
        chat.colour = chatColourOf(chat.side);
        chat.colourSide = chat.side;
    }
    if (delivery.taken) takeCharacter(chat, delivery.character);
    const bool asked = delivery.fromCaller && callerAsksRedraw(ChatSide::caller, delivery.character);
    if (callerWindowChanged(chat.windowChanges) || asked) redrawLine(chat);
    return delivery.any;
}

void startLineChat(LineChat& chat, uint8_t variant) {
    writeLog("Sysop started linechat.");
    writeNodeStatus(17, "");
    readChatReplacements(chat.replacements);
    dropFile.userPaged = 0;
    drawStatusLine();
    forceChatLanguage();
    displayFile(chatDisplayName(variant == 2 ? "CHATSTA1" : "CHATSTAR"));
    session.pausing = 0;
    chat.line.clear();
    chat.side = ChatSide::sysop;
    chat.colourSide.reset();
    chat.colour = chatColourOf(ChatSide::sysop);
    chat.windowChanges = callerWindowChanges();
}

}  // namespace

void lineChat(uint8_t variant) {
    ActivityScope chatting(Activity::lineChat);
    LineChat chat;
    startLineChat(chat, variant);
    while (!chat.ended) {
        // The chat runs unpaged: a file viewed with Alt-V or an event's screen
        // switches paging on, and a more prompt would take the caller's next
        // characters as its answer.
        session.pausing = 0;
        if (!chatPass(chat)) idleWait();
    }
    displayFile(chatDisplayName("CHATEND"));
    session.pausing = 1;
    writeLog("Sysop ended linechat.");
}
