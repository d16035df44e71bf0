// Reads a PNG screenshot (8-bit RGB or RGBA, not interlaced: what a browser
// writes) into plain RGB pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;   // three bytes a pixel, rows top to bottom
};

// False with a reason when the file is no PNG of that kind.
bool readPng(const std::string& path, Picture& picture, std::string& error);
// How many pixels have exactly this colour (0xRRGGBB).
size_t countColour(const Picture& picture, uint32_t rgb);
