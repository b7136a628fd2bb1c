// Bitmap 1 (the toolbox and drawing picture, 31 × 31) and icon 1 (32 × 32 and 16 × 16): a room
// controller's wall plate with its display, two lamps and three keys, in the 16 standard colours.
#include <string>
#include <vector>

#include "resources/resources.h"

namespace rx4 {

namespace {

// The 16-colour palette as B, G, R, 0.
constexpr std::uint8_t kPalette[16][4] = {
    {0, 0, 0, 0},       {0, 0, 128, 0},   {0, 128, 0, 0},   {0, 128, 128, 0},
    {128, 0, 0, 0},     {128, 0, 128, 0}, {128, 128, 0, 0}, {192, 192, 192, 0},
    {128, 128, 128, 0}, {0, 0, 255, 0},   {0, 255, 0, 0},   {0, 255, 255, 0},
    {255, 0, 0, 0},     {255, 0, 255, 0}, {255, 255, 0, 0}, {255, 255, 255, 0},
};

// Art characters to palette indexes; '.' is the background (transparent in the icons).
int Index(char c) {
    switch (c) {
        case 'k':
            return 0;  // black: shadow, display frame
        case 'g':
            return 2;  // green lamp
        case 't':
            return 6;  // teal display
        case '.':
            return 7;  // silver background
        case '0':
            return 0;
        case '8':
            return 8;  // grey rim
        case 'r':
            return 9;  // red lamp
        case 'l':
            return 10;  // lime digits
        case 'n':
            return 4;  // navy keys
        default:
            return 15;  // 'W' white plate
    }
}

constexpr const char* kArt31[31] = {
    "...............................", "...............................", "...888888888888888888888888....",
    "...8WWWWWWWWWWWWWWWWWWWWWW8....", "...8WWWWWWWWWWWWWWWWWWWWWW8kk..", "...8WWWWWWWWWWWWWWWWWWWWWW8kk..",
    "...8WWW0000000000000000WWW8kk..", "...8WWW0tttttttttttttt0WWW8kk..", "...8WWW0ttlllttltttllt0WWW8kk..",
    "...8WWW0ttttltlltttllt0WWW8kk..", "...8WWW0ttlllttltttttt0WWW8kk..", "...8WWW0ttlttttltttttt0WWW8kk..",
    "...8WWW0ttllltllltlttt0WWW8kk..", "...8WWW0tttttttttttttt0WWW8kk..", "...8WWW0000000000000000WWW8kk..",
    "...8WWWWWWWWWWWWWWWWWWWWWW8kk..", "...8WWWWWWWWWWWWWWWWWWWWWW8kk..", "...8WWWWrrWWggWWWWWWWWWWWW8kk..",
    "...8WWWWrrWWggWWWWWWWWWWWW8kk..", "...8WWWWWWWWWWWWWWWWWWWWWW8kk..", "...8WWWWWWWWWWWWWWWWWWWWWW8kk..",
    "...8WWWWnnnWWWnnnWWWnnnWWW8kk..", "...8WWWWnnnWWWnnnWWWnnnWWW8kk..", "...8WWWWnnnWWWnnnWWWnnnWWW8kk..",
    "...8WWWWWWWWWWWWWWWWWWWWWW8kk..", "...8WWWWWWWWWWWWWWWWWWWWWW8kk..", "...8WWWWWWWWWWWWWWWWWWWWWW8kk..",
    "...888888888888888888888888kk..", ".....kkkkkkkkkkkkkkkkkkkkkkkk..", ".....kkkkkkkkkkkkkkkkkkkkkkkk..",
    "...............................",
};

constexpr const char* kArt16[16] = {
    ".8888888888888..", ".8WWWWWWWWWWW8..", ".8W000000000W8k.", ".8W0ttttttt0W8k.",
    ".8W0tlltllt0W8k.", ".8W0tltttlt0W8k.", ".8W0ttttttt0W8k.", ".8W000000000W8k.",
    ".8WWWWWWWWWWW8k.", ".8WWrWgWWWWWW8k.", ".8WWWWWWWWWWW8k.", ".8WWnnWnnWnnW8k.",
    ".8WWnnWnnWnnW8k.", ".8WWWWWWWWWWW8k.", ".8888888888888k.", "...kkkkkkkkkkkk.",
};

void Put16(std::vector<std::uint8_t>& b, unsigned v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, unsigned v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A BITMAPINFOHEADER, the palette and the 4-bit rows bottom-up; with mask, the AND mask follows
// ('.' transparent) and the header gives twice the height, as icon images have it.
std::vector<std::uint8_t> Dib(const char* const* art, int size, int width, bool mask) {
    std::vector<std::uint8_t> b;
    Put32(b, 40);
    Put32(b, static_cast<unsigned>(width));
    Put32(b, static_cast<unsigned>(mask ? 2 * size : size));
    Put16(b, 1);
    Put16(b, 4);
    for (int i = 0; i < 6; ++i) Put32(b, i == 3 ? 16 : 0);  // compression, size, resolution, 16 colours used
    for (const auto& c : kPalette) b.insert(b.end(), c, c + 4);
    const auto row = [&](int y, int x) { return art[y][x]; };
    const int stride = ((width * 4 + 31) / 32) * 4;
    for (int y = size - 1; y >= 0; --y) {
        std::vector<std::uint8_t> line(static_cast<std::size_t>(stride), 0);
        for (int x = 0; x < width; ++x) {
            const int index = mask && row(y, x) == '.' ? 0 : Index(row(y, x));
            line[static_cast<std::size_t>(x / 2)] |=
                static_cast<std::uint8_t>(x % 2 == 0 ? index << 4 : index);
        }
        b.insert(b.end(), line.begin(), line.end());
    }
    if (mask) {
        const int maskStride = ((width + 31) / 32) * 4;
        for (int y = size - 1; y >= 0; --y) {
            std::vector<std::uint8_t> line(static_cast<std::size_t>(maskStride), 0);
            for (int x = 0; x < width; ++x) {
                if (row(y, x) == '.')
                    line[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            }
            b.insert(b.end(), line.begin(), line.end());
        }
    }
    return b;
}

}  // namespace

std::vector<std::uint8_t> ControlBitmap() {
    const std::vector<std::uint8_t> dib = Dib(kArt31, 31, 31, false);
    std::vector<std::uint8_t> file = {'B', 'M'};
    Put32(file, static_cast<unsigned>(14 + dib.size()));
    Put32(file, 0);
    Put32(file, 14 + 40 + 64);
    file.insert(file.end(), dib.begin(), dib.end());
    return file;
}

std::vector<std::uint8_t> ControlIcon() {
    // The 32 × 32 image is the bitmap's picture on a transparent ground, one column and row wider.
    std::vector<std::string> rows32(32);
    const char* art32[32];
    for (int y = 0; y < 32; ++y) {
        rows32[static_cast<std::size_t>(y)] = (y < 31 ? std::string(kArt31[y]) : std::string(31, '.')) + ".";
        art32[y] = rows32[static_cast<std::size_t>(y)].c_str();
    }
    const std::vector<std::uint8_t> big = Dib(art32, 32, 32, true);
    const std::vector<std::uint8_t> small = Dib(kArt16, 16, 16, true);
    std::vector<std::uint8_t> file;
    Put16(file, 0);
    Put16(file, 1);  // icon
    Put16(file, 2);  // two images
    unsigned offset = 6 + 2 * 16;
    for (const auto* image : {&big, &small}) {
        const int size = image == &big ? 32 : 16;
        file.push_back(static_cast<std::uint8_t>(size));
        file.push_back(static_cast<std::uint8_t>(size));
        file.push_back(16);  // colours
        file.push_back(0);
        Put16(file, 1);  // planes
        Put16(file, 4);  // bits per pixel
        Put32(file, static_cast<unsigned>(image->size()));
        Put32(file, offset);
        offset += static_cast<unsigned>(image->size());
    }
    file.insert(file.end(), big.begin(), big.end());
    file.insert(file.end(), small.begin(), small.end());
    return file;
}

}  // namespace rx4
