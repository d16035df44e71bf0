// The print operations: translate, show on the local screen, capture the
// finished row, send to the caller, count lines.
#include "output/pipeline.h"

#include <algorithm>

#include "door/state.h"
#include "host/cp437.h"
#include "output/capture.h"
#include "output/local_screen.h"
#include "output/output_hooks.h"
#include "output/translate.h"
#include "console/console.h"
#include "door/serial_link.h"
#include "util/numbers.h"
#include "util/text.h"

namespace {

using DataMask = std::bitset<pieceLimit + 1>;

bool isControlChar(char c) { return isControlByte(static_cast<uint8_t>(c)); }

// Whether a character of the piece from the BBS's data is a control byte:
// only then does the piece need more than the plain way out (most names
// hold none).
bool dataControls(const std::string& piece, const DataMask& data) {
    if (data.none()) return false;
    for (size_t i = 0; i < piece.size(); ++i)
        if (isControlChar(piece[i]) && data[i]) return true;
    return false;
}

// Data characters of the control range show as glyphs; everything else
// goes through the interpreter as the caller's terminal takes it.
void showPiece(const std::string& piece, const DataMask& data) {
    if (!dataControls(piece, data)) {
        showLocal(piece);
        return;
    }
    for (size_t i = 0; i < piece.size(); ++i) {
        const auto c = static_cast<uint8_t>(piece[i]);
        if (data[i] && isControlByte(c)) localWriteGlyph(c);
        else localPutChar(c);
    }
}

void showPieces(const Pieces& pieces) {
    for (int i = 0; i < 3; ++i) showPiece(pieces.piece[i], pieces.data[i]);
}

// The piece with its runs of data as the caller's line is to receive them.
void sendPiece(const std::string& piece, const DataMask& data) {
    if (!dataControls(piece, data)) {
        sendText(piece);
        return;
    }
    std::string out;
    out.reserve(piece.size() + 8);
    for (size_t i = 0; i < piece.size();) {
        size_t end = i;
        while (end < piece.size() && data[end] == data[i]) ++end;
        if (data[i]) appendDataForCaller(out, piece.data() + i, end - i);
        else out.append(piece, i, end - i);
        i = end;
    }
    sendText(out);
}

void sendPieces(const Pieces& pieces) {
    sendPiece(pieces.piece[0], pieces.data[0]);
    if (!pieces.piece[1].empty()) sendPiece(pieces.piece[1], pieces.data[1]);
    if (!pieces.piece[2].empty()) sendPiece(pieces.piece[2], pieces.data[2]);
}

// The lines of one page: the drop file's, or the caller's window height
// less one (the more prompt's own row) when the line knows it and it is
// smaller.
uint8_t pageLength() {
    const uint16_t rows = callerTerminal().rows;
    if (rows >= 2 && rows - 1 < dropFile.pageLength) return static_cast<uint8_t>(rows - 1);
    return dropFile.pageLength;
}

// During bulk output the console redraws at most every ~20 ms; it decides.
void keepConsoleCurrent() { console().refresh(false); }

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

void printData(const std::string& text) {
    if (std::none_of(text.begin(), text.end(), isControlChar)) {
        showLocal(text);
        if (!dropFile.localMode) sendText(text);
    } else {
        for (char c : text) {
            if (isControlChar(c)) localWriteGlyph(static_cast<uint8_t>(c));
            else localPutChar(static_cast<uint8_t>(c));
        }
        std::string out;
        appendDataForCaller(out, text.data(), text.size());
        if (!dropFile.localMode) sendText(out);
    }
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
    if (session.pausing != 0 && session.lineCount >= pageLength()) {
        session.lineCount = 1;
        askMorePrompt();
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

void askPausePrompt() {
    if (outputHooks.pausePrompt) outputHooks.pausePrompt();
}

void askMorePrompt() {
    if (outputHooks.morePrompt) outputHooks.morePrompt();
}
