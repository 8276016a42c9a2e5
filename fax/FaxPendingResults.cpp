#include "fax/FaxPendingResults.h"

#include "core/Errors.h"
#include "core/FileIO.h"
#include "core/UniqueFd.h"
#include "fax/TelFaxJobHandler.h"

#include <cctype>
#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace vl {

namespace {

constexpr const char* kSignature = "VLFAXRES 2";
constexpr const char* kSignatureV1 = "VLFAXRES 1";
constexpr const char* kFolderTag = "FOLDER ";

// More than any list of results a folder can have: what lies beyond is not read.
constexpr size_t kMaxBytes = 1 << 20;

std::string EscapeName(const std::string& name) {
    std::string out;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c <= ' ' || c == '%' || c == 127) {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    return out;
}

bool UnescapeName(const std::string& text, std::string& name) {
    name.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            name += text[i];
            continue;
        }
        if (i + 2 >= text.size() || !std::isxdigit(static_cast<unsigned char>(text[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(text[i + 2])))
            return false;
        name += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
        i += 2;
    }
    return !name.empty();
}

// A job named in the list: a file of the folder itself.
bool IsPlainFileName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Errors of opening that say there is no list to take: the name is not there,
// or what is there is not a file the list may be read from. No right to open
// it (EACCES, EPERM) is not one of them: see NotTakenAnyway.
bool SaysNoList(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENXIO:
    case ENODEV:
    case EISDIR:
    case ENAMETOOLONG: return true;
    default: return false;
    }
}

// A list the user may not open that would not be taken were it opened: a
// link, no regular file, or another user's. One of the user's own (or one
// whose folder cannot even be looked into) cannot be read now.
bool NotTakenAnyway(const std::string& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
    return !S_ISREG(st.st_mode) || st.st_uid != ::geteuid();
}

uint64_t Fnv1a(uint64_t h, std::string_view bytes) {
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

constexpr uint64_t kFnvBasis = 0xcbf29ce484222325ULL;

} // namespace

uint64_t JobTagOf(const std::string& jobFile, int32_t recipientNum) {
    try {
        TFaxJobHeaderRec h;
        std::vector<TFaxRecipientRec> recs;
        TTelFaxJobHandler::ReadJobFile(jobFile, h, recs);
        if (recipientNum < 0 || static_cast<size_t>(recipientNum) >= recs.size()) return 0;
        const TFaxRecipientRec& r = recs[static_cast<size_t>(recipientNum)];
        uint64_t tag = kFnvBasis;
        const std::string* fields[] = {&h.JobName,    &h.Sender,          &r.PhoneNumber,
                                       &r.HeaderLine, &r.HeaderRecipient, &r.HeaderTitle};
        for (const std::string* field : fields)
            tag = Fnv1a(Fnv1a(tag, *field), std::string_view("\0", 1));
        // The cover and the image: all that follows the recipients.
        UniqueFd f(::open(jobFile.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (f.Get() < 0) return 0;
        off_t at = static_cast<off_t>(kFaxJobHeaderSize + recs.size() * kFaxRecipientSize);
        char buf[1 << 16];
        for (;;) {
            const ssize_t n = ::pread(f.Get(), buf, sizeof buf, at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return 0;
            if (n == 0) break;
            tag = Fnv1a(tag, std::string_view(buf, static_cast<size_t>(n)));
            at += n;
        }
        return tag == 0 ? 1 : tag;
    } catch (const std::exception&) {
        return 0;
    }
}

int64_t NewResultStamp() {
    static int64_t last = 0;
    timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t now = static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
    last = std::max(last + 1, now);
    return last;
}

std::string SpareResultsFileName(const std::string& jobFolder) {
    char name[40];
    std::snprintf(name, sizeof name, "SRVMGR-%016llX.RES",
                  static_cast<unsigned long long>(Fnv1a(kFnvBasis, jobFolder)));
    return name;
}

bool EndsWithIgnoringCase(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    const size_t off = name.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i)
        if (lower(name[off + i]) != lower(suffix[i])) return false;
    return true;
}

bool IsLeftoverOf(const std::string& name, const std::string& target, bool anyStem) {
    constexpr size_t kTail = 7;  // ".XXXXXX"
    if (name.size() < target.size() + kTail + (anyStem ? 1 : 0)) return false;
    if (!anyStem && name.size() != target.size() + kTail) return false;
    const size_t stemEnd = name.size() - kTail;
    if (name[stemEnd] != '.') return false;
    for (size_t i = stemEnd + 1; i < name.size(); ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return EndsWithIgnoringCase(std::string_view(name).substr(0, stemEnd), target);
}

namespace {

// Reads at most `limit` bytes of an open list; false with errno set when it
// cannot be read.
bool ReadList(int fd, size_t limit, std::string& text, size_t& got) {
    text.resize(limit);
    got = 0;
    while (got < text.size()) {
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

TPendingResultsList ReadPendingResultsList(const std::string& file, const std::string& jobFolder, bool spare) {
    TPendingResultsList out;
    const auto unreadable = [&](int err) {
        out.State = TPendingResultsState::Unreadable;
        out.Errno = err;
        out.Results.clear();
        return out;
    };
    UniqueFd f(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    const int fd = f.Get();
    if (fd < 0) {
        const int err = errno;
        if (SaysNoList(err)) return out;
        if ((err == EACCES || err == EPERM) && NotTakenAnyway(file)) return out;
        return unreadable(err);
    }
    struct stat st {};
    bool read = false, taken = false;
    std::string text;
    size_t got = 0;
    int err = 0;
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else {
        // Only what the user alone wrote: one that others may write is
        // refused as theirs, whatever its folder is now.
        taken = S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 022) == 0;
        try {
            read = !taken || ReadList(fd, kMaxBytes + 1, text, got);
            if (!read) err = errno;
        } catch (const std::bad_alloc&) {
            err = ENOMEM;
        }
    }
    f.Reset();
    if (err != 0) return unreadable(err);
    if (!taken) return out;
    out.State = TPendingResultsState::Read;
    const bool cut = got > kMaxBytes;
    text.resize(std::min(got, kMaxBytes));
    // A line counts only whole: one cut short could name another job.
    const size_t end = text.rfind('\n');
    out.Damaged = cut || end == std::string::npos || end + 1 != text.size();
    text.resize(end == std::string::npos ? 0 : end + 1);
    std::set<std::pair<std::string, int32_t>> known;
    size_t at = 0;
    int lineNo = 0;
    int version = 2;
    while (at < text.size()) {
        const size_t eol = text.find('\n', at);
        const std::string line = text.substr(at, eol - at);
        at = eol + 1;
        ++lineNo;
        if (lineNo == 1) {
            if (line == kSignature) continue;
            if (line == kSignatureV1) {
                version = 1;
                continue;
            }
            out.Damaged = true;  // not a list of this program
            break;
        }
        if (spare && lineNo == 2) {
            std::string folder;
            if (line.rfind(kFolderTag, 0) == 0 && UnescapeName(line.substr(7), folder) && folder == jobFolder) continue;
            // The spare copy of another job folder's list: not this folder's.
            out.State = TPendingResultsState::None;
            out.Damaged = false;
            out.Results.clear();
            return out;
        }
        std::istringstream fields(line);
        long num = -1, code = 0, final = -1, reschedule = -1, next = -1;
        double retryTime = 0;
        long long stamp = 0;
        std::string escaped, name, tag;
        fields >> num >> code >> final >> reschedule >> retryTime >> next;
        if (version >= 2) fields >> stamp >> tag;
        fields >> escaped;
        uint64_t jobTag = 0;
        bool tagGood = version < 2;
        if (version >= 2 && tag.size() == 16) {
            char* end = nullptr;
            jobTag = std::strtoull(tag.c_str(), &end, 16);
            tagGood = end == tag.c_str() + tag.size() && tag.find_first_of("+- ") == std::string::npos;
        }
        if (!fields || !tagGood || stamp < 0 || num < 0 || num >= kMaxJobRecipients || code < INT16_MIN || code > INT16_MAX ||
            (final != 0 && final != 1) || reschedule < 0 || reschedule > 3 || next < 0 || next > 2 ||
            !std::isfinite(retryTime) || !UnescapeName(escaped, name) || !IsPlainFileName(name)) {
            out.Damaged = true;  // this line only: the others are results all the same
            continue;
        }
        TFaxSendResult r;
        r.JobFile = jobFolder + name;
        r.RecipientNum = static_cast<int32_t>(num);
        r.ErrorCode = static_cast<int32_t>(code);
        // A fax that went is done, whatever an earlier version wrote beside it.
        r.Final = final == 1 || code == 0;
        r.Reschedule = (reschedule & 1) != 0;
        r.CountsAttempt = (reschedule & 2) == 0;
        r.RetryTime = retryTime;
        r.Next = static_cast<TFaxSendResult::TStep>(next);
        r.Stamp = stamp;
        r.JobTag = jobTag;
        if (known.emplace(r.JobFile, r.RecipientNum).second) out.Results.push_back(std::move(r));
    }
    if (spare && lineNo < 2 && !out.Damaged) {
        // A spare copy without its folder line is none.
        out.State = TPendingResultsState::None;
        out.Results.clear();
    }
    return out;
}

std::string EncodePendingResultsList(const std::vector<TFaxSendResult>& results, const std::string& jobFolder,
                                     bool spare) {
    std::string lines;
    for (const TFaxSendResult& r : results) {
        // Only the results of the folder's own jobs, by their names in it.
        if (r.JobFile.size() <= jobFolder.size() || r.JobFile.compare(0, jobFolder.size(), jobFolder) != 0) continue;
        const std::string name = r.JobFile.substr(jobFolder.size());
        if (!IsPlainFileName(name)) continue;
        char numbers[160];
        std::snprintf(numbers, sizeof numbers, "%d %d %d %d %.17g %d %lld %016llX ", r.RecipientNum, r.ErrorCode,
                      r.Final ? 1 : 0, (r.Reschedule ? 1 : 0) | (r.CountsAttempt ? 0 : 2), r.RetryTime, static_cast<int>(r.Next),
                      static_cast<long long>(r.Stamp), static_cast<unsigned long long>(r.JobTag));
        lines += numbers + EscapeName(name) + "\n";
    }
    if (lines.empty()) return {};
    std::string text = std::string(kSignature) + "\n";
    if (spare) text += kFolderTag + EscapeName(jobFolder) + "\n";
    return text + lines;
}

void SavePendingResultsList(const std::string& file, const std::string& text) {
    if (!text.empty()) WriteFileAtomically(file, text, FileAccess::Private);
    else if (::unlink(file.c_str()) != 0 && errno != ENOENT) throw EInOutError::FromErrno(errno);
}

} // namespace vl
