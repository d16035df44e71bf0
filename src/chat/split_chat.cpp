// The split-screen chat: the sysop types in the upper region, the caller in
// the lower one; every character is written at its side's own position, so
// both can type at once without mixing their lines.
#include "chat/split_chat.h"

#include "chat/chat_common.h"
#include "door/activity_log.h"
#include "door/node_status.h"
#include "door/state.h"
#include "keys/key_names.h"
#include "output/capture.h"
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

constexpr uint8_t firstTextColumn = 2;
constexpr uint8_t lastTextColumn = 78;
constexpr size_t historyLength = 80;

struct Region {
    uint8_t firstRow;
    uint8_t lastRow;
    uint8_t column = firstTextColumn;
    uint8_t row;
    std::string previousLine;
    std::string currentLine;
};

struct SplitChat {
    Region sysop{2, 10, firstTextColumn, 2, {}, {}};
    Region caller{12, 21, firstTextColumn, 12, {}, {}};
    std::string colour;
    ChatSide lastSide = ChatSide::caller;
    bool ended = false;
};

Region& regionOf(SplitChat& chat, ChatSide side) {
    return side == ChatSide::sysop ? chat.sysop : chat.caller;
}

// The chat runs unpaged (see splitChat); the file view of Alt-V has just
// switched paging on, and a full-screen frame must not stop at a more
// prompt that takes the sysop's next key.
void showSplitFrame() {
    session.pausing = 0;
    displayFile(chatDisplayName("SPLIT"));
}

void showLabels() {
    gotoXY(60, 11);
    printData(fitWidth(doorConfig.sysopName, 13, true));
    gotoXY(60, 22);
    printData(fitWidth(dropFile.userName, 13, true));
}

void showHistoryLine(const SplitChat& chat, uint8_t row, const std::string& line) {
    gotoXY(firstTextColumn, row);
    printText(chat.colour);
    printTypedText(line);
}

// Blanks the region, shows its last two lines at its top and goes on at the
// start of its third row.
void scrollRegion(const SplitChat& chat, Region& region) {
    const std::string blanks(77, ' ');
    for (uint8_t row = region.firstRow; row <= region.lastRow; row++) {
        gotoXY(firstTextColumn, row);
        printText(blanks);
    }
    showHistoryLine(chat, region.firstRow, region.previousLine);
    showHistoryLine(chat, static_cast<uint8_t>(region.firstRow + 1), region.currentLine);
    region.column = firstTextColumn;
    region.row = static_cast<uint8_t>(region.firstRow + 2);
}

// Past column 78 the side goes on at the next row; the last word comes along
// when the character is no blank and the line does not end in one.
void breakRegionLine(SplitChat& chat, Region& region, char c) {
    std::string word;
    int words = countChatWords(region.currentLine);
    if (words > 1 && c != ' ' && !region.currentLine.empty() &&
        region.currentLine.back() != ' ') {
        word = wordAt(region.currentLine, words);
        gotoXY(region.column, region.row);
        eraseBack(static_cast<uint8_t>(word.size()));
        region.currentLine.resize(region.currentLine.size() - word.size());
    }
    region.column = firstTextColumn;
    region.row++;
    if (region.row > region.lastRow) scrollRegion(chat, region);
    region.previousLine = region.currentLine;
    region.currentLine = word;
    gotoXY(region.column, region.row);
    printText(chat.colour);
    printTypedText(word);
    region.column = static_cast<uint8_t>(word.size() + 2);
}

void placeCharacter(SplitChat& chat, Region& region, char c) {
    if (region.column > lastTextColumn) breakRegionLine(chat, region, c);
    gotoXY(region.column, region.row);
    region.column++;
    if (region.currentLine.size() < historyLength) region.currentLine += c;
    printText(chat.colour + c);
}

void handleCharacter(SplitChat& chat, ChatSide side, uint8_t key) {
    Region& region = regionOf(chat, side);
    if (key == backspaceKey) {
        if (region.column <= firstTextColumn) return;
        gotoXY(region.column, region.row);
        eraseBack(1);
        region.column--;
        if (!region.currentLine.empty()) region.currentLine.pop_back();
    } else if (key == enterKey) {
        region.column = firstTextColumn;
        region.row++;
        gotoXY(firstTextColumn, region.row);
    } else {
        placeCharacter(chat, region, static_cast<char>(key));
    }
    if (region.row > region.lastRow) scrollRegion(chat, region);
    if (key == enterKey) {
        region.previousLine = region.currentLine;
        region.currentLine.clear();
        // The cursor rests where the side that did not press CR types.
        const Region& other = regionOf(chat, side == ChatSide::sysop ? ChatSide::caller
                                                                     : ChatSide::sysop);
        gotoXY(other.column, other.row);
    }
}

// The status line shows the flag as the key left it (capture stays off when
// the file will not open).
void toggleChatCapture() {
    toggleCapture();
    drawStatusLine();
}

// The sysop's extended keys inside the split chat; all others do nothing.
void splitChatExtendedKey(SplitChat& chat, uint8_t scanCode) {
    switch (scanCode) {
    case scanF1:
        chat.ended = true;
        break;
    case scanAlt('v'):    // the file view, then the frame again
        viewLocalFile();
        showSplitFrame();
        break;
    case scanAlt('r'):    // the frame only; the regions' text is not redrawn
        showSplitFrame();
        break;
    case scanAlt('q'):
        toggleChatCapture();
        break;
    default:
        break;
    }
}

// One pass of the chat loop; false when neither side had anything.
bool splitPass(SplitChat& chat) {
    bool delivered = false;
    bool taken = false;
    uint8_t character = 0;
    ChatSide side = chat.lastSide;
    if (sessionPoll()) {
        delivered = true;
        uint8_t key = keyboard().readKey();
        if (key == escapeKey) {
            chat.ended = true;
        } else if (key == 0) {
            splitChatExtendedKey(chat, keyboard().readKey());
        } else {
            taken = chatTakesKey(key);
            character = key;
            side = ChatSide::sysop;
        }
    }
    if (dropFile.localMode == 0 && callerKeyWaiting()) {
        delivered = true;
        uint8_t key = waitForKey();
        // The caller wins: a sysop character of the same pass is lost.
        taken = chatTakesKey(key);
        character = key;
        side = ChatSide::caller;
    }
    if (side != chat.lastSide) {
        chat.colour = chatColourOf(side);
        chat.lastSide = side;
    }
    if (taken) handleCharacter(chat, side, character);
    return delivered;
}

void startSplitChat(SplitChat& chat) {
    writeLog("Sysop started splitchat.");
    writeNodeStatus(17, "");
    session.pausing = 0;
    dropFile.userPaged = 0;
    drawStatusLine();
    forceChatLanguage();
    showSplitFrame();
    showLabels();
    chat.colour = chatColourOf(ChatSide::caller);
    chat.lastSide = ChatSide::caller;
}

}  // namespace

void splitChat() {
    ActivityScope chatting(Activity::splitChat);
    SplitChat chat;
    startSplitChat(chat);
    while (!chat.ended) {
        // The chat runs unpaged, whatever a display file or an event's screen
        // of the last pass switched on.
        session.pausing = 0;
        if (!splitPass(chat)) idleWait();
    }
    printLine("@CLS@");
    session.pausing = 1;
    writeLog("Sysop ended splitchat.");
}
