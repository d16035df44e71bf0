// Any bytes as users' names: the bulletin's first names in both columns in
// every export format, and the caller's own name through the substitution
// codes (with the alignment suffixes) and printData, to a CP437 and to a
// UTF-8 caller. No control byte of a name reaches a terminal: every escape
// sequence a caller receives is one the door makes, every line end is the
// door's, each name byte is one cell of the local screen, and every row of
// the bulletin keeps its 79 columns.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/bulletin_export.h"
#include "app/bulletin_formats.h"
#include "door/state.h"
#include "fuzz_support.h"
#include "line/line.h"
#include "line/line_filters.h"
#include "output/pipeline.h"
#include "pc/fossil_emu.h"
#include "pc/text_screen.h"

namespace {

constexpr int bulletinLines = 22;
// The lines printed: 3 header, 30 ranking (the right column's each end in
// a line end of their own after the cursor placement), 4 totals and frame.
constexpr int bulletinLineEnds = 37;
constexpr size_t bulletinColumns = 79;

[[noreturn]] void fault() { std::abort(); }

// Code points of a UTF-8 text; false when it is not well-formed.
bool decodeUtf8(const std::string& text, std::vector<uint32_t>& out) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        const size_t more = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 9;
        if (more == 9 || i + more >= text.size() + (more == 0 ? 1 : 0)) return false;
        uint32_t cp = more == 0 ? lead : lead & (0x3Fu >> more);
        for (size_t k = 1; k <= more; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3Fu);
        }
        out.push_back(cp);
        i += more + 1;
    }
    return true;
}

// A caller's stream: the door's own sequences only (SGR, the cursor
// placement and the one clear screen, finals m, H and J), its line ends
// only, no other control; on a UTF-8 line well-formed UTF-8 too. Gives the
// number of line ends.
int checkCallerStream(const std::string& stream, bool utf8, int clears) {
    std::vector<uint32_t> cps;
    if (utf8) {
        if (!decodeUtf8(stream, cps)) fault();
    } else {
        for (char c : stream) cps.push_back(static_cast<uint8_t>(c));
    }
    int lineEnds = 0, clearsSeen = 0;
    for (size_t i = 0; i < cps.size(); ++i) {
        const uint32_t c = cps[i];
        if (c == 0x1B) {
            if (i + 1 >= cps.size() || cps[i + 1] != '[') fault();
            size_t end = i + 2;
            while (end < cps.size() && ((cps[end] >= '0' && cps[end] <= '9') || cps[end] == ';')) ++end;
            if (end >= cps.size() || (cps[end] != 'm' && cps[end] != 'H' && cps[end] != 'J')) fault();
            if (cps[end] == 'J') ++clearsSeen;
            i = end;
        } else if (c == '\r') {
            if (i + 1 >= cps.size() || cps[i + 1] != '\n') fault();
            ++lineEnds;
            ++i;
        } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0 && utf8)) {
            fault();
        }
    }
    if (clearsSeen != clears) fault();
    return lineEnds;
}

// The bulletin's 22 rows, each 79 columns with its bars in place.
void checkRows(const std::vector<std::string>& rows) {
    if (rows.size() != bulletinLines) fault();
    for (size_t r = 0; r < rows.size(); ++r) {
        std::vector<uint32_t> cps;
        if (!decodeUtf8(rows[r], cps) || cps.size() != bulletinColumns) fault();
        for (uint32_t c : cps)
            if (c < 0x20 || c == 0x7F) fault();
        if (r >= 3 && r <= 17 && (cps[0] != '|' || cps[39] != '|' || cps[78] != '|')) fault();
    }
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
        lines.push_back(text.substr(start, at - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The page's block as text: its own spans taken out, the entities back.
std::vector<std::string> pageRows(const std::string& page) {
    const size_t start = page.find("<pre>\n");
    const size_t end = page.find("</pre>");
    if (start == std::string::npos || end == std::string::npos) fault();
    std::string text;
    for (size_t i = start + 6; i < end;) {
        if (page[i] == '<') {
            const size_t close = page.find('>', i);
            if (close == std::string::npos || close > end) fault();
            const std::string tag = page.substr(i, close + 1 - i);
            if (tag != "</span>" && tag.rfind("<span class=\"", 0) != 0) fault();
            i = close + 1;
        } else if (page[i] == '&') {
            static const std::pair<const char*, char> entities[] = {
                {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}};
            bool known = false;
            for (const auto& [name, ch] : entities) {
                if (page.compare(i, std::string(name).size(), name) == 0) {
                    text += ch;
                    i += std::string(name).size();
                    known = true;
                    break;
                }
            }
            if (!known) fault();
        } else {
            text += page[i++];
        }
    }
    return linesOf(text);
}

void checkExport(const std::string& first, const std::string& right) {
    static ExportedBulletin bulletin;
    for (Charset charset : {Charset::cp437, Charset::utf8}) {
        bulletin = ExportedBulletin{};
        bulletin.list.slots[0] = {first, 2e9};
        bulletin.list.slots[15] = {right, 1e9};
        renderBulletin(bulletin, charset);
        const bool utf8 = charset == Charset::utf8;
        const std::string stream = utf8 ? renderUtf8(bulletin) : renderAns(bulletin);
        if (checkCallerStream(stream, utf8, 1) != bulletinLineEnds) fault();
        checkRows(linesOf(renderText(bulletin)));
        checkRows(pageRows(renderHtml(bulletin)));
        std::vector<uint32_t> cps;
        const std::string json = renderJson(bulletin);
        if (!decodeUtf8(json, cps)) fault();
        for (uint32_t c : cps)
            if ((c < 0x20 && c != '\n') || c == 0x7F) fault();
    }
}

// The caller's own name through the codes and printData: each line shows
// the name's bytes cell for cell on the local screen, and the caller gets
// the door's sequences and line ends only.
void checkSession(const std::string& name) {
    static KeptLine line;
    // A UTF-8 caller's line is the +utf8 filter over the connection.
    static FilteredLine utf8Line(&line, false, false, true);
    for (Charset charset : {Charset::cp437, Charset::utf8}) {
        const bool utf8 = charset == Charset::utf8;
        resetFuzzDoor();
        line.bytes.clear();
        becomeAnsiCaller(utf8 ? static_cast<Line&>(utf8Line) : line);
        dropFile.userName = name;
        printLine("@X1F[@USERNAME@]");
        printLine("@X07[@NAME:B30@]");
        printLine("@X0E[@USERNAME@:A30@]");
        printText("@X0A[");
        printData(name);
        printLine("]");
        flushFossilOutput();
        leaveAnsiCaller();
        if (checkCallerStream(line.bytes, utf8, 0) != 4) fault();
        const std::string bracketed = "[" + name + "]";
        for (int row : {1, 4}) {
            if (screenRowText(row).compare(0, bracketed.size(), bracketed) != 0) fault();
        }
        if (screenRowText(2).compare(0, 32, "[" + std::string(30 - name.size(), ' ') + name + "]") != 0) fault();
        if (screenRowText(3).compare(0, 32, "[" + name + std::string(30 - name.size(), ' ') + "]") != 0) fault();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    // Names as USERS.DAT and the drop file hold them: up to 30 bytes.
    const std::string first = in.ConsumeRandomLengthString(30);
    const std::string right = in.ConsumeRandomLengthString(30);
    const std::string caller = in.ConsumeRandomLengthString(30);
    resetFuzzDoor();
    checkExport(first, right);
    checkSession(caller);
    return 0;
}
