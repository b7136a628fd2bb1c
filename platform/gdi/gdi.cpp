/*
 * Implements a small GDI in memory: bitmaps of 32-bit pixels, device contexts that draw into a
 * selected bitmap, decoders for BMP and icon files, and a PNG encoder. A handle is the address of
 * an object, and two sets record which addresses are live, so handles are checked there before
 * use. Drawing goes from the source context's selected bitmap to the target's. Contexts and
 * bitmaps are freed separately, except for those a context made for itself. The sets have no lock.
 */
#include "gdi/gdi.h"

#include <png.h>

#include <algorithm>
#include <set>

namespace gdi {

// What a bitmap handle points at. It is made by CreateBitmapObject and freed by DeleteObject.
struct Object {
    Bitmap bitmap;
};

struct DeviceContext {
    bool screen = false;
    bool canvas = false;  // owns its selected bitmap
    // Borrowed, unless it is the initial bitmap or the context is a canvas. Deleting the bitmap
    // does not reset this pointer, so users look it up in Objects() first.
    HBITMAP selected = nullptr;
    HBITMAP initial = nullptr;  // the 1 × 1 bitmap a memory context starts with
};

namespace {
bool g_failCompatible = false;

// Membership is tested by address alone, so a handle already deleted can be refused without
// reading its memory.
std::set<Object*>& Objects() {
    static std::set<Object*> objects;
    return objects;
}
std::set<DeviceContext*>& Contexts() {
    static std::set<DeviceContext*> contexts;
    return contexts;
}
bool Valid(HDC dc) {
    return dc != nullptr && Contexts().count(dc) != 0;
}

// Reads little-endian and checks no bounds; callers make sure of the length first.
std::uint32_t U16(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | b[at + 1] << 8;
}
// The top byte is made unsigned before the shift, since a value of 128 or more would reach the
// sign bit of an int.
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A DIB: BITMAPINFOHEADER, palette and bits at `bits`. With mask, the AND mask follows the colour
// rows and the stored height is twice the image's (icon images).
std::optional<Bitmap> DecodeDib(std::span<const std::uint8_t> b, std::size_t header, std::size_t bits,
                                bool mask) {
    if (b.size() < header + 40 || U32(b, header) < 40) return std::nullopt;
    const auto width = static_cast<std::int32_t>(U32(b, header + 4));
    auto height = static_cast<std::int32_t>(U32(b, header + 8));
    const std::uint32_t bpp = U16(b, header + 14);
    if (U32(b, header + 16) != 0) return std::nullopt;  // compressed
    // An icon of 32 rows stores a height of 64, for colours and mask together.
    if (mask) height /= 2;
    // A positive height means that the last row is stored first. The sign has to be read before
    // abs removes it.
    const bool bottomUp = height > 0;
    height = std::abs(height);
    // The limit also keeps width * height within an int: 4096 * 4096 is 16777216.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return std::nullopt;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return std::nullopt;
    std::uint32_t colours = U32(b, header + 32);
    // Zero stands for a full palette, so 4 bits per pixel gives 16 entries.
    if (bpp <= 8 && colours == 0) colours = 1u << bpp;
    // The palette starts after the header's own stated size, so headers longer than 40 bytes work
    // too.
    const std::size_t palette = header + U32(b, header);
    if (bpp <= 8 && (colours > 256 || b.size() < palette + 4 * colours)) return std::nullopt;
    // Zero asks for the usual place right after the palette. DecodeIcon passes it because an icon
    // entry gives no separate offset for the bits.
    if (bits == 0) bits = palette + (bpp <= 8 ? 4 * colours : 0);
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which round up to 128 and give
    // 16 bytes.
    const std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
    const std::size_t maskStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
    // This one total covers the row reads in the loops below, which check no further. An icon of
    // 32 bits needs no mask, since its fourth byte holds the alpha.
    const std::size_t need = bits + stride * static_cast<std::size_t>(height) +
                             (mask && bpp != 32 ? maskStride * static_cast<std::size_t>(height) : 0);
    if (b.size() < need) return std::nullopt;
    Bitmap out{width, height, std::vector<Pixel>(static_cast<std::size_t>(width * height))};
    for (int y = 0; y < height; ++y) {
        const std::size_t row = bits + stride * static_cast<std::size_t>(bottomUp ? height - 1 - y : y);
        const std::size_t maskRow = bits + stride * static_cast<std::size_t>(height) +
                                    maskStride * static_cast<std::size_t>(bottomUp ? height - 1 - y : y);
        for (int x = 0; x < width; ++x) {
            Pixel p = 0;
            const auto ux = static_cast<std::size_t>(x);
            if (bpp <= 8) {
                const std::size_t bit = ux * bpp;
                // Pixels start at the high bits of a byte. With 4 bits per pixel, x = 3 begins at
                // bit 12, which is byte 1 with shift 0, the low half.
                const std::uint32_t index = (b[row + bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // The palette may be shorter than the index range. An index past its end rejects
                // the whole image.
                if (index >= colours) return std::nullopt;
                const std::size_t e = palette + 4 * index;
                p = 0xFF000000u | static_cast<Pixel>(b[e + 2]) << 16 | static_cast<Pixel>(b[e + 1]) << 8 |
                    b[e];
            } else if (bpp == 24) {
                const std::size_t e = row + 3 * ux;
                p = 0xFF000000u | static_cast<Pixel>(b[e + 2]) << 16 | static_cast<Pixel>(b[e + 1]) << 8 |
                    b[e];
            } else {
                const std::size_t e = row + 4 * ux;
                p = static_cast<Pixel>(b[e + 3]) << 24 | static_cast<Pixel>(b[e + 2]) << 16 |
                    static_cast<Pixel>(b[e + 1]) << 8 | b[e];
                // Outside icons the fourth byte is not taken as alpha, and the pixel is made
                // opaque.
                if (!mask) p |= 0xFF000000u;
            }
            // A set mask bit makes the pixel transparent by clearing its alpha; the colour stays.
            if (mask && bpp != 32 && ((b[maskRow + ux / 8] >> (7 - ux % 8)) & 1) != 0) p &= 0x00FFFFFFu;
            out.pixels[static_cast<std::size_t>(y * width + x)] = p;
        }
    }
    return out;
}
}  // namespace

// The bits offset counts from the start of the file, as do the offsets DecodeDib takes, so the
// whole file is passed with the header at 14.
std::optional<Bitmap> DecodeBmp(std::span<const std::uint8_t> file) {
    if (file.size() < 14 + 40 || file[0] != 'B' || file[1] != 'M') return std::nullopt;
    const std::size_t bits = U32(file, 10);
    if (bits >= file.size()) return std::nullopt;
    return DecodeDib(file, 14, bits, false);
}

std::optional<Bitmap> DecodeIcon(std::span<const std::uint8_t> file, int size) {
    if (file.size() < 6 || U16(file, 0) != 0 || U16(file, 2) != 1) return std::nullopt;
    const std::uint32_t count = U16(file, 4);
    if (count == 0 || file.size() < 6 + 16 * count) return std::nullopt;
    std::size_t best = 0;
    int bestDistance = 1 << 30;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t e = 6 + 16 * i;
        // A width of 256 does not fit the byte and is stored as 0.
        const int w = file[e] == 0 ? 256 : file[e];
        // The strict comparison keeps the earlier entry on a tie: for size 24, a 16 listed before
        // a 32 wins. Height and colour depth play no part.
        if (std::abs(w - size) < bestDistance) {
            bestDistance = std::abs(w - size);
            best = e;
        }
    }
    const std::size_t offset = U32(file, best + 12), length = U32(file, best + 8);
    // Subtracting from the file size, once the offset is known to be inside it, avoids a sum that
    // could overflow.
    if (offset >= file.size() || length > file.size() - offset) return std::nullopt;
    // The span ends with the chosen image but still begins at the file's start, so offsets stay
    // valid and the size checks stop at this image's end.
    return DecodeDib(file.subspan(0, offset + length), offset, 0, true);
}

std::vector<std::uint8_t> EncodePng(const Bitmap& bitmap) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // libpng reports errors by jumping back to this setjmp, which then returns non-zero; what was
    // written so far is dropped and the result is empty. The null test comes first because the
    // jump buffer lies inside png.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* v = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
            v->insert(v->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(bitmap.width), static_cast<png_uint_32>(bitmap.height),
                 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(bitmap.width) * 4);
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            const Pixel p = bitmap.At(x, y);
            const std::size_t i = static_cast<std::size_t>(x) * 4;
            // A pixel is 0xAARRGGBB, while PNG wants the bytes as red, green, blue, alpha.
            row[i] = static_cast<std::uint8_t>(p >> 16);
            row[i + 1] = static_cast<std::uint8_t>(p >> 8);
            row[i + 2] = static_cast<std::uint8_t>(p);
            row[i + 3] = static_cast<std::uint8_t>(p >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// Base64 turns 3 bytes into 4 characters and pads a short last group with '='. A single byte 0x4D
// gives "TQ==". If encoding fails, just the prefix is returned.
std::string PngDataUrl(const Bitmap& bitmap) {
    static const char* const k64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::vector<std::uint8_t> png = EncodePng(bitmap);
    std::string out = "data:image/png;base64,";
    for (std::size_t i = 0; i < png.size(); i += 3) {
        const std::uint32_t n = static_cast<std::uint32_t>(png[i]) << 16 |
                                (i + 1 < png.size() ? static_cast<std::uint32_t>(png[i + 1]) << 8 : 0) |
                                (i + 2 < png.size() ? png[i + 2] : 0);
        out += k64[n >> 18];
        out += k64[(n >> 12) & 63];
        out += i + 1 < png.size() ? k64[(n >> 6) & 63] : '=';
        out += i + 2 < png.size() ? k64[n & 63] : '=';
    }
    return out;
}

// The caller owns the handle and ends it with DeleteObject.
HBITMAP CreateBitmapObject(Bitmap bitmap) {
    auto* o = new Object{std::move(bitmap)};
    Objects().insert(o);
    return o;
}

const Bitmap* GetBitmap(HGDIOBJ object) {
    return object != nullptr && Objects().count(object) != 0 ? &object->bitmap : nullptr;
}

HDC GetDC(void* window) {
    if (window != nullptr) return nullptr;  // only the screen's context is offered
    auto* dc = new DeviceContext{true, false, nullptr, nullptr};
    dc->selected = CreateBitmapObject({1, 1, {0xFF000000u}});
    dc->initial = dc->selected;
    Contexts().insert(dc);
    return dc;
}

// Takes screen contexts alone, and DeleteDC refuses them, so a context must end through the call
// that matches its origin.
int ReleaseDC(void*, HDC dc) {
    if (!Valid(dc) || !dc->screen) return 0;
    DeleteObject(dc->initial);
    Contexts().erase(dc);
    delete dc;
    return 1;
}

// A null argument is accepted and a stale handle is not. The context given serves as a check;
// nothing is copied from it.
HDC CreateCompatibleDC(HDC dc) {
    if (g_failCompatible || (dc != nullptr && !Valid(dc))) return nullptr;
    auto* m = new DeviceContext{};
    m->initial = CreateBitmapObject({1, 1, {0xFF000000u}});
    m->selected = m->initial;
    Contexts().insert(m);
    return m;
}

// Hands back the previous bitmap so that the caller can select it again later. Ownership does not
// move.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!Valid(dc) || dc->screen || GetBitmap(object) == nullptr) return nullptr;
    HGDIOBJ previous = dc->selected;
    dc->selected = object;
    return previous;
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                DWORD rop) {
    if (!Valid(dst) || !Valid(src) || rop != SRCCOPY || width == 0 || height == 0 || sw == 0 || sh == 0)
        return 0;
    Object* to = dst->selected;
    const Bitmap& from = src->selected->bitmap;
    // The target bitmap may have been deleted while still selected, so its address is looked up
    // before pixels are written.
    if (Objects().count(to) == 0) return 0;
    // Each target pixel takes the source pixel under its centre; negative sizes mirror.
    for (int j = 0; j < std::abs(height); ++j) {
        // A negative height runs upwards from the row above y: y = 2 with height -2 fills rows 1
        // and 0.
        const int ty = height > 0 ? y + j : y - 1 - j;
        // Scaling 4 rows to 2 takes sy + 1 and sy + 3. Division rounds towards zero, so a negative
        // sh needs one less: sy = 2 and sh = -2 on two rows take 1, then 0. The long long product
        // avoids overflow.
        const int fy = sy +
                       static_cast<int>((static_cast<long long>(2 * j + 1) * sh) / (2LL * std::abs(height))) -
                       (sh < 0 ? 1 : 0);
        for (int i = 0; i < std::abs(width); ++i) {
            const int tx = width > 0 ? x + i : x - 1 - i;
            const int fx =
                sx + static_cast<int>((static_cast<long long>(2 * i + 1) * sw) / (2LL * std::abs(width))) -
                (sw < 0 ? 1 : 0);
            // Pixels outside either bitmap are skipped one by one, so a partly visible copy still
            // draws the rest and returns 1.
            if (tx < 0 || ty < 0 || tx >= to->bitmap.width || ty >= to->bitmap.height) continue;
            if (fx < 0 || fy < 0 || fx >= from.width || fy >= from.height) continue;
            to->bitmap.pixels[static_cast<std::size_t>(ty * to->bitmap.width + tx)] = from.At(fx, fy);
        }
    }
    return 1;
}

BOOL DeleteDC(HDC dc) {
    if (!Valid(dc) || dc->screen) return 0;
    // A canvas frees whatever is selected at this moment, so its own bitmap must be selected again
    // first. For other contexts, a bitmap the caller selected stays alive.
    if (dc->canvas) DeleteObject(dc->selected);
    DeleteObject(dc->initial);
    Contexts().erase(dc);
    delete dc;
    return 1;
}

BOOL DeleteObject(HGDIOBJ object) {
    // Erasing from the set comes first, so a second delete of the same handle returns 0 without
    // touching freed memory.
    if (object == nullptr || Objects().erase(object) == 0) return 0;
    delete object;
    return 1;
}

const Bitmap* CurrentBitmap(HDC dc) {
    // Gives null if the selected bitmap has been deleted meanwhile. The pointer is borrowed and
    // ends with the bitmap.
    return Valid(dc) ? GetBitmap(dc->selected) : nullptr;
}

HDC CreateCanvas(int width, int height, Pixel fill) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return nullptr;
    // Marks the context so that DeleteDC frees the large bitmap too; the 1 × 1 initial one remains
    // and is freed there as well.
    dc->canvas = true;
    dc->selected = CreateBitmapObject(
        {width, height, std::vector<Pixel>(static_cast<std::size_t>(width * height), fill)});
    return dc;
}

// Stays in force until called with false, and makes CreateCanvas fail too, since that goes through
// CreateCompatibleDC.
void FailCompatibleDCForTest(bool fail) {
    g_failCompatible = fail;
}

}  // namespace gdi
