/*
 * Converts between raw bytes and numbers, with Atof as the way in from text. Decoders work on one
 * byte or on a high and low byte joined by JoinBytes, move the upper part of the range below zero
 * where the format is signed, and scale by a constant. Encoders cut to a 64-bit integer with
 * Truncate and return its low 32 bits through Low32, shifted right by 8 where the high byte is
 * wanted.
 */
#include "codec/value_converter.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>

#include "rx4_2c/nv.h"

namespace codec {

double Atof(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    }
    // At least one digit is needed, on either side of the point: ".5" and "5." pass, while "-."
    // gives 0.
    if (digits == 0) return 0.0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        // An exponent counts only when a digit follows its optional sign. Otherwise i stays in
        // front of the "e", so "12e+" is read as 12.
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            i = j;
        }
    }
    // The matched text is a plain decimal number, which strtod converts exactly as atof would.
    const std::string number(text.substr(start, i - start));
    return std::strtod(number.c_str(), nullptr);
}

std::int64_t Truncate(double x) {
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // The range is tested before the cast because converting a double that does not fit is
    // undefined in C++. 2^63 itself is already too large, while -2^63 still fits.
    if (std::isnan(x) || x >= kLimit || x < -kLimit) return INT64_MIN;
    return static_cast<std::int64_t>(x);
}

namespace {
std::uint32_t Low32(std::int64_t v) {
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
}

}  // namespace

int ValueConverter::JoinBytes(int h, int l) const {
    return (h & 0xFF) * 256 + (l & 0xFF);
}

double ValueConverter::DecodeTenths(int h, int l) const {
    return JoinBytes(h, l) * 0.1;
}

int ValueConverter::DecodeSignedByte(int b) const {
    return static_cast<std::int8_t>(static_cast<std::uint8_t>(b));
}

double ValueConverter::DecodeHundredths(int h, int l) const {
    int r = JoinBytes(h, l);
    // Bytes 0xFF, 0x9C join to 65436, which becomes -100 and so -1.0.
    if (r > 10000) r -= 65536;
    return r * 0.01;
}

double ValueConverter::DecodeByteHalves(int b) const {
    return (b & 0xFF) * 0.5;
}

double ValueConverter::DecodeHalfHundredths(int h, int l) const {
    int r = JoinBytes(h, l);
    if (r > 32766) r -= 65536;
    return r * 0.01 * 0.5;
}

std::uint32_t ValueConverter::EncodeHalves(double x) const {
    return Low32(Truncate(x * 2));
}
std::uint32_t ValueConverter::EncodeHighByte(double x) const {
    // The shift works on an unsigned value, so zeros come in from the left; for -1 the low 8 bits
    // of the result are still 0xFF.
    return Low32(Truncate(x)) >> 8;
}
std::uint32_t ValueConverter::EncodeInteger(double x) const {
    return Low32(Truncate(x));
}
std::uint32_t ValueConverter::EncodeTenthsHigh(double x) const {
    return Low32(Truncate(rx4_2c::WholeSteps(x, 10))) >> 8;
}
std::uint32_t ValueConverter::EncodeTenths(double x) const {
    return Low32(Truncate(rx4_2c::WholeSteps(x, 10)));
}
std::uint32_t ValueConverter::EncodeHundredthsHigh(double x) const {
    return Low32(Truncate(rx4_2c::WholeSteps(x, 100))) >> 8;
}
std::uint32_t ValueConverter::EncodeHundredths(double x) const {
    return Low32(Truncate(rx4_2c::WholeSteps(x, 100)));
}
// Whole percent: the value is cut to an integer before it is scaled.
std::uint32_t ValueConverter::EncodeHalfHundredthsHigh(double x) const {
    // 2.9 is cut to 2 and gives 400 = 0x190: this returns 1 and the low byte is 0x90, which
    // DecodeHalfHundredths reads back as 2.0. The unsigned factor makes an oversized product wrap
    // instead of overflowing.
    return (Low32(Truncate(x)) * 200u) >> 8;
}
std::uint32_t ValueConverter::EncodeHalfHundredthsLow(double x) const {
    return Low32(Truncate(x)) * 200u;
}

}  // namespace codec
