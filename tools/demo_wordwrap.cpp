#include "demo_wordwrap.h"

#include <string>

#include "platform/dos_files.h"

namespace {

// Word 1 is what the chat looks for at the end of the line, word 2 what it
// puts in its place; an underscore stands for a blank.
const char* const demoReplacements[] = {
    "BRB    be_right_back",
    "BTW    by_the_way",
    "IMHO   in_my_humble_opinion",
    "AFAIK  as_far_as_I_know",
    "THX    thanks",
};

}  // namespace

void writeDemoWordwrap(const DemoBoard& board) {
    const std::string path = board.systemDir + "/WORDWRAP.CFG";
    TextFile file;
    int error = textCreate(file, path);
    for (const char* line : demoReplacements) {
        if (error == dosOk) error = textWriteLine(file, line);
    }
    const int closeError = textClose(file);
    if (error == dosOk) error = closeError;
    if (error != dosOk) demoFail(path, error);
}
