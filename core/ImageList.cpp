/*
 * Encodes and decodes a list of PNG icons behind a fixed 20-byte header. Both directions check
 * sides and icons by the same helpers, so what the encoder accepts the decoder can read back. The
 * decoder keeps a position that never passes the end of the data and checks each length against
 * the bytes left before using it. The file functions add the path to the error messages.
 */
#include "core/ImageList.h"

#include "core/FileIO.h"
#include "core/PhoneBookFile.h"

#include <cstring>

namespace vl {
namespace {

constexpr char kMagic[4] = {'V', 'L', 'I', 'L'};
constexpr size_t kHeaderSize = 20;
constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// The caller must have checked that 4 bytes follow pos. Bytes 10 01 00 00 (hex) give 16 + 256 =
// 272. Without the cast to unsigned char, a byte of 80 hex or more could spread its sign over the
// higher bits.
int32_t Int32At(std::string_view data, size_t pos) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(static_cast<unsigned char>(data[pos + i])) << (8 * i);
    return static_cast<int32_t>(u);
}

bool ValidSide(int32_t side) { return side >= 1 && side <= kMaxIconSide; }

} // namespace

// 33 bytes are the 8 of the signature plus a whole IHDR chunk: 4 length, 4 type, 13 data and 4
// checksum. The checksum itself is not verified.
bool IsPngData(std::string_view data) {
    // Signature, then the first chunk: length 13, type "IHDR".
    return data.size() >= 33 && std::memcmp(data.data(), kPngSignature, 8) == 0 &&
           data.substr(8, 8) == std::string_view("\0\0\0\x0dIHDR", 8);
}

bool HasImageListMagic(std::string_view data) {
    return data.size() >= 4 && std::memcmp(data.data(), kMagic, 4) == 0;
}

std::string EncodeImageList(const TImageList& list) {
    if (!ValidSide(list.Width) || !ValidSide(list.Height)) throw EInvalidImageList("Invalid image size");
    // Adds up the exact output size while checking the icons, so a bad one throws before anything
    // is built.
    size_t size = kHeaderSize;
    for (const auto& png : list.Images) {
        if (!IsPngData(png) || png.size() > INT32_MAX) throw EInvalidImageList("Invalid image");
        size += 4 + png.size();
    }
    std::string out;
    out.reserve(size);
    out.append(kMagic, 4);
    AppendInt32(out, kImageListVersion);
    AppendInt32(out, list.Width);
    AppendInt32(out, list.Height);
    AppendInt32(out, static_cast<int32_t>(list.Images.size()));
    for (const auto& png : list.Images) {
        AppendInt32(out, static_cast<int32_t>(png.size()));
        out += png;
    }
    return out;
}

TImageList DecodeImageList(std::string_view data) {
    if (data.size() < kHeaderSize || std::memcmp(data.data(), kMagic, 4) != 0 ||
        Int32At(data, 4) != kImageListVersion)
        throw EInvalidImageList();
    TImageList list;
    list.Width = Int32At(data, 8);
    list.Height = Int32At(data, 12);
    const int32_t count = Int32At(data, 16);
    // Every icon takes at least its byte count and a PNG signature.
    if (!ValidSide(list.Width) || !ValidSide(list.Height) || count < 0 ||
        static_cast<uint64_t>(count) * 12 > data.size() - kHeaderSize)
        throw EInvalidImageList();
    // The count was bounded by the data size above, so a damaged header cannot ask for a huge
    // reservation.
    list.Images.reserve(static_cast<size_t>(count));
    size_t pos = kHeaderSize;
    for (int32_t k = 0; k < count; ++k) {
        if (data.size() - pos < 4) throw EInvalidImageList();
        const int32_t length = Int32At(data, pos);
        pos += 4;
        if (length < 8 || static_cast<uint64_t>(length) > data.size() - pos) throw EInvalidImageList();
        const std::string_view png = data.substr(pos, static_cast<size_t>(length));
        if (!IsPngData(png)) throw EInvalidImageList();
        list.Images.emplace_back(png);
        pos += static_cast<size_t>(length);
    }
    // Bytes left after the last icon make the file invalid.
    if (pos != data.size()) throw EInvalidImageList();
    return list;
}

TImageList ReadImageListFile(const std::string& path) {
    std::string data;
    try {
        data = ReadWholeFile(path);
    } catch (const EInOutError&) {
        throw EFOpenError(path);
    }
    // Outside the try block, so a format error keeps its own type instead of becoming EFOpenError.
    return DecodeImageListFile(data, path);
}

TImageList DecodeImageListFile(std::string_view data, const std::string& path) {
    try {
        return DecodeImageList(data);
    } catch (const EInvalidImageList&) {
        throw EInvalidImageList("Invalid stream format: " + path);
    }
}

void WriteImageListFile(const std::string& path, const TImageList& list) {
    // The list is encoded before the write starts, so an invalid one leaves the existing file
    // alone.
    WriteFileAtomically(path, EncodeImageList(list));
}

} // namespace vl
