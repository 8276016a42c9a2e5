#pragma once
// Fax image files during a session: the sender reads pages (line records or
// raw data) from the file it sends; the receiver writes each page as the
// modem delivers it, patching the headers in place. Every length read from a
// file is checked against the page and the file; a received call is capped
// in pages and in bytes per page.
#include "fax/FaxImage.h"

#include <cstdint>
#include <string>

namespace vl {

// The file name with "." + Ext added when it has none (no "." after the last "/").
std::string WithFaxExtension(const std::string& name, const std::string& ext);

class TFaxSendFile {
public:
    // 0, -8001 (not a fax image), or a negated I/O error.
    int32_t Open(const std::string& name, const std::string& ext);
    void Close() { file_.Close(); }
    bool IsOpen() const { return file_.Fd() >= 0; }
    const std::string& OpenFileName() const { return openName_; }
    uint16_t PageCount() const { return file_.Header().PageCount; }

    // Positions at page (1-based). -100 for page 0 or beyond the last page;
    // -8001 when a page header lies outside the file.
    int32_t SeekPage(uint32_t page);
    const FaxPageHeader& Page() const { return page_; }
    bool PageIsLineRecords() const { return page_.Records(); }
    char PageResolution() const { return page_.HighRes() ? '1' : '0'; }

    // The next line record of a record page (0 = the page's end, else its
    // length); -8001 for a record whose length is 0, above 4096 or past the
    // page or file.
    int32_t ReadLineRecord(std::string& out);
    // The next raw bytes of a page (at most Max, within the page): their count,
    // 0 at the page's end, or a negative code.
    int32_t ReadRaw(std::string& out, size_t max = 4096);
    // Bytes of the page's data read so far.
    uint64_t PageBytesRead() const { return done_; }

private:
    FaxImageFile file_;
    std::string openName_;
    FaxPageHeader page_;
    uint64_t dataOfs_ = 0;
    uint64_t dataAvail_ = 0;
    uint64_t done_ = 0;
};

class TFaxReceiveFile {
public:
    static constexpr uint16_t kMaxPages = 999;
    static constexpr uint32_t kMaxPageBytes = 8u * 1024 * 1024;

    ~TFaxReceiveFile();
    // Creates (or truncates) the file and writes its header: the remote's
    // identity padded to 20 with length byte 20, date now, 0 pages, marked
    // as cut off with the program (TFaxInPart::Interrupted) until Close and
    // as not yet recorded (Unrecorded) for good.
    int32_t Create(const std::string& name, const std::string& remoteId);
    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Name() const { return name_; }
    // Appends a page header (flags fine, wide; never line records).
    // -8070 past kMaxPages.
    int32_t StartPage(bool fine, bool wide);
    // Page data as it comes; -8070 once a page exceeds kMaxPageBytes.
    int32_t AddData(const uint8_t* p, size_t n);
    int32_t AddData(const std::string& s) { return AddData(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }
    // Writes what is buffered, counts the page and patches the page header
    // (its length) and the file header (identity, date, page count).
    int32_t FinishPage(const std::string& remoteId);
    // FinishPage, the page taking the place of the file's last page (a spoilt
    // copy of it): the page count stays. As FinishPage when there is none.
    int32_t FinishPageInPlaceOfLast(const std::string& remoteId);
    // Removes the page being received (its header and data) from the file.
    int32_t DropPage();
    uint32_t PageBytes() const { return pageBytes_; }
    uint16_t Pages() const { return header_.PageCount; }
    // Closes the file; a page not finished is finished first (a call cut
    // mid-page keeps what came), unless the disk refused some of it: then it
    // is cut off and the pages before it stay. The header no longer says
    // that the receive was cut off with the program; it says why the call
    // cut the fax short (Whole: it did not), written with the last page count.
    int32_t Close(const std::string& remoteId, TFaxInPart why = TFaxInPart::Whole);

    // The first failure to create, write or close the file since Create (a
    // full disk, say), 0 for none; ForgetError clears it once it is told.
    int32_t StoreError() const { return storeError_; }
    // The system's error number behind StoreError (0 when it has none).
    int StoreErrno() const { return storeErrno_; }
    void ForgetError()
    {
        storeError_ = 0;
        storeErrno_ = 0;
    }
    // Whether the file Create made is still there (not removed).
    bool Kept() const { return created_; }
    // Closes the file and removes it, when this object created it: a fax the
    // disk would not take leaves no empty file behind.
    void Remove();

private:
    int32_t Flush();
    int32_t WriteAt(uint64_t ofs, const uint8_t* p, size_t n);
    int32_t Failed(int32_t code, int err = 0);

    int fd_ = -1;
    bool created_ = false;  // the file at name_ is the one Create made
    int32_t storeError_ = 0;
    int storeErrno_ = 0;
    std::string name_;
    FaxFileHeader header_;
    bool inPage_ = false;
    uint64_t pageHeaderOfs_ = 0;
    uint64_t lastPageOfs_ = 0;  // the header of the last page finished
    uint64_t end_ = 0;
    uint32_t pageBytes_ = 0;
    uint16_t pageFlags_ = 0;
    std::string buffer_;
};

}  // namespace vl
