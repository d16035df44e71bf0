// The code translator: one scan over the text, each step one item, placed
// by the piece rule into up to three pieces.
#include "output/translate.h"

#include "output/colour_codes.h"
#include "output/mci_codes.h"
#include "output/pipeline.h"

namespace {

constexpr uint8_t controlA = 1;

bool isSuffixLetter(char c) { return c == 'A' || c == 'a' || c == 'B' || c == 'b'; }

// The piece rule for an item of the given length: pieces 1 and 2 take it
// only while they stay under limit; piece 3 takes what still fits.
std::string& pieceFor(TranslateState& state, size_t length, size_t limit) {
    if (state.current == 0 && state.pieces.piece[0].size() + length >= limit) state.current = 1;
    if (state.current == 1 && state.pieces.piece[1].size() + length >= limit) state.current = 2;
    return state.pieces.piece[state.current];
}

void appendPlainChar(TranslateState& state, char c) {
    std::string& piece = pieceFor(state, 1, pieceLimit);
    if (piece.size() < pieceLimit) piece += c;
}

// At an "@": clear screen, colour, or a substitution code.
void translateAt(TranslateState& state) {
    const std::string& text = *state.text;
    const size_t p = state.position;   // the "@"
    if (p + 4 <= text.size()) {
        const char* rest = text.data() + p;
        auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (up(rest[0]) == 'C' && up(rest[1]) == 'L' && up(rest[2]) == 'S' && rest[3] == '@') {
            translateClearScreen(state);
            return;
        }
    }
    if (p < text.size() && (text[p] == 'X' || text[p] == 'x')) {
        translateColourCode(state);
        return;
    }
    state.position = p + 1;
    translateSubstitution(state);
}

}  // namespace

void appendItem(TranslateState& state, const std::string& item, ItemKind kind) {
    std::string& piece = pieceFor(state, item.size(), kind == ItemKind::colour ? pieceLimit - 1 : pieceLimit);
    const size_t start = piece.size();
    if (state.current < 2) {
        piece += item;
    } else {
        // Piece 3 is never left: what would take it past 255 is dropped.
        const size_t room = pieceLimit - piece.size();
        piece.append(item, 0, item.size() < room ? item.size() : room);
    }
    if (kind != ItemKind::data) return;
    std::bitset<pieceLimit + 1>& data = state.pieces.data[state.current];
    for (size_t i = start; i < piece.size(); ++i) data.set(i);
}

// What lies past a piece's end is never marked as data, so a character
// appended later starts plain.
void removeFromPiece(TranslateState& state, size_t count) {
    std::string& piece = state.pieces.piece[state.current];
    if (piece.size() < count) return;
    std::bitset<pieceLimit + 1>& data = state.pieces.data[state.current];
    for (size_t i = piece.size() - count; i < piece.size(); ++i) data.reset(i);
    piece.resize(piece.size() - count);
}

void appendSequence(TranslateState& state, const std::string& item, ItemKind kind) {
    appendItem(state, item, kind);
    state.sequenceSinceCode = true;
    state.sequenceEndPiece = state.current;
    state.sequenceEndLength = state.pieces.piece[state.current].size();
}

Pieces translateCodes(const std::string& text) {
    TranslateState state;
    state.text = &text;
    state.pieces.piece[0].reserve(pieceLimit);
    const size_t length = text.size();
    while (state.position <= length) {
        const char c = text[state.position - 1];
        const bool colonSuffix = c == ':' && state.position < length && isSuffixLetter(text[state.position]);
        if (c != '@' && !colonSuffix) {
            state.suffixAllowed = false;
            ++state.position;
            if (static_cast<uint8_t>(c) == controlA) {
                askPausePrompt();
            } else {
                state.lastLength = 0;
                appendPlainChar(state, c);
            }
            continue;
        }
        if (c == '@') {
            translateAt(state);
        } else {
            ++state.position;   // onto the letter
            translateSuffix(state);
        }
    }
    return std::move(state.pieces);
}
