// Controller firmware images for the tests: no two neighbouring bytes alike, with the first
// part's length in header word 11.
#ifndef ZV_TEST_FW_IMAGE_H
#define ZV_TEST_FW_IMAGE_H

#include <cstddef>
#include <string>

#include "common.h"

inline std::string Le32(u32 v)
{
    std::string s(4, '\0');
    for (int i = 0; i < 4; i++) {
        s[i] = static_cast<char>(v >> (8 * i));
    }
    return s;
}

// An image of len bytes, no two neighbours alike, with word 11 (offset 44) = first_len.
inline std::string Image(size_t len, u32 first_len)
{
    std::string s(len, '\0');
    for (size_t i = 0; i < len; i++) {
        s[i] = static_cast<char>(i * 13 + i / 256 + 1);
    }
    if (len >= 48) {
        s.replace(44, 4, Le32(first_len));
    }
    return s;
}

#endif
