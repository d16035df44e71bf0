// The code translator: a text with colour, clear-screen and substitution
// codes in, up to three pieces of at most 255 characters out.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>

constexpr size_t pieceLimit = 255;

struct Pieces {
    std::string piece[3];
    // The characters of each piece that came from the BBS's data (a field a
    // substitution code shows): shown as glyphs and never sent as controls.
    std::bitset<pieceLimit + 1> data[3];
};

// The working state of one translateCodes call; the translator is re-entered
// by its action codes, so nothing of it is global.
struct TranslateState {
    const std::string* text = nullptr;
    size_t position = 1;           // from 1
    int current = 0;               // index of the current piece, 0 to 2
    Pieces pieces;
    uint8_t lastLength = 1;
    std::string lastExpansion;
    bool suffixAllowed = false;
    bool lastExpansionData = false;   // lastExpansion came from the BBS's data
    // A colour or clear-screen sequence has been appended since the latest
    // substitution code opened: an alignment suffix then aligns nothing.
    bool sequenceSinceCode = false;
    // Where the latest such sequence ended (piece index and length): an
    // alignment suffix never cuts back into it.
    int sequenceEndPiece = -1;
    size_t sequenceEndLength = 0;
    // The latest colour sequence of this text, which a clear later in it
    // paints with; empty before the first.
    std::string colour;
};

// A colour sequence has a piece rule of its own; a data item is text from
// the BBS's files, placed as plain text and marked as data.
enum class ItemKind { plain, colour, data };

// The piece rule: appends an item to the current piece, moving on to the next
// piece when it would not fit.
void appendItem(TranslateState& state, const std::string& item, ItemKind kind = ItemKind::plain);
// Takes count characters off the end of the current piece (an alignment
// suffix); nothing when it holds fewer.
void removeFromPiece(TranslateState& state, size_t count);
// A colour or clear-screen sequence, appended by the piece rule of its kind
// and remembered so that no alignment suffix cuts into it.
void appendSequence(TranslateState& state, const std::string& item, ItemKind kind);

Pieces translateCodes(const std::string& text);
