// The split-screen chat: the sysop types in the upper region, the caller in
// the lower one; every character is written at its side's own position, so
// both can type at once without mixing their lines.
#include "chat/split_chat.h"

#include <algorithm>
#include <array>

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

constexpr size_t longestRegion = 10;

struct Region {
    uint8_t firstRow;
    uint8_t lastRow;
    uint8_t column = firstTextColumn;
    uint8_t row;
    std::string previousLine;
    std::string currentLine;
    // What each of the region's rows shows from column 2, for a redraw.
    std::array<std::string, longestRegion> shown{};
};

struct SplitChat {
    Region sysop{2, 10, firstTextColumn, 2, {}, {}, {}};
    Region caller{12, 21, firstTextColumn, 12, {}, {}, {}};
    std::string colour;
    ChatSide lastSide = ChatSide::caller;
    uint32_t sysopPassedOver = 0;   // caller keys taken while a sysop key waited
    uint32_t windowChanges = 0;     // the caller's window changes already redrawn for
    bool ended = false;
};

// The region's record of its rows, written as the screen is.
std::string* shownRow(Region& region, uint8_t row) {
    if (row < region.firstRow || row > region.lastRow) return nullptr;
    return &region.shown[static_cast<size_t>(row - region.firstRow)];
}

void noteShown(Region& region, uint8_t column, uint8_t row, const std::string& text) {
    std::string* shown = shownRow(region, row);
    if (shown == nullptr || column < firstTextColumn) return;
    const size_t at = static_cast<size_t>(column - firstTextColumn);
    if (shown->size() < at + text.size()) shown->resize(at + text.size(), ' ');
    shown->replace(at, text.size(), text);
    while (!shown->empty() && shown->back() == ' ') shown->pop_back();
}

void noteErased(Region& region, int column, uint8_t row, size_t count) {
    if (column < firstTextColumn) {
        count -= std::min(count, static_cast<size_t>(firstTextColumn - column));
        column = firstTextColumn;
    }
    noteShown(region, static_cast<uint8_t>(column), row, std::string(count, ' '));
}

// Whenever the door is not writing the sysop's text, the cursor rests where
// the caller's next character will appear.
void parkCursor(const SplitChat& chat) {
    gotoXY(chat.caller.column, chat.caller.row);
}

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

void showRegionLine(const std::string& colour, uint8_t row, const std::string& line) {
    gotoXY(firstTextColumn, row);
    printText(colour);
    printTypedText(line);
}

void showHistoryLine(const SplitChat& chat, Region& region, uint8_t row, const std::string& line) {
    showRegionLine(chat.colour, row, line);
    noteShown(region, firstTextColumn, row, line);
}

// Blanks the region, shows its last two lines at its top and goes on at the
// start of its third row.
void scrollRegion(const SplitChat& chat, Region& region) {
    const std::string blanks(77, ' ');
    for (uint8_t row = region.firstRow; row <= region.lastRow; row++) {
        gotoXY(firstTextColumn, row);
        printText(blanks);
    }
    region.shown.fill(std::string());
    showHistoryLine(chat, region, region.firstRow, region.previousLine);
    showHistoryLine(chat, region, static_cast<uint8_t>(region.firstRow + 1), region.currentLine);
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
        noteErased(region, region.column - static_cast<int>(word.size()), region.row, word.size());
        region.currentLine.resize(region.currentLine.size() - word.size());
    }
    region.column = firstTextColumn;
    region.row++;
    if (region.row > region.lastRow) scrollRegion(chat, region);
    region.previousLine = region.currentLine;
    region.currentLine = word;
    showHistoryLine(chat, region, region.row, word);
    region.column = static_cast<uint8_t>(word.size() + 2);
}

void placeCharacter(SplitChat& chat, Region& region, char c) {
    if (region.column > lastTextColumn) breakRegionLine(chat, region, c);
    gotoXY(region.column, region.row);
    noteShown(region, region.column, region.row, std::string(1, c));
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
        noteErased(region, region.column, region.row, 1);
        if (!region.currentLine.empty()) region.currentLine.pop_back();
    } else if (key == enterKey) {
        region.column = firstTextColumn;
        region.row++;
    } else {
        placeCharacter(chat, region, static_cast<char>(key));
    }
    if (region.row > region.lastRow) scrollRegion(chat, region);
    if (key == enterKey) {
        region.previousLine = region.currentLine;
        region.currentLine.clear();
    }
    // After the caller's own character the cursor is already there.
    if (side == ChatSide::sysop || key == enterKey) parkCursor(chat);
}

// The frame, the labels and both regions' text as they stand, each in its
// side's colour; the cursor back at the caller's place.
void redrawSplitScreen(SplitChat& chat) {
    showSplitFrame();
    showLabels();
    for (ChatSide side : {ChatSide::sysop, ChatSide::caller}) {
        Region& region = regionOf(chat, side);
        const std::string colour = chatColourOf(side);
        for (size_t i = 0; i < longestRegion; ++i) {
            const uint8_t row = static_cast<uint8_t>(region.firstRow + i);
            if (row <= region.lastRow && !region.shown[i].empty()) showRegionLine(colour, row, region.shown[i]);
        }
    }
    parkCursor(chat);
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
        parkCursor(chat);
        break;
    case scanAlt('r'):    // the frame only; the regions' text is not redrawn
        showSplitFrame();
        parkCursor(chat);
        break;
    case scanAlt('q'):
        toggleChatCapture();
        break;
    default:
        break;
    }
}

// The sysop's key: Escape and F1 end the chat, the other extended keys act
// and give no character. False when it gave no character to place.
bool readSysopKey(SplitChat& chat, uint8_t& character) {
    const uint8_t key = keyboard().readKey();
    if (key == escapeKey) {
        chat.ended = true;
        return false;
    }
    if (key == 0) {
        splitChatExtendedKey(chat, keyboard().readKey());
        return false;
    }
    character = key;
    return true;
}

// One pass of the chat loop; false when neither side had anything. Each
// pass takes one key, the caller's first: a sysop key waiting meanwhile
// stays for the next pass, and takes its own pass once the caller's keys
// have kept it waiting longestSysopWait passes in a row.
bool splitPass(SplitChat& chat) {
    const bool sysopWaiting = sessionPoll();
    const bool callerWaiting = dropFile.localMode == 0 && callerKeyWaiting();
    bool delivered = false;
    bool taken = false;
    uint8_t character = 0;
    ChatSide side = chat.lastSide;
    if (callerWaiting && !(sysopWaiting && chat.sysopPassedOver >= longestSysopWait)) {
        chat.sysopPassedOver = sysopWaiting ? chat.sysopPassedOver + 1 : 0;
        delivered = true;
        character = waitForKey();
        taken = chatTakesKey(character);
        side = ChatSide::caller;
    } else if (sysopWaiting) {
        chat.sysopPassedOver = 0;
        delivered = true;
        if (readSysopKey(chat, character)) {
            taken = chatTakesKey(character);
            side = ChatSide::sysop;
        }
    }
    if (side != chat.lastSide) {
        chat.colour = chatColourOf(side);
        chat.lastSide = side;
    }
    if (taken) handleCharacter(chat, side, character);
    const bool asked = delivered && callerAsksRedraw(side, character);
    if (callerWindowChanged(chat.windowChanges) || asked) redrawSplitScreen(chat);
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
    chat.windowChanges = callerWindowChanges();
    parkCursor(chat);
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
