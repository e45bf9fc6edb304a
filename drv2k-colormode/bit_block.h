// Bit-block helpers shared by the band separation and the page turns.
#pragma once

#include <cstdint>

#include "win32/wintypes.h"

// Transposes an 8 x 8 bit block: row i of the input is byte i (bit 7 first);
// byte k of the result holds column k of the input, row 0 in bit 7.
inline void Transpose8(const BYTE in[8], BYTE out[8]) {
    uint64_t x = 0;
    for (int i = 0; i < 8; ++i) x = (x << 8) | in[i];
    uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x = x ^ t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x = x ^ t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x = x ^ t ^ (t << 28);
    for (int k = 7; k >= 0; --k) {
        out[k] = static_cast<BYTE>(x);
        x >>= 8;
    }
}
