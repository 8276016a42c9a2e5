#pragma once
// The fax image file (".fxi"): a 64-byte file header, then the pages, each a
// 16-byte page header and its coded data (Modified Huffman, LSB first), either
// as line records (2-byte length + bytes) or raw as received from the line.
// All integers are little-endian. Every count, offset and length read from a
// file is checked against the file's size before it is used.
#include "comm/ResultCodes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

class QDateTime;

namespace vl {

// The negated run-time error number for an errno value; `writing` picks the
// generic code for errors without their own number (-101 writing, -100 reading).
int32_t FaxIoErrorCode(int err, bool writing);

constexpr size_t kFaxFileHeaderSize = 64;
constexpr size_t kFaxPageHeaderSize = 16;
constexpr size_t kMaxStationIDLen = 20;
constexpr uint32_t kFaxFirstPageOfs = 64;
// The most pages a file header can count (PageCount is 16-bit).
constexpr uint16_t kMaxFaxFilePages = 0xFFFF;

// ImgFlags bits.
constexpr uint16_t kPageHighRes = 1;
constexpr uint16_t kPageWide = 2;
constexpr uint16_t kPageRecords = 4;

// Why a received fax holds only part of what was sent: the call was cut after
// some of its pages were stored. Kept in the file header's byte 31, which
// files of whole faxes (and every file written before) hold as 0.
enum class TFaxInPart : uint8_t {
    Whole = 0,       // all that was sent (or a file that does not say)
    FarHungUp = 1,   // the sending machine hung up, or went silent, before the rest
    DiskFilled = 2,  // the disk filled before the rest could be stored
    NotStored = 3,   // the rest could not be stored for another reason of the file's
    CallEnded = 4,   // the call failed otherwise (the line, the modem)
    PageMissing = 5, // a page asked for again never came again (the sender ended, or went on without it)
    Interrupted = 6, // the receive was cut off with the program (a kill, a power cut): a file never closed
    PageMayBeMissing = 7, // a page lost outright was asked for again, and what came next may be the page after it
    PortChanged = 8, // another port was chosen for the modem during the call
    PageCutShort = 9, // a page whose data ended before its end came so again when asked for, and was kept so
};
constexpr uint8_t kMaxFaxInPart = 9;

// Why a received fax came in part, from what ended its call: the failure that
// kept the rest from being stored (notStored, with the system's error number
// behind it), else the call's result and the modem's hang-up report (the
// sending machine hanging up or going silent, or the call failing otherwise).
TFaxInPart FaxInPartOf(int32_t result, int32_t notStored, int notStoredErrno, int hangupCode);

// Whose fax image files a read takes. Every open is without blocking (a FIFO
// or a device in a file's place is refused at once, never waited on) and
// takes only regular files.
enum class TFaxFileOwner {
    Anyone,  // the file the user named, through a link too
    User,    // a file of a folder others may write: the user's own, never through a link
};

// The signature "FXI10" followed by 0x1A.
extern const std::array<uint8_t, 6> kFaxSignature;

struct FaxFileHeader {
    std::array<uint8_t, 6> Signature{};
    uint32_t FDateTime = 0;
    uint8_t StationIDLen = 0;
    std::array<char, 20> StationID{};
    uint16_t PageCount = 0;
    uint32_t PageOfs = 0;
    // Byte 31: a received fax cut short says why (an unknown value reads as
    // a fax cut for a reason not named).
    uint8_t InPartByte = 0;
    TFaxInPart InPart() const {
        return InPartByte > kMaxFaxInPart ? TFaxInPart::CallEnded : static_cast<TFaxInPart>(InPartByte);
    }
    // Byte 38: 1 for a received fax whose record in the received-fax log is
    // not written yet (the receiver sets it, the record's writer clears it);
    // 0 in every other file. A file that says 1 and that no record lists is
    // listed at the next start.
    uint8_t Unrecorded = 0;

    // A fresh header as writers start it: signature, PageOfs 64, 20 blanks.
    static FaxFileHeader Fresh();
    std::array<uint8_t, kFaxFileHeaderSize> ToBytes() const;
    static FaxFileHeader FromBytes(const uint8_t* bytes);
    // Length byte := the true length (at most 20), characters padded with blanks.
    void SetStationID(const std::string& id);
    // The significant characters (length byte capped at 20).
    std::string StationIDText() const;
};

struct FaxPageHeader {
    uint32_t ImgLength = 0;
    uint16_t ImgFlags = 0;

    std::array<uint8_t, kFaxPageHeaderSize> ToBytes() const;
    static FaxPageHeader FromBytes(const uint8_t* bytes);
    bool HighRes() const { return ImgFlags & kPageHighRes; }
    bool Wide() const { return ImgFlags & kPageWide; }
    bool Records() const { return ImgFlags & kPageRecords; }
    int Width() const { return Wide() ? 2048 : 1728; }
};

// MS-DOS file date-time (time low, date high); 0 outside 1980..2107.
uint32_t DosDateTime(const QDateTime& local);
uint32_t DosDateTimeNow();

bool IsFXISignature(const uint8_t* header);
bool IsFXIFile(const std::string& fileName);
// -2 for an empty or missing name, -8001 for a wrong signature, -100 (read
// beyond end) for a file that starts as a fax image but is shorter than the header.
// -5 for a file of another owner (TFaxFileOwner::User) or a folder, -8001
// for anything else that is not a regular file, -2 for a link (User).
int32_t ReadFaxFileHeader(const std::string& fileName, FaxFileHeader& header,
                          TFaxFileOwner owner = TFaxFileOwner::Anyone);
// -8001 when PageCount < pageNum or the walk leaves the file; page 0 reads nothing.
int32_t ReadFaxPageHeader(const std::string& fileName, uint32_t pageNum, FaxPageHeader& pageHeader);

// Marks a fax image as a received fax cut short, and why (Whole clears the
// mark): the one byte is written in place, so a full disk does not refuse it.
// Only into a regular file of the user's own that no other name links to
// (-5 otherwise: the write would reach a file outside the folder), opened
// without following a link. The result code of the header's read, or of the write.
int32_t MarkFaxFileInPart(const std::string& fileName, TFaxInPart why);
// Clears the mark of a received fax whose record is not written yet
// (Unrecorded), in place, on the same terms; a file without the mark is left
// untouched.
int32_t MarkFaxFileRecorded(const std::string& fileName);

// Appends the pages of every further file to a copy of the first one and
// writes the result to destFile (atomically: temporary file, then rename).
// A further file with a wrong signature gives -8001, and so does a sum of pages
// above 65535; destFile is then left as it was.
int32_t JoinFaxFiles(const std::string& destFile, const std::vector<std::string>& sources);

// A fax image opened for reading: the file header and the walk to a page, with
// every offset checked against the file size.
class FaxImageFile {
public:
    FaxImageFile() = default;
    ~FaxImageFile();
    FaxImageFile(const FaxImageFile&) = delete;
    FaxImageFile& operator=(const FaxImageFile&) = delete;

    int32_t Open(const std::string& fileName, TFaxFileOwner owner = TFaxFileOwner::Anyone);
    void Close();
    const FaxFileHeader& Header() const { return header_; }
    uint64_t FileSize() const { return size_; }
    // The open file's links (names) and identity.
    uint64_t Links() const { return links_; }
    dev_t Device() const { return dev_; }
    ino_t Inode() const { return ino_; }
    // How many of the pages the header counts lie whole inside the file, from
    // the first: each page header and its data before the file's end, and at
    // most maxPageBytes of data each (a longer page ends the count). The count
    // alone is given; the pages are not read.
    uint32_t PagesThere(uint64_t maxPageBytes = UINT64_MAX);
    // The page header of pageNum (0 and 1 both give page 1) and the offset of
    // its data. -8001 when the page lies beyond PageCount or a header before it
    // lies outside the file. dataAvail is ImgLength cut to the end of the file.
    int32_t LocatePage(uint32_t pageNum, FaxPageHeader& page, uint64_t& dataOfs, uint64_t& dataAvail);
    // Reads up to count bytes at ofs; returns bytes read or a negative code.
    int64_t ReadAt(uint64_t ofs, uint8_t* dest, size_t count);
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
    uint64_t size_ = 0;
    uint64_t links_ = 0;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    FaxFileHeader header_;
};

} // namespace vl
