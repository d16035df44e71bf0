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
        // Line chat, variant 1: ANSI and plain forms.
        {"CHATSTAR.ANS",
         {"", sgr("1;32") + "*** " + sgr("1;37") + "The sysop is here to chat with you" + sgr("1;32") + " ***" +
                  sgr("0"),
          sgr("32") + "Type away; the sysop ends the chat." + sgr("0")},
         true},
        {"CHATSTAR.ASC", {"", "*** The sysop is here to chat with you ***", "Type away; the sysop ends the chat."}, true},
        // Line chat, variant 2: one form for everybody.
        {"CHATSTA1.PCB", {"", "@X0B*** @X0F@SYSOP@@X0B breaks in for a word with you ***@X07"}, true},
        {"CHATEND.PCB", {"", "@X0B*** Chat ended, back to the door ***@X07"}, true},
        {"CHATEND.ASC", {"", "*** Chat ended, back to the door ***"}, true},
        // Split-screen chat banner, saved without a final line end.
        {"SPLIT.ANS",
         {sgr("1;37;41") + " Split-screen chat: you type below, the sysop above " + sgr("0")}, false},
        {"SPLIT.ASC", {"Split-screen chat: you type below, the sysop above"}, false},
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
