/*
 * Holds a fax picture as a list of page images and makes it readable and writable through Qt as
 * the image format "fxi". Loading unpacks a fax file page by page into memory; saving converts
 * each page to a temporary fax file and joins these into one. The stream forms go through a
 * temporary file as well, because the unpacker and the joiner work on file names. The Qt handler
 * loads its picture at the first question that needs the pages and answers later ones from memory;
 * the plugin at the end hands such handlers to Qt.
 */
#include "fax/TelFxiImage.h"

#include <QDir>
#include <QFile>
#include <QImageIOHandler>
#include <QImageIOPlugin>
#include <QPainter>
#include <QTemporaryFile>
#include <QtPlugin>

#include <vector>

namespace vl {

namespace {

// A temporary file named by the system in its temporary folder, prefix "TEL".
std::unique_ptr<QTemporaryFile> TempFxi() {
    // Opening creates the file and fixes its unique name; closing leaves it on disk for others to
    // open by name. It is deleted with the returned object, so a caller must hold that object as
    // long as the path is in use.
    auto f = std::make_unique<QTemporaryFile>(QDir::tempPath() + "/TELXXXXXX.fxi");
    if (!f->open()) throw ETelException(kErrFileNotFound);
    f->close();
    return f;
}

std::string Local(const QString& s) { return s.toLocal8Bit().toStdString(); }

} // namespace

TTelFXIGraphic::TTelFXIGraphic()
    : unpacker_(std::make_unique<TTelFaxUnpacker>()), converter_(std::make_unique<TTelFaxConverter>()) {}

TTelFXIGraphic::~TTelFXIGraphic() = default;

// Delegating gives the copy its own unpacker and converter; Assign then brings over the pages and
// the current page only.
TTelFXIGraphic::TTelFXIGraphic(const TTelFXIGraphic& other) : TTelFXIGraphic() { Assign(other); }

TTelFXIGraphic& TTelFXIGraphic::operator=(const TTelFXIGraphic& other) {
    if (this != &other) Assign(other);
    return *this;
}

void TTelFXIGraphic::SetCurrentPage(int page) {
    // This test comes before the range check, so choosing page 0 of an empty picture passes
    // without an exception.
    if (page == currentPage_) return;
    if (page < 0 || page >= NumPages()) throw ETelFXIGraphicError("Invalid page");
    currentPage_ = page;
}

int TTelFXIGraphic::Width() const { return pages_.isEmpty() ? 0 : pages_[currentPage_].width(); }
int TTelFXIGraphic::Height() const { return pages_.isEmpty() ? 0 : pages_[currentPage_].height(); }

void TTelFXIGraphic::SetWidth(int w) {
    if (pages_.isEmpty() || w <= 0) return;
    QImage& p = pages_[currentPage_];
    // The page is cropped or extended at its right edge, not scaled: going from 1000 to 1200
    // columns adds 200 columns of pixel value 0.
    p = p.copy(0, 0, w, p.height());
}

void TTelFXIGraphic::SetHeight(int h) {
    if (pages_.isEmpty() || h <= 0) return;
    QImage& p = pages_[currentPage_];
    p = p.copy(0, 0, p.width(), h);
}

void TTelFXIGraphic::LoadFromFile(const std::string& fileName) {
    // The old pages go first, so a load that throws leaves the picture empty, not with its former
    // content.
    pages_.clear();
    currentPage_ = 0;
    unpacker_->SetInFileName(fileName);
    const int n = unpacker_->NumPages();
    QVector<QImage> pages;
    // The unpacker counts pages from 1, pages_ from 0. Pages gather in a local list, so a failure
    // midway keeps no partial picture.
    for (int i = 1; i <= n; ++i) pages.push_back(unpacker_->UnpackPageToBitmap(i));
    pages_ = std::move(pages);
}

void TTelFXIGraphic::SaveToFile(const std::string& fileName) {
    // An empty picture leaves the target file untouched and reports no error.
    if (pages_.isEmpty()) return;
    // Keeps the one-page files on disk until JoinFaxFiles has read them; names holds only their
    // paths.
    std::vector<std::unique_ptr<QTemporaryFile>> temps;
    std::vector<std::string> names;
    for (const QImage& page : pages_) {
        temps.push_back(TempFxi());
        names.push_back(Local(temps.back()->fileName()));
        converter_->SetOutFileName(names.back());
        converter_->ConvertBitmapToFile(page);
    }
    const int32_t rc = JoinFaxFiles(fileName, names);
    if (rc == kErrFaxBadFormat) throw ETelFXIGraphicError("Bad fax format");
    RaiseForErrorCode(rc);
}

void TTelFXIGraphic::LoadFromStream(QIODevice& stream) {
    auto temp = TempFxi();
    QFile f(temp->fileName());
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) RaiseForErrorCode(kErrAccessDenied);
    const QByteArray data = stream.readAll();
    if (f.write(data) != data.size()) RaiseForErrorCode(kErrDiskFull);
    // Closing flushes the data, which LoadFromFile then reads through a second opening of the same
    // path.
    f.close();
    LoadFromFile(Local(temp->fileName()));
}

void TTelFXIGraphic::SaveToStream(QIODevice& stream) {
    auto temp = TempFxi();
    SaveToFile(Local(temp->fileName()));
    QFile f(temp->fileName());
    if (!f.open(QIODevice::ReadOnly)) RaiseForErrorCode(kErrFileNotFound);
    const QByteArray data = f.readAll();
    if (stream.write(data) != data.size()) RaiseForErrorCode(kErrDiskFull);
}

void TTelFXIGraphic::Draw(QPainter& painter, const QRect& rect) const {
    if (pages_.isEmpty()) return;
    painter.drawImage(rect, pages_[currentPage_]);
}

void TTelFXIGraphic::AssignTo(QImage& dest) const { dest = pages_.isEmpty() ? QImage() : pages_[currentPage_].copy(); }

void TTelFXIGraphic::Assign(const TTelFXIGraphic& source) {
    QVector<QImage> pages;
    // Deep copies, so neither picture shares pixel data with the other.
    for (const QImage& p : source.pages_) pages.push_back(p.copy());
    pages_ = std::move(pages);
    currentPage_ = source.currentPage_;
}

void TTelFXIGraphic::LoadFromClipboardFormat() { throw ETelFXIGraphicError("Clipboard format not supported"); }
void TTelFXIGraphic::SaveToClipboardFormat() { throw ETelFXIGraphicError("Clipboard format not supported"); }

// ---------------------------------------------------------------------------
// The "fxi" Qt image format

class FxiImageHandler : public QImageIOHandler {
public:
    bool canRead() const override {
        if (!device() || !CanRead(device())) return false;
        setFormat("fxi");
        return true;
    }

    static bool CanRead(QIODevice* device) {
        // Peeking leaves the read position alone, so a later load still sees the signature.
        const QByteArray head = device->peek(6);
        return head.size() == 6 && IsFXISignature(reinterpret_cast<const uint8_t*>(head.constData()));
    }

    // Does not move page_: a second call gives the same page until a jump picks another.
    bool read(QImage* image) override {
        if (!Load()) return false;
        if (page_ >= picture_.NumPages()) return false;
        *image = picture_.Pages()[page_];
        return !image->isNull();
    }

    bool write(const QImage& image) override {
        if (!device() || image.isNull()) return false;
        // Qt expects a plain false from a handler, so exceptions stop here. Each call writes a
        // complete picture of one page.
        try {
            TTelFXIGraphic picture;
            picture.AddPage(image);
            picture.SaveToStream(*device());
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }

    int imageCount() const override { return const_cast<FxiImageHandler*>(this)->Load() ? picture_.NumPages() : 0; }
    int currentImageNumber() const override { return page_; }
    bool jumpToImage(int n) override {
        if (!Load() || n < 0 || n >= picture_.NumPages()) return false;
        page_ = n;
        return true;
    }
    // On the last page this returns false and stays there: with 3 pages and page_ at 2, page 3 is
    // refused.
    bool jumpToNextImage() override { return jumpToImage(page_ + 1); }
    int loopCount() const override { return 0; }
    int nextImageDelay() const override { return 0; }

    bool supportsOption(ImageOption option) const override { return option == Size; }
    QVariant option(ImageOption option) const override {
        // The size comes from the unpacked page, so asking for it loads the whole picture.
        if (option == Size && const_cast<FxiImageHandler*>(this)->Load() && page_ < picture_.NumPages())
            return picture_.Pages()[page_].size();
        return {};
    }

private:
    bool Load() {
        if (loaded_) return ok_;
        // Set before the attempt, so a failure is remembered too and the device is not read a
        // second time.
        loaded_ = true;
        if (!device()) return false;
        try {
            auto* file = qobject_cast<QFile*>(device());
            // A file on disk is loaded by its name, whatever the device's position. Names starting
            // with ':' are Qt resources with no path on disk, so they go through the stream.
            if (file && !file->fileName().isEmpty() && QFile::exists(file->fileName()) && !file->fileName().startsWith(':'))
                picture_.LoadFromFile(Local(file->fileName()));
            else
                picture_.LoadFromStream(*device());
            ok_ = true;
        } catch (const std::exception&) {
            ok_ = false;
        }
        return ok_;
    }

    mutable bool loaded_ = false;
    bool ok_ = false;
    int page_ = 0;
    TTelFXIGraphic picture_;
};

} // namespace vl

class FxiImagePlugin : public QImageIOPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QImageIOHandlerFactoryInterface_iid FILE "fxi.json")
public:
    Capabilities capabilities(QIODevice* device, const QByteArray& format) const override {
        // A format given by name is accepted without a look at the device; without a name the
        // content decides, and then only reading is offered.
        if (format.toLower() == "fxi") return CanRead | CanWrite;
        if (!format.isEmpty() || !device || !device->isOpen()) return {};
        Capabilities caps;
        if (device->isReadable() && vl::FxiImageHandler::CanRead(device)) caps |= CanRead;
        return caps;
    }
    QImageIOHandler* create(QIODevice* device, const QByteArray& format) const override {
        auto* h = new vl::FxiImageHandler;
        h->setDevice(device);
        h->setFormat(format.isEmpty() ? QByteArray("fxi") : format);
        return h;
    }
};

#include "TelFxiImage.moc"

// Stands outside the namespace because the macro refers to a global symbol that the plugin's
// metadata defines.
Q_IMPORT_PLUGIN(FxiImagePlugin)

namespace vl {
// Has no work of its own; a call to it makes the linker take this object file from a static
// library, and the plugin's registration with it.
bool RegisterFxiImageFormat() { return true; }
} // namespace vl
