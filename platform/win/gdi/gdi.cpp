// GDI on Windows: the platform's handles are gdi32's. A BMP file is read by the system, and a bitmap of
// pixels becomes a 32-bit DIB section.
#include "winapi.h"
// The platform header after the system's.
#include <cstring>

#include "gdi/gdi.h"

namespace gdi {

namespace {
::HDC Sys(HDC dc) {
    // These casts change the type of a handle and not its value, so no object is made and
    // ownership stays as it was.
    return reinterpret_cast<::HDC>(dc);
}
HDC Ours(::HDC dc) {
    return reinterpret_cast<HDC>(dc);
}
::HGDIOBJ Sys(HGDIOBJ object) {
    return reinterpret_cast<::HGDIOBJ>(object);
}
HGDIOBJ Ours(::HGDIOBJ object) {
    return reinterpret_cast<HGDIOBJ>(object);
}

// Reads two bytes, low byte first, at any alignment. The caller must have checked that at + 1 is
// inside the span. The bytes 36 04 (hex) give 0x0436, which is 1078.
std::uint32_t U16(std::span<const std::uint8_t> b, std::size_t at) {
    return b[at] | (std::uint32_t{b[at + 1]} << 8);
}
std::uint32_t U32(std::span<const std::uint8_t> b, std::size_t at) {
    return U16(b, at) | (U16(b, at + 2) << 16);
}

// A 32-bit top-down DIB header of width × height.
BITMAPINFO TopDown32(int width, int height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height means that the first row in memory is the top one. With a positive height
    // the picture would come out upside down.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}
}  // namespace

std::optional<Bitmap> DecodeBmp(std::span<const std::uint8_t> file) {
    // The same files as the other backend reads: uncompressed, 1, 4, 8 or 24 bits per pixel; checked
    // here so that the system never reads past the file.
    constexpr std::size_t kFileHeader = 14;
    // The two headers take 14 + 40 = 54 bytes, so every fixed field read below lies inside the
    // file once this test has passed.
    if (file.size() < kFileHeader + sizeof(BITMAPINFOHEADER) || file[0] != 'B' || file[1] != 'M')
        return std::nullopt;
    const std::size_t bitsAt = U32(file, 10);
    const std::size_t headerSize = U32(file, kFileHeader);
    // A longer header than the basic one is accepted. Its real size matters because the colour
    // table starts right after it.
    if (headerSize < sizeof(BITMAPINFOHEADER) || kFileHeader + headerSize > file.size()) return std::nullopt;
    BITMAPINFOHEADER h;
    // The header starts at offset 14, which need not be aligned for the struct, so its fields are
    // read from a copy.
    std::memcpy(&h, file.data() + kFileHeader, sizeof h);
    const int bpp = h.biBitCount;
    if (h.biCompression != BI_RGB || h.biPlanes != 1 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24))
        return std::nullopt;
    // A negative height marks a top-down file and is accepted. These limits also keep the negation
    // and the size products below from overflowing.
    if (h.biWidth <= 0 || h.biWidth > 4096 || h.biHeight == 0 || h.biHeight > 4096 || h.biHeight < -4096)
        return std::nullopt;
    const int width = h.biWidth;
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // A colour count of 0 stands for the full table, so 8 bits per pixel means 256 entries of 4
    // bytes, or 1024 bytes. At 24 bits no table is counted.
    const std::size_t colours = bpp <= 8 ? (h.biClrUsed != 0 ? h.biClrUsed : (1u << bpp)) : 0;
    if (colours > 256 || kFileHeader + headerSize + colours * 4 > file.size()) return std::nullopt;
    // Rows are padded to a multiple of 4 bytes. A row of 5 pixels at 24 bits is 120 bits: (120 +
    // 31) / 32 = 4, times 4 gives 16 bytes, 15 of them pixels.
    const std::size_t stride =
        ((static_cast<std::size_t>(width) * static_cast<std::size_t>(bpp) + 31) / 32) * 4;
    // The offset is compared first, because the unsigned subtraction would wrap round if it lay
    // beyond the end.
    if (bitsAt > file.size() || file.size() - bitsAt < stride * static_cast<std::size_t>(height))
        return std::nullopt;

    const auto* info = reinterpret_cast<const BITMAPINFO*>(file.data() + kFileHeader);
    Bitmap out;
    out.width = width;
    out.height = height;
    out.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    ::HDC screen = ::GetDC(nullptr);
    ::HBITMAP dib =
        ::CreateDIBitmap(screen, &info->bmiHeader, CBM_INIT, file.data() + bitsAt, info, DIB_RGB_COLORS);
    // The system converts whatever depth the file had into 32-bit top-down rows, which fit the
    // pixel vector exactly as they have no padding.
    BITMAPINFO want = TopDown32(width, height);
    const int rows = dib != nullptr ? ::GetDIBits(screen, dib, 0, static_cast<UINT>(height),
                                                  out.pixels.data(), &want, DIB_RGB_COLORS)
                                    : 0;
    if (dib != nullptr) ::DeleteObject(dib);
    ::ReleaseDC(nullptr, screen);
    // Checked after the bitmap and the screen DC are given back, so a failure leaks neither. A
    // short count is a failure as well.
    if (rows != height) return std::nullopt;
    // A BMP of these depths has no alpha, so each pixel is made opaque: 0x00112233 becomes
    // 0xFF112233.
    for (Pixel& p : out.pixels) p |= 0xFF000000u;
    return out;
}

HBITMAP CreateBitmapObject(Bitmap bitmap) {
    if (bitmap.width <= 0 || bitmap.height <= 0) return nullptr;
    BITMAPINFO info = TopDown32(bitmap.width, bitmap.height);
    void* bits = nullptr;
    ::HBITMAP dib = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib == nullptr) return nullptr;
    // The section holds width × height × 4 bytes, 24 for a 3 × 2 bitmap, so the pixel vector must
    // not hold more than width × height entries. The caller owns the returned handle and frees it
    // with DeleteObject.
    std::memcpy(bits, bitmap.pixels.data(), bitmap.pixels.size() * sizeof(Pixel));
    return Ours(dib);
}

HDC GetDC(void* window) {
    return Ours(::GetDC(static_cast<::HWND>(window)));
}

int ReleaseDC(void* window, HDC dc) {
    return ::ReleaseDC(static_cast<::HWND>(window), Sys(dc));
}

HDC CreateCompatibleDC(HDC dc) {
    return Ours(::CreateCompatibleDC(Sys(dc)));
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    // Returns the object that was selected before. The caller selects it back before deleting its
    // own object or the DC.
    return Ours(::SelectObject(Sys(dc), Sys(object)));
}

BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                DWORD rop) {
    return ::StretchBlt(Sys(dst), x, y, width, height, Sys(src), sx, sy, sw, sh, rop);
}

BOOL DeleteDC(HDC dc) {
    return ::DeleteDC(Sys(dc));
}

BOOL DeleteObject(HGDIOBJ object) {
    return ::DeleteObject(Sys(object));
}

}  // namespace gdi
