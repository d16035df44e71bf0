#pragma once
// Arguments as the BBS gave them (argv[1], argv[2]; missing ones empty).
void doorStartup(int argc, const char* const* argv);
