// The BMP headers written and decoded byte by byte, little-endian whatever the host.
#include "gdi/bmp_header.h"

#include <cstring>

namespace vmk::gdi {

namespace {

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

} // namespace

uint32_t Bmp1RowBytes(int32_t width) {
    return width > 0 ? (static_cast<uint32_t>(width) + 31) / 32 * 4 : 0;
}

void WriteBmp1Header(int32_t width, int32_t height, uint8_t out[kBmp1HeaderBytes]) {
    std::memset(out, 0, kBmp1HeaderBytes);
    const uint32_t rows = height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
    Put16(out + 0, kBmpSignature);
    Put32(out + 2, Bmp1RowBytes(width) * rows + kBmp1HeaderBytes); // bfSize
    Put32(out + 10, kBmp1HeaderBytes);                             // bfOffBits
    uint8_t* info = out + kBmpFileHeaderBytes;
    Put32(info + 0, kBmpInfoHeaderBytes);
    Put32(info + 4, static_cast<uint32_t>(width));
    Put32(info + 8, static_cast<uint32_t>(height));
    Put16(info + 12, 1); // planes
    Put16(info + 14, 1); // bits per pixel
    uint8_t* palette = info + kBmpInfoHeaderBytes;
    Put32(palette + 0, 0x00FFFFFF); // 0 white
    Put32(palette + 4, 0x00000000); // 1 black
}

bool ReadBmpHeaders(std::span<const uint8_t> head, BITMAPFILEHEADER* file, BITMAPINFOHEADER* info) {
    if (head.size() < kBmpFileHeaderBytes + kBmpInfoHeaderBytes) return false;
    const uint8_t* p = head.data();
    if (Get16(p) != kBmpSignature) return false;
    file->bfType = Get16(p);
    file->bfSize = Get32(p + 2);
    file->bfReserved1 = Get16(p + 6);
    file->bfReserved2 = Get16(p + 8);
    file->bfOffBits = Get32(p + 10);
    const uint8_t* q = p + kBmpFileHeaderBytes;
    info->biSize = Get32(q);
    info->biWidth = static_cast<LONG>(Get32(q + 4));
    info->biHeight = static_cast<LONG>(Get32(q + 8));
    info->biPlanes = Get16(q + 12);
    info->biBitCount = Get16(q + 14);
    info->biCompression = Get32(q + 16);
    info->biSizeImage = Get32(q + 20);
    info->biXPelsPerMeter = static_cast<LONG>(Get32(q + 24));
    info->biYPelsPerMeter = static_cast<LONG>(Get32(q + 28));
    info->biClrUsed = Get32(q + 32);
    info->biClrImportant = Get32(q + 36);
    return true;
}

} // namespace vmk::gdi
