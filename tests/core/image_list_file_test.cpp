// The category icon file (".til") and the shipped default icons.
#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/ImageList.h"
#include "core/PhoneBookFile.h"
#include "TempDir.h"

#include <QByteArray>
#include <QImage>
#include <gtest/gtest.h>

namespace vl {
namespace {

const std::string kDefaultIcons = std::string(VL_SOURCE_DIR) + "/" + kDefaultImageListRelative;

TEST(ImageListFileTest, DefaultIconsAreEightSixteenPixelPngs) {
    const TImageList list = ReadImageListFile(kDefaultIcons);
    EXPECT_EQ(list.Width, 16);
    EXPECT_EQ(list.Height, 16);
    ASSERT_EQ(list.Images.size(), 8u);
    for (const auto& png : list.Images) {
        // fromRawData does not copy, so the bytes in list must outlive the decoding. Naming the
        // format keeps Qt from accepting some other picture type.
        const QImage image = QImage::fromData(QByteArray::fromRawData(png.data(), static_cast<int>(png.size())), "PNG");
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), QSize(16, 16));
        EXPECT_TRUE(image.hasAlphaChannel());
    }
}

TEST(ImageListFileTest, RoundTripAndLayout) {
    test::TempDir dir;
    TImageList list = ReadImageListFile(kDefaultIcons);
    list.Images.resize(2);
    WriteImageListFile(dir.File("a.til"), list);
    const std::string bytes = ReadWholeFile(dir.File("a.til"));
    std::string head = "VLIL";
    // After the four magic bytes come version, width, height, icon count and the length of the
    // first icon, each as a four-byte integer.
    for (int32_t v : {1, 16, 16, 2, static_cast<int32_t>(list.Images[0].size())}) AppendInt32(head, v);
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    // 20 is the magic plus four integers, and 8 is one four-byte length for each of the two icons.
    // An exact size also rules out padding.
    EXPECT_EQ(bytes.size(), 20 + 8 + list.Images[0].size() + list.Images[1].size());
    EXPECT_EQ(ReadImageListFile(dir.File("a.til")), list);

    // A list without icons is valid and must survive the trip too.
    const TImageList empty;
    WriteImageListFile(dir.File("e.til"), empty);
    EXPECT_EQ(ReadImageListFile(dir.File("e.til")), empty);
}

TEST(ImageListFileTest, DamagedFilesAreRefused) {
    TImageList list = ReadImageListFile(kDefaultIcons);
    list.Images.resize(1);
    const std::string good = EncodeImageList(list);
    // Overwrites one header integer in a copy of the good file: 4 is the version, 8 the width, 12
    // the height, 16 the count and 20 the first icon's length. The total size stays the same.
    auto with = [&](size_t at, int32_t value) {
        std::string bytes = good;
        std::string v;
        AppendInt32(v, value);
        bytes.replace(at, 4, v);
        return bytes;
    };
    struct Case {
        std::string name;
        std::string bytes;
    };
    std::string notPng = good;
    // The icon's data starts at 24, after 20 header bytes and its four-byte length, so this breaks
    // the PNG signature while all lengths still fit.
    notPng[24] = 'X';
    const std::vector<Case> cases = {
        {"foreign magic", "XXXX" + good.substr(4)}, {"version 2", with(4, 2)},
        {"width 0", with(8, 0)},  {"height 257", with(12, 257)},
        {"negative count", with(16, -1)}, {"count beyond the file", with(16, 0x7FFFFFFF)},
        {"icon beyond the file", with(20, 0x7FFFFFFF)}, {"icon too short", with(20, 3)},
        {"icon that is no PNG", notPng}, {"bytes after the last icon", good + "x"},
    };
    for (const auto& c : cases) EXPECT_THROW(DecodeImageList(c.bytes), EInvalidImageList) << c.name;
    // Runs from the empty file to one byte short. The full length is left out because it decodes.
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_THROW(DecodeImageList(good.substr(0, cut)), EInvalidImageList) << cut;

    // The encoder checks the icons as well, so a list with a bad picture is stopped before it
    // becomes a file.
    TImageList bad = list;
    bad.Images.push_back("not a picture");
    EXPECT_THROW(EncodeImageList(bad), EInvalidImageList);
    EXPECT_THROW(ReadImageListFile("/nonexistent/x.til"), EFOpenError);
}

} // namespace
} // namespace vl
