/*
 * Turns the words after `attach` and `who` into calls of the attach client. Each command checks
 * its whole command line first, so a wrong one ends with code 2 before attachPlace is asked for
 * anything; otherwise the client's own result becomes the exit code.
 */
#include "app/attach_commands.h"

#include <cstdio>
#include <string>

#include "attach/attach_client.h"
#include "attach/attach_place.h"
#include "util/node.h"

namespace {

constexpr int usageError = 2;

int usage(const char* line) {
    std::fprintf(stderr, "usage: %s\n", line);
    return usageError;
}

}  // namespace

int runAttachCommand(int argc, char** argv) {
    const char usageLine[] = "zorvatop attach [--read-only] <node>";
    bool readOnly = false;
    std::string nodeText;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--read-only") {
            readOnly = true;
        } else if (nodeText.empty() && !word.empty() && word[0] != '-') {
            nodeText = word;
        } else {
            // A second node, an empty word and an unknown option all end here: `attach 5 6` fails
            // on 6 because nodeText already holds 5.
            return usage(usageLine);
        }
    }
    if (nodeText.empty()) return usage(usageLine);
    // The node as on the door's own command line: decimal, or $ and hex digits.
    const int node = nodeNumberOf(nodeText);
    if (node == 0) {
        std::fprintf(stderr, "zorvatop: node number expected, 1-225 (got \"%s\")\n", nodeText.c_str());
        return usageError;
    }
    return attachToNode(attachPlace(), node, readOnly);
}

int runWhoCommand(int argc, char** argv) {
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) != "--json") return usage("zorvatop who [--json]");
        json = true;
    }
    return listNodes(attachPlace(), json);
}
