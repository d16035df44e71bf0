#include "output/display_files.h"

bool displayFile(const std::string&) { return false; }
bool displayFilePlain(const std::string&) { return false; }
