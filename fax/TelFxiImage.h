#pragma once
// The FXI picture: all pages of a fax image file as monochrome pictures, one
// current page, loading and saving files and streams. Fax image files are
// also a built-in Qt image format ("fxi", static plugin): QImageReader opens
// them everywhere in the program (imageCount / jumpToImage: one image a
// page) and QImageWriter saves a picture as a one-page fax image.
#include "comm/TelException.h"
#include "fax/TelFaxConverter.h"

#include <QImage>
#include <QVector>

#include <string>

class QIODevice;
class QPainter;
class QRect;

namespace vl {

class ETelFXIGraphicError : public ETelException {
public:
    explicit ETelFXIGraphicError(const std::string& message) : ETelException(message, 0) {}
};

class TTelFXIGraphic {
public:
    TTelFXIGraphic();
    ~TTelFXIGraphic();
    TTelFXIGraphic(const TTelFXIGraphic& other);
    TTelFXIGraphic& operator=(const TTelFXIGraphic& other);

    int CurrentPage() const { return currentPage_; }
    // A change to a page outside 0 .. NumPages - 1 raises "Invalid page".
    void SetCurrentPage(int page);
    int NumPages() const { return static_cast<int>(pages_.size()); }
    const QVector<QImage>& Pages() const { return pages_; }
    void AddPage(const QImage& page) { pages_.push_back(page); }

    bool Empty() const { return pages_.isEmpty(); }
    int Width() const;
    int Height() const;
    void SetWidth(int w);
    void SetHeight(int h);

    void LoadFromFile(const std::string& fileName);
    // One temporary fax image per page (prefix "TEL"), then joined into one.
    void SaveToFile(const std::string& fileName);
    void LoadFromStream(QIODevice& stream);
    void SaveToStream(QIODevice& stream);
    // Stretches the current page into rect; nothing without pages.
    void Draw(QPainter& painter, const QRect& rect) const;
    // A copy of the current page (a null picture without pages).
    void AssignTo(QImage& dest) const;
    // The pages and current page of another FXI picture (copies: the two never
    // share pages).
    void Assign(const TTelFXIGraphic& source);
    [[noreturn]] void LoadFromClipboardFormat();
    [[noreturn]] void SaveToClipboardFormat();

    TTelFaxUnpacker& Unpacker() { return *unpacker_; }
    TTelFaxConverter& Converter() { return *converter_; }

private:
    int currentPage_ = 0;
    QVector<QImage> pages_;
    std::unique_ptr<TTelFaxUnpacker> unpacker_;
    std::unique_ptr<TTelFaxConverter> converter_;
};

// Makes sure the "fxi" image format is registered with Qt (it is at start-up;
// calling this keeps the registration linked into a program).
bool RegisterFxiImageFormat();

} // namespace vl
