/*
 * Decodes a PNG held in memory into packed RGB and counts pixels of one exact colour. Reading
 * checks the signature, walks the chunks to take the format from IHDR and gather the IDAT bytes,
 * inflates them in one go, undoes the row filters in place and copies out the pixels. A failed
 * step sets the error text and returns false.
 */
#include "png_helpers.h"

#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

uint32_t bigEndian(const std::string& bytes, size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
}

int paeth(int a, int b, int c) {
    const int p = a + b - c;
    // Ties go to a, then b, then c, the order PNG encoders assume. With a=10, b=20, c=12, p is 18
    // and the distances are 8, 2 and 6, so b is chosen.
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Undoes the per-row filters in place; rows are 1 + stride bytes.
bool unfilter(std::vector<uint8_t>& data, int height, size_t stride, size_t bpp) {
    for (int y = 0; y < height; ++y) {
        uint8_t* row = data.data() + size_t(y) * (stride + 1);
        // Points past the filter byte of the row above, which is already restored; rows must
        // therefore run top to bottom.
        const uint8_t* above = y > 0 ? row - (stride + 1) + 1 : nullptr;
        const uint8_t filter = row[0];
        uint8_t* px = row + 1;
        for (size_t i = 0; i < stride; ++i) {
            const int a = i >= bpp ? px[i - bpp] : 0;
            const int b = above ? above[i] : 0;
            const int c = above && i >= bpp ? above[i - bpp] : 0;
            int add = 0;
            switch (filter) {
            case 0: break;
            case 1: add = a; break;
            case 2: add = b; break;
            case 3: add = (a + b) / 2; break;
            case 4: add = paeth(a, b, c); break;
            default: return false;
            }
            // The sum wraps modulo 256, as the filters require: 250 + 10 gives 4.
            px[i] = uint8_t(px[i] + add);
        }
    }
    return true;
}

}  // namespace

bool readPng(const std::string& path, Picture& picture, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 8 || file.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
        error = "not a PNG file";
        return false;
    }
    std::string compressed;
    int colourType = -1;
    // The 12 covers a chunk's length, type and checksum, four bytes each. An IHDR at 8 with 13
    // data bytes puts the next chunk at 33.
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length = bigEndian(file, at);
        const std::string type = file.substr(at + 4, 4);
        if (at + 12 + length > file.size()) break;
        const size_t data = at + 8;
        if (type == "IHDR") {
            picture.width = int(bigEndian(file, data));
            picture.height = int(bigEndian(file, data + 4));
            colourType = uint8_t(file[data + 9]);
            if (file[data + 8] != 8 || (colourType != 2 && colourType != 6) || file[data + 12] != 0) {
                error = "not 8-bit RGB or RGBA without interlace";
                return false;
            }
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks, so they are joined before
            // inflating.
            compressed.append(file, data, length);
        }
        at += 12 + length;
    }
    if (colourType < 0 || picture.width <= 0 || picture.height <= 0) {
        error = "no image header";
        return false;
    }
    const size_t bpp = colourType == 6 ? 4 : 3;
    const size_t stride = size_t(picture.width) * bpp;
    std::vector<uint8_t> raw((stride + 1) * size_t(picture.height));
    uLongf rawSize = uLongf(raw.size());
    // A stream that ends early can still return Z_OK, hence the size comparison; unfilter runs
    // only on a full buffer.
    if (uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(compressed.data()), uLong(compressed.size())) !=
            Z_OK ||
        rawSize != raw.size() || !unfilter(raw, picture.height, stride, bpp)) {
        error = "damaged image data";
        return false;
    }
    picture.rgb.clear();
    for (int y = 0; y < picture.height; ++y) {
        const uint8_t* px = raw.data() + size_t(y) * (stride + 1) + 1;
        // Copies three bytes but steps by bpp, which drops alpha.
        for (int x = 0; x < picture.width; ++x, px += bpp) picture.rgb.insert(picture.rgb.end(), px, px + 3);
    }
    return true;
}

size_t countColour(const Picture& picture, uint32_t rgb) {
    size_t count = 0;
    for (size_t i = 0; i + 2 < picture.rgb.size(); i += 3) {
        const uint32_t px = (uint32_t(picture.rgb[i]) << 16) | (uint32_t(picture.rgb[i + 1]) << 8) | picture.rgb[i + 2];
        if (px == rgb) ++count;
    }
    return count;
}
