/*
 * Sets, clears, tests and mirrors the bits of a byte, numbered from the most significant: bit 0 is
 * 0x80.
 */
#include "codec/bitflag_converter.h"

namespace codec {

namespace {
bool IsBitNumber(int n) {
    return n >= 0 && n <= 7;
}
int Mask(int n) {
    return 0x80 >> n;
}
}  // namespace

int BitFlagConverter::SetBit(int b, int n) const {
    return IsBitNumber(n) ? (b | Mask(n)) : b;
}
int BitFlagConverter::ClearBit(int b, int n) const {
    return IsBitNumber(n) ? (b & ~Mask(n)) : b;
}
int BitFlagConverter::TestBit(int b, int n) const {
    if (!IsBitNumber(n)) return b;
    return (b & Mask(n)) != 0 ? 1 : 0;
}

// Bit k goes to 7 - k, so 0x01 becomes 0x80; higher bits are dropped.
int BitFlagConverter::ReverseBits(int b) const {
    int r = 0;
    for (int k = 0; k < 8; ++k) r = TestBit(b, k) == 1 ? SetBit(r, 7 - k) : ClearBit(r, 7 - k);
    return r;
}

}  // namespace codec
