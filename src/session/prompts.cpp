#include "session/prompts.h"

#include <cstdint>
#include <string>

#include "door/state.h"
#include "door/string_table.h"
#include "output/pipeline.h"
#include "session/key_input.h"
#include "session/status_line.h"
#include "util/text.h"

namespace {

constexpr int pausePromptEntry = 71;
constexpr int morePromptEntry = 72;
constexpr uint8_t promptEraseWidth = 78;

// Marks a prompt as being shown for as long as it is, also when the
// session ends from inside its key wait.
struct PromptShown {
    explicit PromptShown(uint8_t& flag) : flag_(flag) { flag_ = 1; }
    ~PromptShown() { flag_ = 0; }
    PromptShown(const PromptShown&) = delete;
    PromptShown& operator=(const PromptShown&) = delete;
    uint8_t& flag_;
};

}  // namespace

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
