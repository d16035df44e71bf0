// FNV-1a, 64 bits: the number of a text that names things which must not
// change between versions (the attach folder of a board, a user's name in
// the upload history).
#pragma once

#include <cstdint>
#include <string_view>

uint64_t fnv1a64(std::string_view bytes);
