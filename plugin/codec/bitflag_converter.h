#pragma once
// Single bits of a byte by bit number, counted from the most significant bit (0 = 0x80 ... 7 = 0x01),
// and the byte with its bit order reversed.
#include "codec/value_converter.h"

namespace codec {

class BitFlagConverter : public ValueConverter {
  public:
    // b with bit n set; b unchanged when n is not 0..7.
    int SetBit(int b, int n) const;
    // b with bit n cleared; b unchanged when n is not 0..7.
    int ClearBit(int b, int n) const;
    // 1 when bit n is set, 0 when clear; b itself when n is not 0..7.
    int TestBit(int b, int n) const;
    // Bit number k of the result is bit number 7 - k of b; its own inverse.
    int ReverseBits(int b) const;
};

}  // namespace codec
