// The renderings of an exported bulletin. ans and utf8 are the streams of a
// CP437 and of a UTF-8 caller (utf8 through the same filter a UTF-8
// caller's line uses); txt and
// html are the screen that stream leaves; json is the ranking and totals the
// bulletin shows, as data.
#include "app/bulletin_formats.h"

#include <cstdint>

#include "app/report_layout.h"
#include "host/cp437.h"
#include "line/line_filters.h"
#include "util/numbers.h"

namespace {

// The screen (txt, html) and the ranking (json) are the same for either line.
const BulletinFormat formats[] = {
    {"ans", renderAns, Charset::cp437},   {"utf8", renderUtf8, Charset::utf8},
    {"txt", renderText, Charset::cp437},  {"json", renderJson, Charset::cp437},
    {"html", renderHtml, Charset::cp437},
};

using ScreenRow = const Cell*;

bool blankCell(const Cell& cell) { return cell.ch == ' ' || cell.ch == 0; }

// A blank on the page's own black shows nothing either.
bool unseenCell(const Cell& cell) { return blankCell(cell) && (cell.attr & 0x70) == 0; }

// The columns of the row up to its last one that shows something.
int usedColumns(ScreenRow row, bool (*empty)(const Cell&)) {
    int used = screenColumns;
    while (used > 0 && empty(row[used - 1])) --used;
    return used;
}

// Rows after the bulletin's last are left out.
int usedRows(const ExportedBulletin& bulletin, bool (*empty)(const Cell&)) {
    int used = bulletinScreenRows;
    while (used > 0 && usedColumns(bulletin.screen[used - 1], empty) == 0) --used;
    return used;
}

// ---------------------------------------------------------------------------
// json

void appendJsonText(std::string& out, const std::string& utf8) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char c : utf8) {
        const auto byte = static_cast<uint8_t>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20) {
            out += "\\u00";
            out += hex[byte >> 4];
            out += hex[byte & 0x0F];
        } else {
            out += c;
        }
    }
    out += '"';
}

// A filled slot holds a user with more than 0 bytes; the rest are empty.
bool filled(const TopEntry& entry) { return entry.uploadBytes > 0.0; }

// In a bulletin of a period the figure shown is the growth; the user's
// total goes beside it.
void appendUploader(std::string& out, int rank, const TopEntry& entry, const BulletinPeriod& period) {
    out += "    {\"rank\": " + decimalText(rank) + ", \"name\": ";
    appendJsonText(out, cp437TextToUtf8(entry.userName));
    out += ", \"bytes\": " + wholeNumberText(entry.uploadBytes);
    if (period.active)
        out += ", \"growth\": " + wholeNumberText(entry.uploadBytes) +
               ", \"total\": " + wholeNumberText(period.totals[static_cast<size_t>(rank - 1)]);
    out += "}";
}

// The period's first and last snapshot days (null where there is none).
void appendPeriod(std::string& out, const BulletinPeriod& period) {
    const auto day = [&out](const std::string& text) {
        if (text.empty()) out += "null";
        else appendJsonText(out, text);
    };
    out += ",\n  \"period\": {\"since\": ";
    day(period.since);
    out += ", \"first\": ";
    day(period.first);
    out += ", \"last\": ";
    day(period.last);
    out += "}";
}

// ---------------------------------------------------------------------------
// html

// The PC's sixteen text colours.
const char* const palette[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

void appendHtmlText(std::string& out, const std::string& utf8) {
    for (char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
}

std::string styleSheet() {
    std::string css =
        "html,body{margin:0;background:#000000;color:#aaaaaa}\n"
        "body{padding:16px}\n"
        "pre{margin:0;font:16px/1.25 \"DejaVu Sans Mono\",\"Liberation Mono\",Menlo,Consolas,monospace}\n"
        "footer{margin-top:12px;font:12px sans-serif;color:#555555}\n"
        ".k{animation:k 1s step-end infinite}@keyframes k{50%{color:transparent}}\n";
    for (int i = 0; i < 16; ++i) {
        css += ".f" + decimalText(i) + "{color:" + palette[i] + "}";
        css += ".b" + decimalText(i) + "{background:" + palette[i] + "}\n";
    }
    return css;
}

// The classes of one attribute: foreground, background and, where bit 7
// blinks, the blink.
std::string cellClasses(uint8_t attr, bool blinkEnabled) {
    const int background = blinkEnabled ? (attr >> 4) & 0x07 : attr >> 4;
    std::string classes = "f" + decimalText(attr & 0x0F) + " b" + decimalText(background);
    if (blinkEnabled && (attr & 0x80) != 0) classes += " k";
    return classes;
}

// One screen row as runs of cells of the same attribute.
void appendHtmlRow(std::string& out, ScreenRow row, bool blinkEnabled) {
    const int used = usedColumns(row, unseenCell);
    for (int start = 0; start < used;) {
        int end = start;
        std::string text;
        while (end < used && row[end].attr == row[start].attr) appendCp437Utf8(text, row[end++].ch);
        out += "<span class=\"" + cellClasses(row[start].attr, blinkEnabled) + "\">";
        appendHtmlText(out, text);
        out += "</span>";
        start = end;
    }
    out += "\n";
}

std::string pageTitle(const ExportedBulletin& bulletin) {
    std::string title = bulletinTitle();
    if (!bulletin.boardName.empty()) title = cp437TextToUtf8(bulletin.boardName) + " - " + title;
    return title;
}

}  // namespace

const BulletinFormat* findBulletinFormat(const std::string& name) {
    for (const BulletinFormat& format : formats)
        if (name == format.name) return &format;
    return nullptr;
}

std::string renderAns(const ExportedBulletin& bulletin) {
    return bulletin.stream;
}

std::string renderUtf8(const ExportedBulletin& bulletin) {
    Utf8Filter filter;
    std::string out;
    utf8Encode(filter, reinterpret_cast<const uint8_t*>(bulletin.stream.data()), bulletin.stream.size(), out);
    return out;
}

std::string renderText(const ExportedBulletin& bulletin) {
    std::string out;
    const int rows = usedRows(bulletin, blankCell);
    for (int r = 0; r < rows; ++r) {
        ScreenRow row = bulletin.screen[r];
        const int used = usedColumns(row, blankCell);
        for (int c = 0; c < used; ++c) appendCp437Utf8(out, row[c].ch);
        out += '\n';
    }
    return out;
}

std::string renderJson(const ExportedBulletin& bulletin) {
    std::string out = "{\n  \"title\": ";
    appendJsonText(out, bulletinTitle());
    out += ",\n  \"generated\": ";
    appendJsonText(out, bulletin.generated);
    if (bulletin.period.active) appendPeriod(out, bulletin.period);
    out += ",\n  \"uploaders\": [";
    bool first = true;
    for (size_t i = 0; i < bulletin.list.slots.size(); ++i) {
        if (!filled(bulletin.list.slots[i])) continue;
        out += first ? "\n" : ",\n";
        first = false;
        appendUploader(out, static_cast<int>(i + 1), bulletin.list.slots[i], bulletin.period);
    }
    out += first ? "],\n  \"totals\": {" : "\n  ],\n  \"totals\": {";
    const BoardTotals& t = bulletin.totals;
    out += "\"upload_bytes\": " + wholeNumberText(t.uploadBytes) + ", \"upload_files\": " + decimalText(t.uploadFiles) +
           ", \"download_bytes\": " + wholeNumberText(t.downloadBytes) +
           ", \"download_files\": " + decimalText(t.downloadFiles) + "}\n}\n";
    return out;
}

std::string renderHtml(const ExportedBulletin& bulletin) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    appendHtmlText(out, pageTitle(bulletin));
    out += "</title>\n<style>\n" + styleSheet() + "</style>\n</head>\n<body>\n<pre>\n";
    const int rows = usedRows(bulletin, unseenCell);
    for (int r = 0; r < rows; ++r) appendHtmlRow(out, bulletin.screen[r], bulletin.blinkEnabled);
    out += "</pre>\n<footer>";
    appendHtmlText(out, pageTitle(bulletin) + ", " + bulletin.generated);
    out += "</footer>\n</body>\n</html>\n";
    return out;
}
