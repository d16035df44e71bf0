#pragma once
#include <string>
// TOLDOOR.<node>, then SXDOOR.<node> over it when CONFIG asks and it is
// there, into dropFile.
void loadDropFile();
// The drop file start-up checks for before anything is read: TOLDOOR in the
// data directory, the node as typed.
std::string requiredDropFileName(const std::string& dataDir, const std::string& nodeAsTyped);
