#pragma once
// The category icon file (".til") and the default icons file
// "files/VellichorumImageList.def": one image list, written whole.
//
// Layout, all integers signed 32-bit little-endian:
//   offset 0   4 bytes  magic "VLIL"
//   offset 4   int32    version, 1
//   offset 8   int32    icon width in pixels (1 to 256; 16 for category icons)
//   offset 12  int32    icon height in pixels (1 to 256)
//   offset 16  int32    icon count n (0 or more)
//   then n times: int32 byte count b (at least the 8 bytes of the PNG signature),
//                 then b bytes: one whole PNG file
// Nothing follows the last icon. Icons keep their order: icon k is image index k.
// A reader refuses a file that breaks any of these rules rather than guess.
#include "core/Errors.h"
#include "core/PhoneBook.h"

#include <string>
#include <string_view>

namespace vl {

constexpr int32_t kImageListVersion = 1;
constexpr int32_t kMaxIconSide = 256;

// A damaged or foreign image list file: "Invalid stream format".
class EInvalidImageList : public Exception {
public:
    explicit EInvalidImageList(const std::string& message = "Invalid stream format") : Exception(message) {}
};

// Whether data starts with the PNG signature and its IHDR chunk.
bool IsPngData(std::string_view data);
// Whether data starts as one of our image list files do (whatever follows). A ".til"
// written by the program's Windows version holds that toolkit's stream instead.
bool HasImageListMagic(std::string_view data);

std::string EncodeImageList(const TImageList& list);   // EInvalidImageList for a non-PNG icon
TImageList DecodeImageList(std::string_view data);     // EInvalidImageList

// Reads an image list file: EFOpenError "Cannot open file <path>" when it cannot be
// opened, EInvalidImageList "Invalid stream format: <path>" when it is damaged.
TImageList ReadImageListFile(const std::string& path);
// The same over bytes already read from path (path names the file in the message).
TImageList DecodeImageListFile(std::string_view data, const std::string& path);
// Writes it atomically: EInOutError, EInvalidImageList.
void WriteImageListFile(const std::string& path, const TImageList& list);

// The default icons file name below a program folder.
constexpr const char* kDefaultImageListRelative = "files/VellichorumImageList.def";

} // namespace vl
