#include "demo_wordwrap.h"

#include <iterator>
#include <string>
#include <vector>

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
    writeDemoTextFile(board.systemDir + "/WORDWRAP.CFG",
                      std::vector<std::string>(std::begin(demoReplacements), std::end(demoReplacements)));
}
