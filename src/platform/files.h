#pragma once
// File operations on program paths (mapped through HostPath) with the Windows share modes the
// program relies on. Share modes hold among the program's own opens through one process-wide
// table of open files (keyed by the file's identity, so any spelling or case of its name is the
// same file) and towards other processes through advisory locks (flock). Failures set the last
// system error in the Windows numbering.

#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::platform {

inline constexpr std::uint32_t kErrorAccessDenied = 5;
inline constexpr std::uint32_t kErrorSharingViolation = 32;
inline constexpr std::uint32_t kErrorAlreadyExists = 183;

// The ways the program opens a file.
enum class ShareOpen {
    AppendExisting,  // existing file, write, positioned at its end; no sharing
    EmptyExisting,   // existing file, write, emptied first (same file, not re-created); no sharing
    CreateOrReplace, // created, or an existing file emptied; no sharing
    ReadShared,      // existing file, read; others may read, not write
    ReadExclusive,   // existing file, read; no sharing
};

// A file stream that holds its share entry from open until close or destruction.
class SharedFile : public QIODevice {
public:
    explicit SharedFile(std::string programPath, QObject* parent = nullptr);
    ~SharedFile() override;
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    // False on failure, with errorString() and the last system error set (a conflicting open:
    // code 32, the sharing violation).
    bool open(ShareOpen how);
    void close() override;

    bool isSequential() const override { return false; }
    qint64 size() const override;
    bool seek(qint64 pos) override;
    bool atEnd() const override;

    const std::string& programPath() const { return programPath_; }
    // The host file opened (empty before open).
    QString hostPath() const { return hostPath_; }
    // errorString() as Windows-1252 program text.
    std::string errorText() const;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    // Only the share-mode open is offered.
    bool open(OpenMode mode) override;
    bool Fail(std::uint32_t code);
    bool FailErrno(int err);
    void Release();

    std::string programPath_;
    QString hostPath_;
    QFile file_;
    std::uint64_t entry_ = 0; // id in the table of open files, 0 when not registered
};

// Whether a file (not a directory) or a directory of that program path exists.
bool FileExists(std::string_view programPath);
bool DirectoryExists(std::string_view programPath);

// Last-write time in local time at two-second resolution (the odd second dropped); none when
// the path does not exist.
std::optional<QDateTime> LastWriteTime(std::string_view programPath);

// Each returns false and sets the last system error on failure. A file that the program has open
// cannot be deleted or renamed (sharing violation), as on Windows.
bool DeleteFile(std::string_view programPath);
// Never replaces an existing file (already exists). Renaming a file to its own name in another
// case changes the case.
bool RenameFile(std::string_view from, std::string_view to);
bool MakeDirectory(std::string_view programPath);   // one level
bool RemoveDirectory(std::string_view programPath); // empty directory only

} // namespace korvel::platform
