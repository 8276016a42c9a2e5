// The converter and unpacker components, the FXI picture and the "fxi" Qt
// image format.
#include "FaxTestUtil.h"
#include "JobTestUtil.h"
#include "OrdinaryUser.h"
#include "core/Language.h"
#include "core/TempDir.h"
#include "fax/TelFxiImage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>

#include "QStringPrinter.h"

namespace vl {
namespace {

using test::Line;
using test::Raster;
using test::TempDir;

struct GuiApp {
    GuiApp() {
        if (!QGuiApplication::instance()) {
            static int argc = 1;
            static char name[] = "fax_components_test";
            static char* argv[] = {name, nullptr};
            // Kept to the end of the process: a static application would be
            // destroyed after Qt's own font caches and leak them.
            static QGuiApplication* app = new QGuiApplication(argc, argv);
            (void)app;
        }
        RegisterFxiImageFormat();
    }
};

bool Black(const QImage& img, int x, int y) { return qGray(img.pixel(x, y)) < 128; }

// Three normal-resolution pages of 40, 50 and 60 lines.
std::vector<Raster> ThreePages(unsigned width = 1728) {
    return {test::ChartRaster(width, 40, 1), test::RandomRaster(width, 50, 2), test::ChartRaster(width, 60, 3)};
}

TEST(FaxComponents, FxiPictureLoadsSavesCopiesAndStreamsItsPages) {
    GuiApp app;
    TempDir dir;
    const auto pages = ThreePages();
    ASSERT_EQ(test::WriteFxi(dir.File("three.fxi"), pages, 1728, false), 0);
    TTelFXIGraphic picture;
    EXPECT_TRUE(picture.Empty());
    EXPECT_NO_THROW(picture.SetCurrentPage(0));
    EXPECT_THROW(picture.SetCurrentPage(1), ETelFXIGraphicError);
    picture.LoadFromFile(dir.File("three.fxi"));
    ASSERT_EQ(picture.NumPages(), 3);
    for (int p = 0; p < 3; ++p) {
        const QImage& img = picture.Pages()[p];
        EXPECT_EQ(img.width(), 1728);
        EXPECT_EQ(img.height(), 2 * static_cast<int>(pages[static_cast<size_t>(p)].size()));
        for (int y = 0; y < img.height(); y += 7)
            for (int x = 0; x < 1728; x += 3)
                ASSERT_EQ(Black(img, x, y), test::Pixel(pages[static_cast<size_t>(p)][static_cast<size_t>(y / 2)], x));
    }
    picture.SetCurrentPage(2);
    EXPECT_EQ(picture.Height(), 120);
    EXPECT_THROW(picture.SetCurrentPage(3), ETelFXIGraphicError);
    EXPECT_THROW(picture.LoadFromClipboardFormat(), ETelFXIGraphicError);
    EXPECT_THROW(picture.SaveToClipboardFormat(), ETelFXIGraphicError);

    // Saving codes every bitmap row as a normal-resolution line with the
    // converter's default margin of 50: reloaded, each page has twice the
    // rows again and the right-hand 50 pixels are gone.
    picture.SaveToFile(dir.File("saved.fxi"));
    TTelFXIGraphic again;
    again.LoadFromFile(dir.File("saved.fxi"));
    ASSERT_EQ(again.NumPages(), 3);
    for (int p = 0; p < 3; ++p) {
        const QImage& a = picture.Pages()[p];
        const QImage& b = again.Pages()[p];
        ASSERT_EQ(b.height(), 2 * a.height());
        ASSERT_EQ(b.width(), 1728);
        for (int y = 0; y < b.height(); y += 5)
            for (int x = 0; x < 1728; ++x)
                ASSERT_EQ(Black(b, x, y), x >= 50 && Black(a, x - 50, y / 2)) << p << "," << x << "," << y;
    }
    // No temporary files are left behind.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 2u);
    // Assign copies the pages: changing one picture leaves the other.
    TTelFXIGraphic copy;
    copy.Assign(picture);
    EXPECT_EQ(copy.NumPages(), 3);
    EXPECT_EQ(copy.CurrentPage(), 2);
    copy.SetHeight(10);
    EXPECT_EQ(copy.Height(), 10);
    EXPECT_EQ(picture.Height(), 120);
    QImage current;
    picture.AssignTo(current);
    EXPECT_EQ(current.height(), 120);

    // Streams.
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    picture.SaveToStream(buffer);
    buffer.seek(0);
    TTelFXIGraphic fromStream;
    fromStream.LoadFromStream(buffer);
    EXPECT_EQ(fromStream.NumPages(), 3);
}

TEST(FaxComponents, QtImageReaderOpensFaxImages) {
    GuiApp app;
    TempDir dir;
    EXPECT_TRUE(QImageReader::supportedImageFormats().contains("fxi"));
    const auto pages = ThreePages(2048);
    ASSERT_EQ(test::WriteFxi(dir.File("wide.fxi"), pages, 2048, true), 0);
    QImageReader reader(QString::fromStdString(dir.File("wide.fxi")));
    EXPECT_EQ(reader.format(), "fxi");
    ASSERT_EQ(reader.imageCount(), 3);
    for (int p = 0; p < 3; ++p) {
        ASSERT_TRUE(reader.jumpToImage(p));
        const QImage img = reader.read();
        ASSERT_FALSE(img.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(img.width(), 2048);
        EXPECT_EQ(img.height(), static_cast<int>(pages[static_cast<size_t>(p)].size()));
    }
    // A name without the extension is found by its content.
    std::filesystem::copy_file(dir.File("wide.fxi"), dir.File("noext"));
    const QImage first(QString::fromStdString(dir.File("noext")));
    EXPECT_EQ(first.size(), QSize(2048, 40));
    // QImageWriter saves a picture as a one-page fax image.
    QImage pic(300, 20, QImage::Format_RGB32);
    pic.fill(Qt::white);
    for (int x = 10; x < 200; ++x) pic.setPixel(x, 5, qRgb(0, 0, 0));
    QImageWriter writer(QString::fromStdString(dir.File("w.fxi")), "fxi");
    ASSERT_TRUE(writer.write(pic));
    FaxFileHeader h;
    ASSERT_EQ(ReadFaxFileHeader(dir.File("w.fxi"), h), 0);
    EXPECT_EQ(h.PageCount, 1);
    const QImage back(QString::fromStdString(dir.File("w.fxi")));
    // Normal resolution, shown at double height; with the converter's
    // defaults the picture is doubled in width and centred after the margin:
    // (1728 - 2 x (300 + 50)) div 32 = 32 bytes, so the line from x 10 to
    // 199 lies from 50 + 2 x (256 + 10) to 50 + 2 x (256 + 200).
    EXPECT_EQ(back.height(), 40);
    EXPECT_EQ(back.width(), 1728);
    for (int x = 0; x < 1728; ++x) ASSERT_EQ(Black(back, x, 10), x >= 582 && x < 962) << x;
    EXPECT_FALSE(Black(back, 700, 12));
    // Not a fax image.
    test::WriteFile(dir.File("junk.fxi"), {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_TRUE(QImage(QString::fromStdString(dir.File("junk.fxi"))).isNull());
}

TEST(FaxComponents, UnpackerComponentProperties) {
    GuiApp app;
    TempDir dir;
    ASSERT_EQ(test::WriteFxi(dir.File("Fax.fxi"), ThreePages(), 1728, false), 0);
    TTelFaxUnpacker u;
    EXPECT_EQ(u.AutoScaleMode(), asDoubleHeight);
    EXPECT_EQ(u.Options(), uoYield);
    u.SetHorizMult(0);
    EXPECT_EQ(u.HorizMult(), 1);
    u.SetInFileName(dir.File("Fax.fxi"));
    EXPECT_EQ(u.OutFileName(), dir.File("Fax"));
    // Names are compared exactly: another letter case is another file.
    u.SetInFileName(dir.File("FAX.fxi"));
    EXPECT_EQ(u.OutFileName(), dir.File("FAX"));
    EXPECT_THROW(u.NumPages(), EInOutError);
    u.SetInFileName(dir.File("Fax.fxi"));
    EXPECT_EQ(u.NumPages(), 3);
    EXPECT_EQ(u.FaxResolution(), frNormal);
    EXPECT_EQ(u.FaxWidth(), fwNormal);
    const QImage page = u.UnpackPageToBitmap(2);
    EXPECT_EQ(page.width(), 1728);
    EXPECT_EQ(page.height(), 100);
    u.SetAutoScaleMode(asNone);
    EXPECT_EQ(u.UnpackFileToBitmap().height(), 150);
    u.SetScaling(true);
    u.SetHorizDiv(2);
    u.SetVertDiv(2);
    EXPECT_EQ(u.UnpackPageToBitmap(1).height(), 20);
    int lines = 0, starts = 0, ends = 0;
    u.OnOutputLine = [&](TTelCustomFaxUnpacker*, bool starting, bool ending, const uint8_t*, int, int32_t) {
        starts += starting;
        ends += ending;
        lines += !starting && !ending;
    };
    u.UnpackPage(3);
    EXPECT_EQ(lines, 60);
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1);
    try {
        u.UnpackPageToBitmap(4);
        FAIL();
    } catch (const ETelException& e) {
        EXPECT_EQ(e.ErrorCode, kErrFaxBadFormat);
    }
}

TEST(FaxComponents, ConverterComponentConvertsTextAndReportsAbort) {
    GuiApp app;
    TempDir dir;
    test::WriteFile(dir.File("letter.txt"), {'H', 'i', '\r', '\n'});
    TTelFaxConverter c;
    EXPECT_EQ(c.Options(), coDoubleWidth | coCenterImage | coYield);
    c.SetOptions(coYieldOften);
    EXPECT_EQ(c.Options(), coYieldOften | coYield);
    c.SetInputDocumentType(idText);
    c.SetDocumentFile(dir.File("letter.txt"));
    EXPECT_EQ(c.OutFileName(), dir.File("letter.FXI"));
    int statuses = 0;
    c.OnStatus = [&](TTelCustomFaxConverter*, bool, bool, int32_t, int32_t, int32_t, int32_t, bool&) { ++statuses; };
    c.ConvertToFile();
    EXPECT_GT(statuses, 2);
    FaxFileHeader h;
    ASSERT_EQ(ReadFaxFileHeader(dir.File("letter.FXI"), h), 0);
    EXPECT_EQ(h.PageCount, 1);

    c.OnStatus = [&](TTelCustomFaxConverter*, bool starting, bool, int32_t, int32_t lines, int32_t, int32_t, bool& abort) {
        abort = !starting && lines > 5;
    };
    c.SetOutFileName(dir.File("aborted.fxi"));
    try {
        c.ConvertToFile();
        FAIL();
    } catch (const ETelException& e) {
        EXPECT_EQ(e.ErrorCode, kErrConvertAbort);
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("aborted.fxi")));
    c.SetInputDocumentType(idNone);
    EXPECT_THROW(c.PrepareConverter(), ETelException);
}

// A document the user may not read (another user's file), and an image its
// folder refuses (a read-only stick, a folder of theirs they may not write):
// the conversion's error names the file and the file's reason, not the text
// of the fax engine's code for it, which is also the serial port's refusal.
// The user's side runs as uid 65534 where the tests run as root.
TEST(FaxComponents, ConverterFileErrorsNameTheFileAndItsReason) {
    if (::geteuid() != 0) GTEST_SKIP() << "a folder made read-only is a read-only bind mount, which takes root";
    GuiApp app;
    TempDir dir;
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    const std::string theirs = dir.File("theirs.txt"), mine = dir.File("mine.txt");
    test::WriteFile(theirs, {'H', 'i', '\r', '\n'});
    test::WriteFile(mine, {'H', 'i', '\r', '\n'});
    ASSERT_EQ(::chmod(mine.c_str(), 0644), 0);
    const std::string writable = dir.File("writable"), closed = dir.File("closed"), stick = dir.File("stick");
    for (const std::string& folder : {writable, closed, stick}) std::filesystem::create_directories(folder);
    ASSERT_EQ(::chmod(writable.c_str(), 0777), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(theirs.c_str(), 1, 1), 0);  // neither the user's nor root's
        ASSERT_EQ(::chmod(theirs.c_str(), 0600), 0);
        ASSERT_EQ(::chown(closed.c_str(), 65534, 65534), 0);
    } else {
        ASSERT_EQ(::chmod(theirs.c_str(), 0), 0);
    }
    ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);
    test::ReadOnlyFolder readOnly(stick);
    ASSERT_TRUE(readOnly.ReadOnly()) << "a read-only bind mount takes root: run the tests as root, as CI does";
    struct Case {
        const char* what;
        std::string document, out;
        ProgramText text;
        std::string file;
        int err;
    };
    const Case cases[] = {
        {"a document the user may not read", theirs, writable + "/theirs.fxi", kTxtFaxFileNotRead, theirs, EACCES},
        {"a folder the user may not write", mine, closed + "/mine.fxi", kTxtFaxFileNotWritten, closed + "/mine.fxi",
         EACCES},
        {"a read-only stick", mine, stick + "/mine.fxi", kTxtFaxFileNotWritten, stick + "/mine.fxi", EROFS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TTelFaxConverter converter;
        converter.SetInputDocumentType(idText);
        converter.SetDocumentFile(c.document);
        converter.SetOutFileName(c.out);
        std::string message;
        int code = 0, err = 0;
        {
            test::AsOrdinaryUser user;
            ASSERT_TRUE(user.Ordinary());
            try {
                converter.ConvertToFile();
            } catch (const EInOutError& e) {
                message = e.what();
                code = e.ErrorCode;
                err = e.Errno;
            }
        }
        EXPECT_EQ(message, UiText(c.text, {c.file, FileErrorText(c.err)}));
        EXPECT_EQ(code, -kErrAccessDenied);  // the code stays the engine's
        EXPECT_EQ(err, c.err);
        EXPECT_EQ(message.find(MessageForCode(kErrAccessDenied)), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(c.out));
    }
    EXPECT_TRUE(std::filesystem::is_empty(closed));
}

} // namespace
} // namespace vl
