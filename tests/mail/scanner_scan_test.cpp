// Scanning through SANE's "test" backend (set up by SaneTestBackend.h).
#include "mail/Scanner.h"

#include "SaneTestBackend.h"

#include <gtest/gtest.h>

using namespace vl;


// Scans one page from the first device SANE lists and checks that the image's dimensions and
// buffer agree, then checks that an unknown device name raises EScanError with a message.
TEST(Scanner, TestBackendDeliversOnePage) {
    ASSERT_TRUE(TScanner::Available());
    TScanner scanner;
    const auto devices = scanner.Devices();
    ASSERT_FALSE(devices.empty());
    EXPECT_EQ(devices[0].Name.rfind("test:", 0), 0u);
    const TScannedImage image = scanner.Scan(devices[0].Name);
    EXPECT_GT(image.Width, 10);
    EXPECT_GT(image.Height, 10);
    EXPECT_EQ(image.Channels, 3);
    // Rows may be padded, so the buffer is measured by BytesPerLine, not Width times Channels.
    EXPECT_GE(image.BytesPerLine, image.Width * image.Channels);
    EXPECT_EQ(image.Pixels.size(), size_t(image.Height) * size_t(image.BytesPerLine));
}

TEST(Scanner, UnknownDeviceIsAClearError) {
    TScanner scanner;
    try {
        scanner.Scan("nosuch:0");
        FAIL() << "no error";
    } catch (const EScanError& e) {
        EXPECT_FALSE(std::string(e.what()).empty());
    }
}
