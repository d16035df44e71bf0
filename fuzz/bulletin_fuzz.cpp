// The bulletin export on any names and figures: every user's name any
// bytes (codes, controls, escape sequences, markup), every figure any
// double. The page keeps its own markup only, the JSON stays one valid UTF-8
// document whose strings cannot be broken out of, and the text has no
// control character but its line ends.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/bulletin_export.h"
#include "app/bulletin_formats.h"
#include "fuzz_support.h"

namespace {

double anyDouble(FuzzedDataProvider& in) {
    uint64_t bits = in.ConsumeIntegral<uint64_t>();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Well-formed UTF-8 with no control character other than LF.
bool plainUtf8(const std::string& text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<uint8_t>(text[i]);
        if (lead < 0x20 && lead != '\n') return false;
        const size_t more = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 9;
        if (more == 9 || (more > 0 && i + more >= text.size())) return false;
        for (size_t k = 1; k <= more; ++k)
            if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
        i += more + 1;
    }
    return true;
}

// Inside the page's block every "<" opens or closes one of its spans.
bool onlyOwnMarkup(const std::string& page) {
    const size_t start = page.find("<pre>\n");
    const size_t end = page.find("</pre>");
    if (start == std::string::npos || end == std::string::npos) return false;
    for (size_t at = page.find('<', start + 5); at < end; at = page.find('<', at + 1)) {
        if (page.compare(at, 13, "<span class=\"") != 0 && page.compare(at, 7, "</span>") != 0) return false;
    }
    return page.find("<script") == std::string::npos;
}

// Outside its strings the document holds only its own structure: every
// quote that is not escaped opens or closes a string, so they pair up.
bool stringsClose(const std::string& json) {
    bool inString = false;
    for (size_t i = 0; i < json.size(); ++i) {
        if (inString && json[i] == '\\') {
            ++i;
        } else if (json[i] == '"') {
            inString = !inString;
        } else if (!inString && (json[i] == '<' || json[i] == '&')) {
            return false;
        }
    }
    return !inString;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    resetFuzzDoor();
    FuzzedDataProvider in(data, size);
    static ExportedBulletin bulletin;
    bulletin = ExportedBulletin{};
    for (TopEntry& entry : bulletin.list.slots) {
        if (in.remaining_bytes() == 0) break;
        entry.userName = in.ConsumeRandomLengthString(30);
        entry.uploadBytes = anyDouble(in);
    }
    bulletin.totals.uploadBytes = anyDouble(in);
    bulletin.totals.downloadBytes = anyDouble(in);
    bulletin.totals.uploadFiles = in.ConsumeIntegral<int32_t>();
    bulletin.totals.downloadFiles = in.ConsumeIntegral<int32_t>();
    renderBulletin(bulletin, Charset::cp437);
    // The caller's stream opens with the clear, painted in the screen's colour.
    if (renderAns(bulletin).compare(0, 14, "\x1b[0;37;40m\x1b[2J") != 0) std::abort();
    const std::string text = renderText(bulletin);
    const std::string json = renderJson(bulletin);
    const std::string page = renderHtml(bulletin);
    if (!plainUtf8(text) || !plainUtf8(json) || !stringsClose(json)) std::abort();
    if (!onlyOwnMarkup(page)) std::abort();
    renderBulletin(bulletin, Charset::utf8);
    (void)renderUtf8(bulletin);
    return 0;
}
