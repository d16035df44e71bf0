/*
 * Turns a fixed table of conferences into the files that describe them. Each entry gets its
 * directory first, then a line in the node's list and a data file inside that directory; the list
 * is written after the loop, once it is complete. The board must have been planned beforehand,
 * because the paths and the access group are read from it.
 */
#include "demo_conference.h"

#include <filesystem>
#include <string>
#include <vector>

namespace {

struct DemoConference {
    int number;
    const char* name;      // "_" for a blank, at most 20 characters
    const char* folder;    // inside the conference directory
    // Written in this order, one line each; an empty list leaves the data file with just its
    // comment line.
    std::vector<int> fileDirectories;
};

const DemoConference demoConferences[] = {
    {0, "Main_Board", "MAIN", {1, 2, 3}},
    {1, "Uploads_Corner", "UPLOADS", {1, 4, 2}},
    {2, "Sysop_Chatter", "SYSOP", {}},
    {7, "Retro_Computing", "RETRO", {5}},
};

// Fixed columns: CONFERENCE in 1-10, the number ending in column 16, the
// name in 20-39, the directory from 40.
std::string confcfgLine(const DemoConference& conf, const std::string& directory) {
    std::string number = std::to_string(conf.number);
    std::string name = conf.name;
    std::string line = "CONFERENCE   ";
    // The number is right-aligned in three columns, so 7 becomes two blanks and a 7. It can have
    // at most three digits, as the subtraction is unsigned and would wrap; the name's limit of 20
    // matters for the same reason.
    line += std::string(3 - number.size(), ' ') + number + "   ";
    line += name + std::string(20 - name.size(), ' ');
    return line + directory;
}

}  // namespace

void writeDemoConferences(const DemoBoard& board) {
    const std::string node = std::to_string(board.node);
    std::vector<std::string> confcfg = {"; Conference configuration of node " + node,
                                        "; CONFERENCE  nnn   name                directory"};
    for (const DemoConference& conf : demoConferences) {
        const std::string directory = board.confDir + "/" + conf.folder;
        makeDemoFolder(directory);
        confcfg.push_back(confcfgLine(conf, directory));
        std::vector<std::string> data = {"; File areas of " + std::string(conf.name)};
        for (int dir : conf.fileDirectories) data.push_back("CONF_FILEPATH " + std::to_string(dir));
        writeDemoTextFile(directory + "/CONFDATA." + node, data);
    }
    writeDemoTextFile(board.systemDir + "/CONFCFG." + node, confcfg);

    // The caller's access group sees every conference but the sysop's.
    std::vector<std::string> nfo = {"CONFERENCE 0", "CONFERENCE 7", "CONFERENCE 1"};
    writeDemoTextFile(board.confDir + "/" + board.drop.confAccess + ".NFO", nfo);
}
