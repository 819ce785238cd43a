/*
 * Implements Windows share modes on a POSIX file system. SharedFile::open opens a descriptor and
 * refuses non-regular files, and files with no write bit when writing. Under tableMutex it checks
 * the new Access against every Entry of the same FileId and takes a non-blocking flock, then
 * empties the file if asked and registers its own Entry; close and destruction remove it.
 * DeleteFile and RenameFile take the same mutex and refuse any file that has an entry, and every
 * failure leaves a Windows-numbered last system error.
 */
#include "platform/files.h"

#include "platform/paths.h"
#include "platform/syserror.h"
#include "platform/text.h"

#include <QDir>
#include <QFileInfo>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace korvel::platform {
namespace {

// Identity by device and inode, so every name, case or link of one file meets the same entries.
struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId&) const = default;
};

// What an open does (read, write) and what it lets other opens do meanwhile (shareRead,
// shareWrite).
struct Access {
    bool read;
    bool write;
    bool shareRead;
    bool shareWrite;
};

// id matches the owning stream's entry_, so Release removes that one open even when the same file
// is open more than once.
struct Entry {
    std::uint64_t id;
    FileId file;
    Access access;
};

// The process-wide table of open files. Also held across a delete or rename, so that no open
// slips in between the check and the change.
std::mutex tableMutex;
std::vector<Entry> openFiles;
std::uint64_t nextEntry = 1;

Access AccessOf(ShareOpen how) {
    switch (how) {
    case ShareOpen::AppendExisting:
    case ShareOpen::EmptyExisting:
    case ShareOpen::CreateOrReplace:
        return {false, true, false, false};
    case ShareOpen::ReadShared:
        return {true, false, true, false};
    case ShareOpen::ReadExclusive:
        return {true, false, false, false};
    }
    return {false, false, false, false};
}

// Checked both ways: each open must allow what the other does. Example: held ReadShared {read,
// shareRead}; a second ReadShared passes, a ReadExclusive fails on held.read without
// wanted.shareRead, and a write fails on wanted.write without held.shareWrite.
bool Conflicts(const Access& wanted, const Access& held) {
    return (wanted.read && !held.shareRead) || (wanted.write && !held.shareWrite) ||
           (held.read && !wanted.shareRead) || (held.write && !wanted.shareWrite);
}

bool IsOpenInProcess(const FileId& file) {
    for (const Entry& entry : openFiles) {
        if (entry.file == file)
            return true;
    }
    return false;
}

QByteArray Native(const QString& hostPath) {
    return QFile::encodeName(hostPath);
}

bool StatPath(const QString& hostPath, struct stat& st) {
    return !hostPath.isEmpty() && ::stat(Native(hostPath).constData(), &st) == 0;
}

bool FailWithErrno(int err) {
    SetLastSystemErrorFromErrno(err);
    return false;
}

bool FailWithCode(std::uint32_t code) {
    SetLastSystemError(code);
    return false;
}

// A drive's root always exists on Windows; here its directory is made on first use.
void EnsureDriveRoot(std::string_view programPath) {
    // Only an ASCII letter followed by ":" names a drive, the same letters HostPath maps.
    const auto letter = static_cast<unsigned char>(programPath.empty() ? 0 : programPath[0]);
    if (programPath.size() >= 2 && programPath[1] == ':' && letter < 0x80 && std::isalpha(letter))
        QDir().mkpath(HostPath(programPath.substr(0, 2)));
}

std::string_view LastComponent(std::string_view programPath) {
    const std::size_t sep = programPath.find_last_of("\\/");
    return sep == std::string_view::npos ? programPath : programPath.substr(sep + 1);
}

} // namespace

SharedFile::SharedFile(std::string programPath, QObject* parent)
    : QIODevice(parent), programPath_(std::move(programPath)) {}

SharedFile::~SharedFile() {
    SharedFile::close();
}

// Hidden and always false, so every open goes through the share table.
bool SharedFile::open(OpenMode) {
    setErrorString(QStringLiteral("A shared file is opened with a share mode"));
    return false;
}

// Sets the last system error and an error string naming the program path with that code's text;
// returns false so callers can return it directly.
bool SharedFile::Fail(std::uint32_t code) {
    SetLastSystemError(code);
    setErrorString(QStringLiteral("Cannot open file \"%1\". %2")
                       .arg(ToUnicode(programPath_), ToUnicode(SystemErrorText(code))));
    return false;
}

bool SharedFile::FailErrno(int err) {
    SetLastSystemErrorFromErrno(err);
    return Fail(LastSystemError());
}

// The steps keep this order: open and check the descriptor, then under tableMutex compare with the
// table and take the lock, and only then truncate, so an open that conflicts never empties a file
// another stream holds.
bool SharedFile::open(ShareOpen how) {
    if (isOpen())
        return Fail(kErrorAccessDenied);
    const Access access = AccessOf(how);
    if (how == ShareOpen::CreateOrReplace)
        EnsureDriveRoot(programPath_);
    hostPath_ = HostPath(programPath_);
    if (hostPath_.isEmpty())
        return FailErrno(ENOENT);

    // O_CREAT only for CreateOrReplace, so every other mode fails with ENOENT on a missing file;
    // emptying waits for ftruncate below.
    int flags = O_CLOEXEC | (access.write ? O_WRONLY : O_RDONLY);
    if (how == ShareOpen::CreateOrReplace)
        flags |= O_CREAT;
    const int fd = ::open(Native(hostPath_).constData(), flags, 0666);
    if (fd < 0)
        return FailErrno(errno);
    struct stat st {};
    // A file without any write permission bit is read-only, for root as well (as the read-only
    // attribute is on Windows).
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (access.write && (st.st_mode & 0222) == 0)) {
        ::close(fd);
        return Fail(kErrorAccessDenied);
    }

    std::lock_guard lock(tableMutex);
    const FileId file{st.st_dev, st.st_ino};
    for (const Entry& entry : openFiles) {
        if (entry.file == file && Conflicts(access, entry.access)) {
            ::close(fd);
            return Fail(kErrorSharingViolation);
        }
    }
    // Towards other processes: readers that let others read share the lock, all else is alone.
    const bool shared = access.read && access.shareRead;
    // Only EWOULDBLOCK counts as a conflict; any other flock failure lets the open go on without a
    // lock.
    if (::flock(fd, (shared ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return Fail(kErrorSharingViolation);
    }
    // Emptied only now that the open is known not to conflict with one that reads it.
    if ((how == ShareOpen::EmptyExisting || how == ShareOpen::CreateOrReplace) &&
        ::ftruncate(fd, 0) != 0) {
        const int err = errno;
        ::close(fd);
        return FailErrno(err);
    }
    const OpenMode mode = (access.write ? WriteOnly : ReadOnly) | Unbuffered;
    if (!file_.open(fd, mode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Fail(kErrorAccessDenied);
    }
    // Registered only after every check has passed, so a failed open leaves no entry and entry_ at
    // 0.
    entry_ = nextEntry++;
    openFiles.push_back({entry_, file, access});
    QIODevice::open(mode);
    if (how == ShareOpen::AppendExisting)
        seek(file_.size());
    return true;
}

void SharedFile::close() {
    if (!isOpen() && entry_ == 0)
        return;
    if (isOpen())
        QIODevice::close();
    file_.close(); // releases the advisory lock with the descriptor
    Release();
}

void SharedFile::Release() {
    std::lock_guard lock(tableMutex);
    std::erase_if(openFiles, [this](const Entry& entry) { return entry.id == entry_; });
    entry_ = 0;
}

qint64 SharedFile::size() const {
    if (file_.isOpen())
        return file_.size();
    return QIODevice::size();
}

// The device position follows only when file_ has moved, so the two stay together.
bool SharedFile::seek(qint64 pos) {
    if (!file_.seek(pos))
        return false;
    return QIODevice::seek(pos);
}

bool SharedFile::atEnd() const {
    return !isOpen() || pos() >= size();
}

std::string SharedFile::errorText() const {
    return FromUnicode(errorString());
}

// A failed read or write copies file_'s message into this device's error string, where errorText
// finds it.
qint64 SharedFile::readData(char* data, qint64 maxSize) {
    const qint64 got = file_.read(data, maxSize);
    if (got < 0)
        setErrorString(file_.errorString());
    return got;
}

qint64 SharedFile::writeData(const char* data, qint64 size) {
    const qint64 written = file_.write(data, size);
    if (written < 0)
        setErrorString(file_.errorString());
    return written;
}

bool FileExists(std::string_view programPath) {
    struct stat st {};
    return StatPath(HostPath(programPath), st) && S_ISREG(st.st_mode);
}

bool DirectoryExists(std::string_view programPath) {
    struct stat st {};
    return StatPath(HostPath(programPath), st) && S_ISDIR(st.st_mode);
}

std::optional<QDateTime> LastWriteTime(std::string_view programPath) {
    struct stat st {};
    if (!StatPath(HostPath(programPath), st))
        return std::nullopt;
    // Odd seconds are dropped: a modification time of 12:00:05 gives 12:00:04, one of 12:00:04
    // stays.
    const QDateTime time = QDateTime::fromSecsSinceEpoch(st.st_mtime, Qt::LocalTime);
    return time.addSecs(-(time.time().second() % 2));
}

// lstat, so a symbolic link is deleted itself, not its target. A directory gives access denied,
// and an empty host path gives file not found.
bool DeleteFile(std::string_view programPath) {
    const QString host = HostPath(programPath);
    std::lock_guard lock(tableMutex);
    struct stat st {};
    if (host.isEmpty() || ::lstat(Native(host).constData(), &st) != 0)
        return FailWithErrno(host.isEmpty() ? ENOENT : errno);
    if (S_ISDIR(st.st_mode))
        return FailWithCode(kErrorAccessDenied);
    if (IsOpenInProcess({st.st_dev, st.st_ino}))
        return FailWithCode(kErrorSharingViolation);
    if (::unlink(Native(host).constData()) != 0)
        return FailWithErrno(errno);
    return true;
}

// The source must exist and not be open in the program; the target must not exist unless it is the
// source under another spelling; then a rename that itself refuses to replace.
bool RenameFile(std::string_view from, std::string_view to) {
    const QString source = HostPath(from);
    QString target = HostPath(to);
    std::lock_guard lock(tableMutex);
    struct stat st {};
    if (source.isEmpty() || ::lstat(Native(source).constData(), &st) != 0)
        return FailWithErrno(source.isEmpty() ? ENOENT : errno);
    if (target.isEmpty())
        return FailWithErrno(ENOENT);
    if (IsOpenInProcess({st.st_dev, st.st_ino}))
        return FailWithCode(kErrorSharingViolation);
    struct stat existing {};
    if (::lstat(Native(target).constData(), &existing) == 0) {
        // HostPath may have found the target case-insensitively, so an existing target can be the
        // source itself. Example: renaming a.txt to A.TXT when only a.txt exists finds a.txt, same
        // inode, so target becomes its directory plus A.TXT.
        if (existing.st_dev != st.st_dev || existing.st_ino != st.st_ino)
            return FailWithCode(kErrorAlreadyExists);
        // The same file under another case: take the spelling asked for.
        target = QFileInfo(target).path() + u'/' + ToUnicode(LastComponent(to));
        if (target == source)
            return true;
    }
    if (::renameat2(AT_FDCWD, Native(source).constData(), AT_FDCWD, Native(target).constData(),
                    RENAME_NOREPLACE) != 0) {
        if (errno != EINVAL && errno != ENOSYS)
            return FailWithErrno(errno);
        // A file system without the no-replace flag: the check above has to do.
        if (::rename(Native(source).constData(), Native(target).constData()) != 0)
            return FailWithErrno(errno);
    }
    return true;
}

// One level, under an existing parent, except the drive directory, which is made here first. An
// existing entry gives already exists (183) instead of the errno mapping.
bool MakeDirectory(std::string_view programPath) {
    EnsureDriveRoot(programPath);
    const QString host = HostPath(programPath);
    if (host.isEmpty())
        return FailWithErrno(ENOENT);
    if (::mkdir(Native(host).constData(), 0777) != 0)
        return errno == EEXIST ? FailWithCode(kErrorAlreadyExists) : FailWithErrno(errno);
    return true;
}

bool RemoveDirectory(std::string_view programPath) {
    const QString host = HostPath(programPath);
    if (host.isEmpty() || ::rmdir(Native(host).constData()) != 0)
        return FailWithErrno(host.isEmpty() ? ENOENT : errno);
    return true;
}

} // namespace korvel::platform
