// The monitor's notes on standard error: a kind written once a minute and
// counted in between; out of memory ends with exit 203 and its line.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "monitor/monitor_helpers.h"
#include "notes.h"

namespace {

// A note arrives at `atMs` (text), or the tick looks for sums (no text).
struct NoteStep {
    int64_t atMs;
    const char* text;
    // An empty string means that nothing is to be written at this step.
    const char* written;
};

// The steps of a row run in order on one NoteKind, so what a step expects depends on the ones
// before it.
struct NoteCase {
    const char* name;
    std::vector<NoteStep> steps;
};

void PrintTo(const NoteCase& row, std::ostream* os) { *os << row.name; }

// In the second row the note at 0 is written and opens the minute, and those at 10 and 59999 are
// held. The tick at 30000 is too early; the one at 60000 reports the 2 held notes and clears the
// count, so 60001 has nothing to say. In the third row "b" is held although its text differs from
// "a": the limit is for the kind, not the text. In the last row the note at 61000 opens a new
// minute, so 62000 is held again.
const NoteCase kNoteCases[] = {
    {"first_is_written", {{0, "bad request", "bad request"}}},
    {"repeats_in_the_minute_are_counted",
     {{0, "bad request", "bad request"}, {10, "bad request", ""}, {59999, "bad request", ""},
      {30000, nullptr, ""}, {60000, nullptr, "2 more notes like that in the last minute"}, {60001, nullptr, ""}}},
    {"one_held_note_in_words", {{0, "a", "a"}, {5, "b", ""}, {60000, nullptr, "1 more note like that in the last minute"}}},
    {"nothing_held_no_sum", {{0, "a", "a"}, {60000, nullptr, ""}}},
    {"after_the_minute_written_again", {{0, "a", "a"}, {60000, nullptr, ""}, {61000, "b", "b"}, {62000, "c", ""}}},
};

class NoteWindows : public ::testing::TestWithParam<NoteCase> {};
TEST_P(NoteWindows, OneLineAKindAndMinute) {
    NoteKind kind;
    for (const NoteStep& step : GetParam().steps) {
        const std::string written = step.text ? noteArrived(kind, step.atMs, step.text) : notesDue(kind, step.atMs);
        EXPECT_EQ(written, step.written) << "at " << step.atMs << " ms";
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, NoteWindows, ::testing::ValuesIn(kNoteCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(NoteWindows, ThousandsOfNotesAreTwoLines) {
    NoteKinds kinds;
    int lines = 0;
    // One note every 6 ms makes 10000, the last at 59994. The first is written and the other 9999
    // are held until the tick at 60000 sums them up, which gives the two lines.
    for (int64_t ms = 0; ms < 60000; ms += 6) {
        NoteKind& web = kinds[static_cast<size_t>(Note::web)];
        if (!notesDue(web, ms).empty()) ++lines;
        if (!noteArrived(web, ms, "Ran out of header data space").empty()) ++lines;
    }
    if (!notesDue(kinds[static_cast<size_t>(Note::web)], 60000).empty()) ++lines;
    EXPECT_EQ(lines, 2);
}

using OutOfMemory = TempFolderTest;

TEST_F(OutOfMemory, ExitsWith203ItsLineAndNoTokenFileLeft) {
    const std::string token = dir_ + "/monitor-8023.token";
    std::ofstream(token) << "abc\n";
    // The call runs in a child process, so the test outlives the exit. The pattern is matched
    // against the child's standard error, and its anchors allow no text before or after the line.
    EXPECT_EXIT(endOutOfMemory(token.c_str()), ::testing::ExitedWithCode(203), "^zorva-monitor: Not enough memory \\(exit 203\\)\n$");
    struct stat st {};
    // The child's removal of the file can be seen here because both processes share the file
    // system; a change to its memory could not.
    EXPECT_NE(stat(token.c_str(), &st), 0) << "the token file stays after running out of memory";
}

}  // namespace
