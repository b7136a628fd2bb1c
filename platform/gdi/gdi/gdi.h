#pragma once
// A small GDI: bitmaps are pixel buffers, a device context is a bitmap selected into it (the screen's is
// a bitmap of its own), and StretchBlt copies between them. Handles are pointers to objects that these
// functions own until they are deleted.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gdi {

using BOOL = int;
using DWORD = std::uint32_t;
// 0xAARRGGBB; alpha 0xFF is opaque.
using Pixel = std::uint32_t;

struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<Pixel> pixels;  // row by row from the top
    Pixel At(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

struct Object;
using HGDIOBJ = Object*;
using HBITMAP = Object*;
struct DeviceContext;
using HDC = DeviceContext*;

constexpr DWORD SRCCOPY = 0x00CC0020;

// A BMP file (uncompressed, 1, 4, 8 or 24 bits per pixel); nullopt when it is not one.
std::optional<Bitmap> DecodeBmp(std::span<const std::uint8_t> file);
// The image of an ICO file whose size is closest to size (4 or 8 bits per pixel with its mask, or 32
// bits with alpha); nullopt when it is not one.
std::optional<Bitmap> DecodeIcon(std::span<const std::uint8_t> file, int size);
// The bitmap as a PNG file with an alpha channel.
std::vector<std::uint8_t> EncodePng(const Bitmap& bitmap);
// The PNG as a data: URL, for a browser.
std::string PngDataUrl(const Bitmap& bitmap);

HBITMAP CreateBitmapObject(Bitmap bitmap);
const Bitmap* GetBitmap(HGDIOBJ object);  // null when the object is not a bitmap

// The screen's device context for a null window; ReleaseDC gives it back.
HDC GetDC(void* window);
int ReleaseDC(void* window, HDC dc);
// A memory device context like dc, with a 1 × 1 bitmap selected; null when it cannot be created.
HDC CreateCompatibleDC(HDC dc);
// Selects a bitmap into a memory context and returns the one it replaces; null on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Copies src's rectangle onto dst's, stretching or shrinking to fit (nearest pixel). Only SRCCOPY.
BOOL StretchBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, int sw, int sh,
                DWORD rop);
BOOL DeleteDC(HDC dc);
BOOL DeleteObject(HGDIOBJ object);
// The bitmap selected into dc.
const Bitmap* CurrentBitmap(HDC dc);

// For a host: a memory context with a width × height bitmap of one colour selected; delete it with
// DeleteDC, which also deletes its bitmap.
HDC CreateCanvas(int width, int height, Pixel fill);

// For tests: makes CreateCompatibleDC fail while set.
void FailCompatibleDCForTest(bool fail);

}  // namespace gdi
