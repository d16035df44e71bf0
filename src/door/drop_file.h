#pragma once
// TOLDOOR.<node> (or SXDOOR.<node>) into dropFile.
void loadDropFile();
