// The print operations: translate, show on the local screen, capture the
// finished row, send to the caller, count lines.
#include "output/pipeline.h"

#include "door/state.h"
#include "door/string_table.h"
#include "output/capture.h"
#include "output/local_screen.h"
#include "output/translate.h"
#include "console/console.h"
#include "serial/link.h"
#include "session/key_input.h"
#include "util/numbers.h"
#include "util/text.h"

namespace {

constexpr int pausePromptEntry = 71;
constexpr int morePromptEntry = 72;
constexpr uint8_t promptEraseWidth = 78;

void showPieces(const Pieces& pieces) {
    for (const std::string& piece : pieces.piece) showLocal(piece);
}

void sendPieces(const Pieces& pieces) {
    sendText(pieces.piece[0]);
    if (!pieces.piece[1].empty()) sendText(pieces.piece[1]);
    if (!pieces.piece[2].empty()) sendText(pieces.piece[2]);
}

// During bulk output the console redraws at most every ~20 ms; it decides.
void keepConsoleCurrent() { console().refresh(false); }

// Marks a prompt as being shown for as long as it is, also when the
// session ends from inside its key wait.
struct PromptShown {
    explicit PromptShown(uint8_t& flag) : flag_(flag) { flag_ = 1; }
    ~PromptShown() { flag_ = 0; }
    PromptShown(const PromptShown&) = delete;
    PromptShown& operator=(const PromptShown&) = delete;
    uint8_t& flag_;
};

std::string cursorSequence(const std::string& parameters, char finalChar) {
    std::string text = "\x1b[";
    text += parameters;
    text += finalChar;
    return text;
}

}  // namespace

void showLocal(const std::string& text) {
    for (char ch : text) localPutChar(static_cast<uint8_t>(ch));
}

void printText(const std::string& text) {
    const Pieces pieces = translateCodes(text);
    showPieces(pieces);
    if (containsChar(text, '\r')) captureLine();
    if (!dropFile.localMode) sendPieces(pieces);
    keepConsoleCurrent();
}

// As printText for a text the translator must not see (a user's own name):
// shown through the interpreter in the current colours and sent as it is.
void printVerbatim(const std::string& text) {
    showLocal(text);
    if (containsChar(text, '\r')) captureLine();
    if (!dropFile.localMode) sendText(text);
    keepConsoleCurrent();
}

void printLine(const std::string& text) {
    const Pieces pieces = translateCodes(text);
    showPieces(pieces);
    localPutChar('\r');
    localPlainWrite("\r\n");
    captureLine();
    if (!dropFile.localMode) {
        sendPieces(pieces);
        sendLine(std::string());
    }
    keepConsoleCurrent();
    session.lineCount = static_cast<uint8_t>(session.lineCount + 1);
    if (session.lineCount >= dropFile.pageLength && session.pausing != 0) {
        session.lineCount = 1;
        morePrompt();
    }
}

void printRaw(const std::string& text) {
    localPlainWrite(text);
    if (dropFile.captureOn && containsChar(text, '\r')) captureLine();
    if (!dropFile.localMode) sendText(text);
    keepConsoleCurrent();
}

void printRawLine(const std::string& text) {
    localPlainWrite(text);
    localPlainWrite("\r\n");
    session.lineCount = static_cast<uint8_t>(session.lineCount + 1);
    if (dropFile.captureOn) captureLine();
    if (!dropFile.localMode) sendLine(text);
    keepConsoleCurrent();
}

void cursorLeft(uint16_t count) {
    // ESC [ 0 D moves one column on every ANSI terminal: a move of nothing
    // sends nothing.
    if (count == 0) return;
    printText(cursorSequence(intToText(static_cast<int16_t>(count), 0), 'D'));
}

// The numbers are written as signed 16-bit values, as every number in the
// caller's stream is: a position of -1 read from a code stays -1.
void gotoXY(uint16_t column, uint16_t row) {
    const std::string rowText = intToText(static_cast<int16_t>(row), 0);
    printText(cursorSequence(rowText + ";" + intToText(static_cast<int16_t>(column), 0), 'H'));
}

void eraseBack(uint8_t count) {
    if (count == 0) return;
    cursorLeft(count);
    printRaw(fitWidth(std::string(), count, true));
    cursorLeft(count);
}

void pausePrompt() {
    // A prompt text that itself asks for the pause prompt would show it
    // without end; inside the prompt it is not shown again.
    // Only the prompt's own text is guarded: a prompt reached while this one
    // waits for its key (a file the sysop views from here) is shown as usual.
    if (promptGuard.inPausePrompt) return;
    {
        PromptShown shown(promptGuard.inPausePrompt);
        printText(stringEntry(pausePromptEntry) + " ");
    }
    ActivityScope waiting(Activity::prompt);
    getKey();
    eraseBack(promptEraseWidth);
}

void morePrompt() {
    if (promptGuard.inMorePrompt) return;
    {
        PromptShown shown(promptGuard.inMorePrompt);
        printText(stringEntry(morePromptEntry) + " ");
    }
    ActivityScope waiting(Activity::prompt);
    std::string answer = lineInput(2);
    if (answer.size() > 2) answer.resize(2);
    eraseBack(promptEraseWidth);
    const std::string upper = upperCase(answer);
    if (upper == "NS") {
        session.pausing = 0;
    } else if (upper == "N") {
        session.stopDisplay = 1;
    }
}
