#include "platform/syserror.h"

#include "platform/text.h"

#include <QString>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace korvel::platform {
namespace {

thread_local std::uint32_t lastError = 0;

struct ErrnoCode {
    int err;
    std::uint32_t code;
};

// First entry of a code is the errno whose text stands for that code.
constexpr ErrnoCode kErrnoCodes[] = {
    {ENOENT, 2},         // ERROR_FILE_NOT_FOUND
    {ENOTDIR, 3},        // ERROR_PATH_NOT_FOUND
    {EMFILE, 4},         // ERROR_TOO_MANY_OPEN_FILES
    {ENFILE, 4},         //
    {EACCES, 5},         // ERROR_ACCESS_DENIED
    {EPERM, 5},          //
    {EISDIR, 5},         //
    {EBADF, 6},          // ERROR_INVALID_HANDLE
    {ENOMEM, 8},         // ERROR_NOT_ENOUGH_MEMORY
    {EXDEV, 17},         // ERROR_NOT_SAME_DEVICE
    {EROFS, 19},         // ERROR_WRITE_PROTECT
    {EBUSY, 32},         // ERROR_SHARING_VIOLATION
    {EAGAIN, 32},        //
    {ETXTBSY, 32},       //
    {EEXIST, 80},        // ERROR_FILE_EXISTS
    {EEXIST, 183},       // ERROR_ALREADY_EXISTS, set directly by rename and make-directory
    {EINVAL, 87},        // ERROR_INVALID_PARAMETER
    {ENOSPC, 112},       // ERROR_DISK_FULL
    {EDQUOT, 112},       //
    {ENOTEMPTY, 145},    // ERROR_DIR_NOT_EMPTY
    {ENAMETOOLONG, 206}, // ERROR_FILENAME_EXCED_RANGE
    {EIO, 1117},         // ERROR_IO_DEVICE
    {ELOOP, 1921},       // ERROR_CANT_RESOLVE_FILENAME
};

// An errno without a Windows counterpart keeps its own number under the application bit, so its
// host text can still be shown.
constexpr std::uint32_t kHostErrnoBit = 0x20000000;

int ErrnoForCode(std::uint32_t code) {
    if (code & kHostErrnoBit) {
        return static_cast<int>(code & ~kHostErrnoBit);
    }
    for (const auto& entry : kErrnoCodes) {
        if (entry.code == code) {
            return entry.err;
        }
    }
    return 0;
}

// strerror_r comes in a GNU and an XSI flavour; take whichever the library has.
[[maybe_unused]] const char* StrerrorResult(int result, const char* buffer) {
    return result == 0 ? buffer : "";
}
[[maybe_unused]] const char* StrerrorResult(const char* result, const char*) {
    return result;
}

} // namespace

void SetLastSystemError(std::uint32_t code) {
    lastError = code;
}

void SetLastSystemErrorFromErrno(int err) {
    if (err == 0) {
        lastError = 0;
        return;
    }
    for (const auto& entry : kErrnoCodes) {
        if (entry.err == err) {
            lastError = entry.code;
            return;
        }
    }
    lastError = kHostErrnoBit | static_cast<std::uint32_t>(err);
}

std::uint32_t LastSystemError() {
    return lastError;
}

std::string SystemErrorText(std::uint32_t code) {
    const int err = ErrnoForCode(code);
    if (err <= 0) {
        return {};
    }
    char buffer[256] = {};
    const char* host = StrerrorResult(strerror_r(err, buffer, sizeof buffer), buffer);
    // The host text is in the locale's encoding (Qt sets the locale).
    std::string text = FromUnicode(QString::fromLocal8Bit(host));
    while (!text.empty()) {
        const auto last = static_cast<unsigned char>(text.back());
        if (last > ' ' && last != '.') {
            break;
        }
        text.pop_back();
    }
    // The message formatter reads into 256 characters; a text that does not fit gives nothing.
    if (text.size() > 255) {
        return {};
    }
    return text;
}

} // namespace korvel::platform
