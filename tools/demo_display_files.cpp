#include "demo_display_files.h"

#include <set>
#include <string>
#include <vector>

#include "host/dos_files.h"

namespace {

const std::string esc = "\x1b";

std::string sgr(const std::string& params) { return esc + "[" + params + "m"; }

// A CP437 box line: corner, 58 rules, corner.
std::string rule(char left, char fill, char right) {
    return std::string(1, left) + std::string(58, fill) + std::string(1, right);
}

const char boxTopLeft = static_cast<char>(0xC9);
const char boxTopRight = static_cast<char>(0xBB);
const char boxBottomLeft = static_cast<char>(0xC8);
const char boxBottomRight = static_cast<char>(0xBC);
const char boxLine = static_cast<char>(0xCD);
const char boxSide = static_cast<char>(0xBA);

std::string boxed(const std::string& text) {
    std::string inner = text;
    inner.resize(58, ' ');
    return std::string(1, boxSide) + inner + std::string(1, boxSide);
}

// Each line is written with CR LF; lastLineEnd false leaves the last line
// open, as many BBS screens are saved.
int writeScreen(const std::string& path, const std::vector<std::string>& lines, bool lastLineEnd = true) {
    TextFile file;
    int error = textCreate(file, path);
    if (error != dosOk) return error;
    for (size_t i = 0; i < lines.size() && error == dosOk; ++i) {
        const bool last = i + 1 == lines.size();
        error = last && !lastLineEnd ? textWrite(file, lines[i]) : textWriteLine(file, lines[i]);
    }
    const int closeError = textClose(file);
    return error != dosOk ? error : closeError;
}

std::vector<std::string> newsPcb() {
    return {
        "@CLS@@X1F" + rule(boxTopLeft, boxLine, boxTopRight),
        "@X1F" + boxed("  @BOARDNAME@ news, @DATE@"),
        "@X1F" + rule(boxBottomLeft, boxLine, boxBottomRight),
        "@X07",
        "@X0EWelcome back, @X0F@USERNAME@@X0E. You have @X0F@TIMELEFT@@X0E minutes left today.",
        "@X07The top-uploaders bulletin follows: upload a file and see your name there.",
        "@X0AThe sysop can chat with you at any time (F1, F2, F3 on the sysop's side).",
        "@X07",
    };
}

std::vector<std::string> newsAns() {
    return {
        esc + "[2J" + esc + "[H" + sgr("1;37;44") + rule(boxTopLeft, boxLine, boxTopRight),
        boxed("  @BOARDNAME@ news (ANSI screen)"),
        rule(boxBottomLeft, boxLine, boxBottomRight) + sgr("0"),
        "",
        sgr("1;33") + "Welcome back, " + sgr("1;37") + "@USERNAME@" + sgr("1;33") + "." + sgr("0"),
        sgr("36") + "This screen is plain ANSI: colours come as escape sequences, " + sgr("1;36") +
            "one piece each" + sgr("0;36") + ".",
        sgr("32") + "Upload a file and see your name in the bulletin." + sgr("0"),
        "",
    };
}

std::vector<std::string> newsAsc() {
    return {
        rule('+', '-', '+'),
        "  @BOARDNAME@ news (plain text screen)",
        rule('+', '-', '+'),
        "",
        "Welcome back. The top-uploaders bulletin follows.",
        "Upload a file and see your name there.",
        "",
    };
}

// A display file's first line is read together with the line end before
// it, so a screen that must begin on a line of its own opens with a line
// holding nothing but a colour: it shows nothing and ends the line.
const std::string freshLine = "@X07";

// The split chat's frame: the sysop types in rows 2-10, the caller in rows
// 12-21, both from column 2 to 78; the door writes each side's name at
// column 60 of rows 11 and 22, so those rows leave columns 59-73 blank.
struct FrameStyle {
    char topLeft, topRight, bottomLeft, bottomRight, leftTee, rightTee, across, down;
};
constexpr FrameStyle cp437Frame{'\xC9', '\xBB', '\xC8', '\xBC', '\xCC', '\xB9', '\xCD', '\xBA'};
constexpr FrameStyle asciiFrame{'+', '+', '+', '+', '+', '+', '-', '|'};

constexpr int frameLast = 79;      // the right-hand side
constexpr int labelFrom = 59;      // the blank before a name label
constexpr int labelTo = 73;        // the blank after it

// One row of the frame: a left and a right side around a fill, from column
// 1 to 79; a row under a region keeps the name label's columns blank.
std::string frameRow(char left, char fill, char right, bool labelSlot) {
    std::string row(1, left);
    for (int col = 2; col < frameLast; ++col) row += labelSlot && col >= labelFrom && col <= labelTo ? ' ' : fill;
    return row + right;
}

std::vector<std::string> splitFrame(const FrameStyle& f) {
    const std::string frame = "@X09";
    const std::string title = " Split-screen chat ";
    std::string top = frameRow(f.topLeft, f.across, f.topRight, false);
    top = frame + top.substr(0, 3) + "@X0F" + title + frame + top.substr(3 + title.size());
    std::vector<std::string> rows{"@CLS@" + top};
    const std::string inner = frame + std::string(1, f.down) + std::string(frameLast - 2, ' ') + std::string(1, f.down);
    for (int row = 2; row <= 10; ++row) rows.push_back(inner);
    rows.push_back(frame + frameRow(f.leftTee, f.across, f.rightTee, true));
    for (int row = 12; row <= 21; ++row) rows.push_back(inner);
    rows.push_back(frame + frameRow(f.bottomLeft, f.across, f.bottomRight, true));
    // The names the door writes next take the file's last colour.
    rows.push_back("@X03 The sysop types in the upper part, you in the lower one.@X0F");
    return rows;
}

struct DemoScreen {
    const char* name;
    std::vector<std::string> lines;
    bool lastLineEnd;
};

std::vector<DemoScreen> demoScreens() {
    return {
        {"NEWS.PCB", newsPcb(), true},
        {"NEWS.ANS", newsAns(), true},
        {"NEWS.ASC", newsAsc(), true},
        // Line chat, variant 1, on a screen of its own: ANSI and plain forms.
        {"CHATSTAR.ANS",
         {"@CLS@@X1F" + rule(boxTopLeft, boxLine, boxTopRight),
          "@X1F" + boxed("  *** The sysop is here to chat with you ***"),
          "@X1F" + rule(boxBottomLeft, boxLine, boxBottomRight),
          "@X02Type away; the sysop ends the chat.@X07", ""},
         true},
        {"CHATSTAR.ASC",
         {"@CLS@" + rule('+', '-', '+'), "  *** The sysop is here to chat with you ***", rule('+', '-', '+'),
          "Type away; the sysop ends the chat.", ""},
         true},
        // Line chat, variant 2, below whatever the caller was reading.
        {"CHATSTA1.PCB", {freshLine, "@X0B*** @X0F@SYSOP@@X0B breaks in for a word with you ***@X07"}, true},
        {"CHATEND.PCB", {freshLine, "@X0B*** Chat ended, back to the door ***@X07"}, true},
        {"CHATEND.ASC", {freshLine, "*** Chat ended, back to the door ***"}, true},
        // The split chat's frame, saved without a final line end so that the
        // cursor stays on the screen's last text row.
        {"SPLIT.ANS", splitFrame(cp437Frame), false},
        {"SPLIT.ASC", splitFrame(asciiFrame), false},
    };
}

}  // namespace

void writeDemoDisplayFiles(const DemoBoard& board) {
    const std::set<std::string> dirs(board.config.languageTextDir.begin() + 1,
                                     board.config.languageTextDir.end());
    for (const std::string& dir : dirs) {
        if (dir.empty()) continue;
        for (const DemoScreen& screen : demoScreens()) {
            const std::string path = dir + "/" + screen.name;
            const int error = writeScreen(path, screen.lines, screen.lastLineEnd);
            if (error != dosOk) demoFail(path, error);
        }
    }
}
