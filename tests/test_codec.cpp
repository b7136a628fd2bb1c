// The value encodings: decoders, encoders, bit flags and time-of-day codes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "codec/bitflag_converter.h"
#include "codec/timecode_converter.h"
#include "codec/value_converter.h"
#include "shell/decode.h"

using codec::BitFlagConverter;
using codec::LowByte;
using codec::TimeCodeConverter;
using codec::ValueConverter;

namespace {
// Prints with one decimal as printf rounds, keeping the sign of a tiny negative: -0.01 gives
// "-0.0", which the tables below expect.
std::string F1(double v) {
    char t[64];
    std::snprintf(t, sizeof t, "%.1f", v);
    return t;
}
}  // namespace

// Leading white space is skipped, then the longest prefix that forms a decimal number counts, and
// no number at all gives 0. An exponent without digits is dropped, so "1e+" is 1. Hexadecimal,
// "inf" and "nan" are not read as strtod would read them: "0x10" stops after its first 0.
TEST(Atof, TakesTheLongestLeadingDecimalNumber) {
    const struct {
        const char* text;
        double value;
    } cases[] = {
        {"", 0},       {"abc", 0}, {"  12.5xyz", 12.5}, {"\t-3", -3},   {"+7", 7},   {".5", 0.5}, {"5.", 5},
        {"1e3", 1000}, {"1e", 1},  {"1e+", 1},          {"2E-2", 0.02}, {"0x10", 0}, {"inf", 0},  {"nan", 0},
        {"-", 0},      {".", 0},   {"12:30", 12},       {"- 5", 0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(codec::Atof(c.text), c.value) << '"' << c.text << '"';
}

TEST(ValueConverter, DecodersAtTheirThresholds) {
    ValueConverter v;
    // 0x12 × 256 + 0x34 = 18 × 256 + 52 = 4660.
    EXPECT_EQ(v.JoinBytes(0x12, 0x34), 4660);
    EXPECT_EQ(v.JoinBytes(0x112, 0x134), 4660);  // only the low 8 bits of each argument count
    EXPECT_DOUBLE_EQ(v.DecodeTenths(0xFF, 0xFF), 6553.5);
    EXPECT_EQ(v.DecodeSignedByte(0xFF), -1);
    EXPECT_EQ(v.DecodeSignedByte(0x80), -128);
    EXPECT_EQ(v.DecodeSignedByte(0x7F), 127);

    // The sign changes above 10000, not at the top bit. Raw 10000 is 100.0, while 10001 becomes
    // 10001 - 65536 = -55535, or -555.35. In the same way 0x3A98 is 15000, which reads as -505.36
    // and not as 150.
    const struct {
        int raw;
        double value;
        const char* shown;
    } hundredths[] = {{10000, 100.0, "100.0"}, {10001, -555.35, "-555.4"}, {65535, -0.01, "-0.0"},
                      {0xFDDA, -5.5, "-5.5"},  {35, 0.35, "0.4"},          {0x0898, 22.0, "22.0"},
                      {0xFF38, -2.0, "-2.0"},  {0x3A98, -505.36, "-505.4"}};
    for (const auto& c : hundredths) {
        const double d = v.DecodeHundredths(c.raw >> 8, c.raw & 0xFF);
        EXPECT_NEAR(d, c.value, 1e-9) << c.raw;
        EXPECT_EQ(F1(d), c.shown) << c.raw;
    }
    // Here the last positive raw value is 32766, one less than in two's complement: 32767 - 65536
    // = -32769, and × 0.01 × 0.5 that is -163.845.
    const struct {
        int raw;
        double value;
        const char* shown;
    } halves[] = {{32766, 163.83, "163.8"},
                  {32767, -163.845, "-163.8"},
                  {32768, -163.84, "-163.8"},
                  {65535, -0.005, "-0.0"},
                  {0x2710, 50.0, "50.0"}};
    for (const auto& c : halves) {
        const double d = v.DecodeHalfHundredths(c.raw >> 8, c.raw & 0xFF);
        EXPECT_NEAR(d, c.value, 1e-9) << c.raw;
        EXPECT_EQ(F1(d), c.shown) << c.raw;
    }
    // A byte of halves has no sign: 0x80 is 128 halves, 64.0, where DecodeSignedByte reads the
    // same byte as -128.
    EXPECT_DOUBLE_EQ(v.DecodeByteHalves(200), 100.0);
    EXPECT_DOUBLE_EQ(v.DecodeByteHalves(0x80), 64.0);
    EXPECT_DOUBLE_EQ(v.DecodeByteHalves(0xFF), 127.5);
}

// Every raw 16-bit value decodes by the rules: the sign threshold, then a multiplication by the double
// constants (never a division, which prints differently for values such as 35).
TEST(ValueConverter, EveryRawValueFollowsTheDecodingRules) {
    ValueConverter v;
    // ASSERT_EQ compares the doubles exactly, so the expected values must use the same constants
    // as the decoder. 35 * 0.01 lands just above 0.35 and prints as 0.4, while 35 / 100.0 lands
    // just below it and prints as 0.3.
    for (int raw = 0; raw <= 0xFFFF; ++raw) {
        const int h = raw >> 8, l = raw & 0xFF;
        ASSERT_EQ(v.JoinBytes(h, l), raw);
        ASSERT_EQ(v.DecodeTenths(h, l), raw * 0.1);
        const int s100 = raw > 10000 ? raw - 65536 : raw;
        ASSERT_EQ(v.DecodeHundredths(h, l), s100 * 0.01) << raw;
        ASSERT_EQ(v.DecodeHundredths(h, l) < 0, raw > 10000) << raw;
        const int s200 = raw > 32766 ? raw - 65536 : raw;
        ASSERT_EQ(v.DecodeHalfHundredths(h, l), s200 * 0.01 * 0.5) << raw;
        ASSERT_EQ(v.DecodeHalfHundredths(h, l) < 0, raw > 32766) << raw;
    }
    for (int b = 0; b < 256; ++b) {
        ASSERT_EQ(v.DecodeSignedByte(b), b < 128 ? b : b - 256);
        ASSERT_EQ(v.DecodeByteHalves(b), b * 0.5);
    }
}

TEST(ValueConverter, EncoderPairsTruncateAndWrap) {
    ValueConverter v;
    const struct {
        const char* name;
        double x;
        int high, low;
    } cases[] = {
        {"x100", -5.5, 0xFD, 0xDA},  {"x100", 21.3, 0x08, 0x52},   {"x100", 0.29, 0x00, 0x1D},
        {"x100", 150.0, 0x3A, 0x98}, {"x100", 655.36, 0x00, 0x00}, {"x100", 22.5, 0x08, 0xCA},
        {"x100", 0.0, 0x00, 0x00},   {"x200", 12.9, 0x09, 0x60},   {"x200", -5, 0xFC, 0x18},
        {"x200", -0.5, 0x00, 0x00},  {"x200", -2.5, 0xFE, 0x70},   {"x200", 10.7, 0x07, 0xD0},
        {"x10", 12.34, 0x00, 0x7B},  {"x10", 6553.5, 0xFF, 0xFF},  {"x10", 13.0, 0x00, 0x82},
        {"x1", 2005, 0x07, 0xD5},    {"x1", 70000, 0x11, 0x70},    {"x1", -1, 0xFF, 0xFF},
        {"x1", 2.7, 0x00, 0x02},     {"x1", -2.7, 0xFF, 0xFE},     {"x1", 1e300, 0x00, 0x00},
    };
    for (const auto& c : cases) {
        const std::string n = c.name;
        // The encoders' results may carry bits above the byte that is stored, so both are held at
        // full width here and cut with LowByte in the checks.
        std::uint32_t hi = 0, lo = 0;
        if (n == "x100") hi = v.EncodeHundredthsHigh(c.x), lo = v.EncodeHundredths(c.x);
        if (n == "x200") hi = v.EncodeHalfHundredthsHigh(c.x), lo = v.EncodeHalfHundredthsLow(c.x);
        if (n == "x10") hi = v.EncodeTenthsHigh(c.x), lo = v.EncodeTenths(c.x);
        if (n == "x1") hi = v.EncodeHighByte(c.x), lo = v.EncodeInteger(c.x);
        EXPECT_EQ(LowByte(hi), c.high) << n << " " << c.x;
        EXPECT_EQ(LowByte(lo), c.low) << n << " " << c.x;
    }
    // Read back: the deadband of 150 shows as -505.4.
    EXPECT_EQ(F1(v.DecodeHundredths(0x3A, 0x98)), "-505.4");
    // Doubled, cut toward zero and kept modulo 256: 50.75 gives 101, 128 gives 256 and so 0, 150
    // gives 300 - 256 = 44, and -5 gives -10, which is 0xF6.
    const struct {
        double x;
        int kept;
    } halves[] = {{37.5, 75},   {127.5, 255}, {128, 0},   {50.3, 100},
                  {50.75, 101}, {150, 44},    {-5, 0xF6}, {0, 0}};
    for (const auto& c : halves) EXPECT_EQ(LowByte(v.EncodeHalves(c.x)), c.kept) << c.x;
}

// A value typed with no more decimals than the encoder keeps is stored as typed, though its product in
// binary falls short of the whole number for one value in fourteen (0.29 × 100 is 28.999999999999996);
// further decimals are still cut toward zero.
TEST(ValueConverter, AValueTypedWithTheStepsDecimalsIsStoredAsTyped) {
    ValueConverter v;
    // Joins the two stored bytes into the raw 16-bit value, so a negative temperature compares as
    // raw & 0xFFFF: -0.01 must give 0xFFFF.
    const auto hundredths = [&](double x) {
        return static_cast<int>(v.EncodeHundredthsHigh(x) & 0xFF) << 8 |
               static_cast<int>(v.EncodeHundredths(x) & 0xFF);
    };
    const auto tenths = [&](double x) {
        return static_cast<int>(v.EncodeTenthsHigh(x) & 0xFF) << 8 |
               static_cast<int>(v.EncodeTenths(x) & 0xFF);
    };
    char text[32];
    // Goes through printed text and Atof, so the encoder receives the same double a typed value
    // would give. All 65536 raw values are tried, from -327.68 to 327.67.
    for (int raw = -32768; raw < 32768; ++raw) {
        std::snprintf(text, sizeof text, "%.2f", raw / 100.0);
        ASSERT_EQ(hundredths(codec::Atof(text)), raw & 0xFFFF) << text;
    }
    for (int raw = 0; raw < 65536; ++raw) {
        std::snprintf(text, sizeof text, "%.1f", raw / 10.0);
        ASSERT_EQ(tenths(codec::Atof(text)), raw) << text;
    }
    // These bound the correction for binary error from above. 0.2999999 × 100 is 29.99999 and must
    // stay 29, and -5.559 must become -555, so neither rounding to nearest nor a generous
    // allowance would pass.
    const struct {
        const char* text;
        int hundredths;
    } cut[] = {
        {"16.40", 1640}, {"16.409", 1640}, {"-5.559", -555 & 0xFFFF}, {"0.2999999", 29}, {"21.999", 2199}};
    for (const auto& c : cut) EXPECT_EQ(hundredths(codec::Atof(c.text)), c.hundredths) << c.text;
}

// The host's table of values per node stores a temperature as the Temperature tab does: for every text
// it takes, the same two bytes as the tab's converter, and each of them reads back as the value typed, cut
// to hundredths.
TEST(ValueConverter, TheHostsRoomSettingsEncodeAsTheTabDoes) {
    const codec::ValueConverter vc;
    const shell::RoomSetting& setting = *shell::RoomSettingOf(35);
    int taken = 0;
    // Steps of 0.007 give texts with three decimals, so the cut to hundredths is exercised along
    // with the limits at both ends.
    for (int thousandths = -556000; thousandths <= 101000; thousandths += 7) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", thousandths / 1000.0);
        sim::Bytes bytes;
        std::string why;
        if (!shell::EncodeRoomSetting(setting, text, bytes, why)) {
            const double x = codec::Atof(text);
            // A refusal is right only below the lowest value or a full hundredth above the
            // highest. A text less than a hundredth above the highest must still be taken.
            EXPECT_TRUE(x < setting.lowest || x >= setting.highest + 0.01) << text << ": " << why;
            continue;
        }
        ++taken;
        const double x = codec::Atof(text);
        ASSERT_EQ(bytes, (sim::Bytes{static_cast<std::uint8_t>(codec::LowByte(vc.EncodeHundredthsHigh(x))),
                                     static_cast<std::uint8_t>(codec::LowByte(vc.EncodeHundredths(x)))}))
            << text;
        // Cutting can lose almost one whole step, hence a tolerance of 0.01 and a little for
        // binary error.
        EXPECT_LE(std::abs(vc.DecodeHundredths(bytes[0], bytes[1]) - x), 0.01 + 1e-9) << text;
    }
    // The loop tries 93858 texts. Without this floor, an encoder that refused nearly everything
    // could pass.
    EXPECT_GT(taken, 90000);
}

// Bits are numbered from the most significant: 0 is 0x80, 7 is 0x01, and clearing bit 3 of 0xFF
// removes 0x10. With a number outside 0 to 7 each of the three calls returns the byte unchanged,
// so TestBit then gives 0x12 and not 0 or 1.
TEST(BitFlagConverter, SetsClearsAndTestsByBitNumber) {
    BitFlagConverter b;
    EXPECT_EQ(b.SetBit(0x00, 0), 0x80);
    EXPECT_EQ(b.SetBit(0x00, 7), 0x01);
    EXPECT_EQ(b.ClearBit(0xFF, 3), 0xEF);
    EXPECT_EQ(b.TestBit(0x40, 1), 1);
    EXPECT_EQ(b.TestBit(0x40, 0), 0);
    for (int n : {-1, 8, 100}) {
        EXPECT_EQ(b.TestBit(0x12, n), 0x12);
        EXPECT_EQ(b.SetBit(0x12, n), 0x12);
        EXPECT_EQ(b.ClearBit(0x12, n), 0x12);
    }
    EXPECT_EQ(b.ReverseBits(0x01), 0x80);
    EXPECT_EQ(b.ReverseBits(0x96), 0x69);
    EXPECT_EQ(b.ReverseBits(0x00), 0x00);
    for (int v = 0; v < 256; ++v) {
        ASSERT_EQ(b.ReverseBits(b.ReverseBits(v)), v);
        // After reversal, bit n counted from the top is bit n of v counted from the bottom, which
        // ties ReverseBits to TestBit's numbering.
        for (int n = 0; n < 8; ++n) ASSERT_EQ(b.TestBit(b.ReverseBits(v), n), (v >> n) & 1);
    }
    // The numeric conversions stay available where a ValueConverter is expected.
    const ValueConverter& asBase = b;
    EXPECT_EQ(asBase.JoinBytes(1, 2), 258);
}

// A code counts quarters of an hour: 33 = 8 × 4 + 1 is 8:15. Codes from 128 come out as if
// sign-extended to 16 bits and then divided unsigned: 128 becomes 65408, and 65408 / 4 = 16352
// hours.
TEST(TimeCodeConverter, CodesToText) {
    TimeCodeConverter t;
    const struct {
        int code;
        const char* text;
    } cases[] = {{0, "0:00"},   {1, "0:15"},    {33, "8:15"},      {35, "8:45"},     {95, "23:45"},
                 {96, "24:00"}, {127, "31:45"}, {128, "16352:00"}, {255, "16383:45"}};
    for (const auto& c : cases) EXPECT_EQ(t.CodeToText(static_cast<std::uint8_t>(c.code)), c.text) << c.code;
}

// Hours × 4 plus minutes / 15, cut down: 8:59 is 32 + 3 = 35. Text without a colon gives 0, and
// the result is kept to one byte: 100:00 is 400, less 256 is 144.
TEST(TimeCodeConverter, TextToCodes) {
    TimeCodeConverter t;
    const struct {
        const char* text;
        int code;
    } cases[] = {{"8:00", 32}, {"8:20", 33}, {"8:59", 35}, {"23:45", 95}, {"24:00", 96}, {"08:30", 34},
                 {"8", 0},     {"ab:cd", 0}, {"0:00", 0},  {"16:00", 64}, {"0:45", 3},   {"100:00", 144}};
    for (const auto& c : cases) EXPECT_EQ(t.TextToCode(c.text), c.code) << c.text;
}

// The check is on shape and range: one or two characters, a colon, two characters, at most 24:00.
// Letters pass, since "ab:cd" is accepted, and TextToCode turns it into code 0.
TEST(TimeCodeConverter, ValidatesTypedTimes) {
    TimeCodeConverter t;
    for (const char* ok : {"0:00", "8:20", "08:30", "23:59", "24:00", "ab:cd", "9:00"}) {
        EXPECT_EQ(t.IsValidTimeText(ok), 1) << ok;
    }
    for (const char* bad : {"8:5", "123456", "8 :00", "8: 00", "12345", "830:", "24:15", "25:00", "8:60",
                            "-1:00", "", " 8:00", "8.00"}) {
        EXPECT_EQ(t.IsValidTimeText(bad), 0) << bad;
    }
    EXPECT_EQ(t.IsValidTimeParts("24", "00"), 1);
    // The minutes need both digits here too, as "8:5" shows for whole texts.
    EXPECT_EQ(t.IsValidTimeParts("24", "0"), 0);
}
