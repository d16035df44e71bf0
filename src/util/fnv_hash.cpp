/*
 * Hashes bytes by FNV-1a, xor first, each byte taken as unsigned.
 */
#include "util/fnv_hash.h"

uint64_t fnv1a64(std::string_view bytes) {
    uint64_t hash = 0xcbf29ce484222325u;
    for (char c : bytes) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 0x100000001b3u;
    }
    return hash;
}
