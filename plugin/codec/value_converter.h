#pragma once
// Numeric conversions between raw NV bytes (most significant first) and the values the tabs show.
// Decoders scale by multiplying with the double constants 0.1, 0.01 and 0.5; encoders truncate toward
// zero and the caller keeps the low 8 bits of what they return, so values out of range wrap.
#include <cstdint>
#include <string_view>

namespace codec {

// Reads text as C's atof does: leading white space skipped, the longest leading decimal number taken
// (sign, digits, fraction, exponent), 0 when the text does not begin with one.
double Atof(std::string_view text);

// x truncated toward zero to a 64-bit integer; NaN and values beyond the 64-bit range give the
// processor's "integer indefinite" 0x8000000000000000, whose low bits are all zero.
std::int64_t Truncate(double x);

class ValueConverter {
  public:
    ValueConverter() = default;
    virtual ~ValueConverter() = default;

    // h × 256 + l, 0..65535.
    int JoinBytes(int h, int l) const;
    // JoinBytes × 0.1.
    double DecodeTenths(int h, int l) const;
    // The byte as two's complement, -128..127.
    int DecodeSignedByte(int b) const;
    // Raw values above 10000 are negative (r - 65536); × 0.01.
    double DecodeHundredths(int h, int l) const;
    // The byte unsigned × 0.5.
    double DecodeByteHalves(int b) const;
    // Raw values above 32766 are negative (r - 65536); × 0.01 × 0.5.
    double DecodeHalfHundredths(int h, int l) const;

    // Encoders return the low 32 bits of their integer; the caller keeps the low 8 bits. The x10 and x100
    // encoders take whole steps as rx4_2c::WholeSteps does, so that 0.29 stores 29.
    std::uint32_t EncodeHalves(double x) const;              // t(x × 2)
    std::uint32_t EncodeHighByte(double x) const;            // t(x) >> 8
    std::uint32_t EncodeInteger(double x) const;             // t(x)
    std::uint32_t EncodeTenthsHigh(double x) const;          // t(x × 10) >> 8
    std::uint32_t EncodeTenths(double x) const;              // t(x × 10)
    std::uint32_t EncodeHundredthsHigh(double x) const;      // t(x × 100) >> 8
    std::uint32_t EncodeHundredths(double x) const;          // t(x × 100)
    std::uint32_t EncodeHalfHundredthsHigh(double x) const;  // (t(x) × 200) >> 8
    std::uint32_t EncodeHalfHundredthsLow(double x) const;   // t(x) × 200
};

// The byte a caller stores from an encoder's result.
inline std::uint8_t LowByte(std::uint32_t v) {
    return static_cast<std::uint8_t>(v & 0xFF);
}

}  // namespace codec
