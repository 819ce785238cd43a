#include "index/index.h"

#include "config/helpers.h"
#include "config/notation.h"
#include "config/store.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/syserror.h"
#include "platform/text.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <memory>
#include <mutex>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace korvel {
namespace {

constexpr char kCtrlZ = 26;

std::mutex sectionMutex;
std::string headingSection;
bool headingSectionSet = false;

// The one open output file of the writer.
std::unique_ptr<platform::SharedFile> output;

// Ends the calling operation with the last system error, which the failed call has set.
[[noreturn]] void FailWithLastError(const std::string& what, const std::string& path) {
    std::string text = what + path;
    const std::string reason = platform::SystemErrorText(platform::LastSystemError());
    if (!reason.empty()) {
        text += ": " + reason;
    }
    throw IndexFileError(text);
}

[[noreturn]] void FailWithErrno(const std::string& what, const std::string& path, int err) {
    platform::SetLastSystemErrorFromErrno(err != 0 ? err : EIO);
    FailWithLastError(what, path);
}

// The table's lines as stored: a line ends at CR LF or a lone LF, a Ctrl-Z ends the file, and
// the last line needs no line end. Nothing else is touched, so a merge copies lines byte for byte.
std::vector<std::string> SplitLines(std::string_view data) {
    if (const auto end = data.find(kCtrlZ); end != std::string_view::npos) {
        data = data.substr(0, end);
    }
    std::vector<std::string> lines;
    while (!data.empty()) {
        const auto lf = data.find('\n');
        std::string_view line = data.substr(0, lf);
        data = lf == std::string_view::npos ? std::string_view() : data.substr(lf + 1);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines.emplace_back(line);
    }
    return lines;
}

// The whole table, read with others allowed to read but not to write meanwhile.
std::string ReadWhole(const std::string& path) {
    platform::SharedFile file(path);
    if (!file.open(platform::ShareOpen::ReadShared)) {
        FailWithLastError("Kan ikke \xe5pne ", path);
    }
    std::string data;
    char block[65536];
    for (;;) {
        errno = 0;
        const qint64 got = file.read(block, sizeof block);
        if (got < 0) {
            FailWithErrno("Kan ikke lese ", path, errno);
        }
        if (got == 0) {
            return data;
        }
        data.append(block, static_cast<std::size_t>(got));
    }
}

std::vector<std::string> ReadTable(const std::string& tablePath) {
    return SplitLines(ReadWhole(tablePath));
}

bool SameName(const std::string& stored, const std::string& wanted) {
    return stored.size() == wanted.size() && UpperText(stored) == UpperText(wanted);
}

void WriteLine(std::string_view line) {
    if (!output || !output->isOpen()) {
        throw IndexFileError(std::string("Kan ikke skrive ") + kTempIndexTable +
                             ": filen er ikke \xe5pen");
    }
    std::string bytes(line);
    bytes += "\r\n";
    errno = 0;
    if (output->write(bytes.data(), static_cast<qint64>(bytes.size())) !=
        static_cast<qint64>(bytes.size())) {
        FailWithErrno("Kan ikke skrive ", kTempIndexTable, errno);
    }
}

// Replaces the table with the temporary table's content in one step. QSaveFile writes beside the
// table and renames over it, so no reader ever sees a truncated table. False, with the last system
// error set, when the table could not be replaced.
bool ReplaceWithTempTable(const std::string& tablePath) {
    std::string data;
    try {
        data = ReadWhole(kTempIndexTable);
    } catch (const IndexFileError&) {
        return false;
    }
    int err = 0;
    auto failed = [&err] {
        // A failure Qt detects itself (the target is a directory) leaves no errno; Windows
        // reports such a copy as access denied.
        err = errno != 0 ? errno : EACCES;
        return false;
    };
    const auto size = static_cast<qint64>(data.size());
    QSaveFile target(platform::HostPath(tablePath));
    errno = 0;
    // Unbuffered, so a short write shows at the write, not after the commit.
    bool ok = target.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || failed();
    errno = 0;
    ok = ok && (target.write(data.data(), size) == size || failed());
    // On the disk before it takes the old table's place, so a power cut leaves one or the other.
    errno = 0;
    ok = ok && (::fsync(target.handle()) == 0 || failed());
    if (!ok) {
        target.cancelWriting();
    }
    errno = 0;
    ok = ok && (target.commit() || failed());
    platform::SetLastSystemErrorFromErrno(ok ? 0 : err);
    return ok;
}

} // namespace

void MakeTempIndexDir() {
    QDir().mkpath(platform::HostPath(kTempIndexDir));
}

void SetIndexHeadingSection(const std::string& localIniFile) {
    std::lock_guard lock(sectionMutex);
    headingSection = localIniFile;
    headingSectionSet = true;
}

std::string IndexHeading() {
    std::string section;
    {
        std::lock_guard lock(sectionMutex);
        if (!headingSectionSet) {
            headingSection = platform::ExecutableDir() + "Varnex.ini";
            headingSectionSet = true;
        }
        section = headingSection;
    }
    std::string heading = ReadSharedSetting(section, "Heading", kDefaultIndexHeading);
    DecodeVisual(heading);
    return heading;
}

void BeginIndexTable(bool withHeading) {
    output.reset();
    auto file = std::make_unique<platform::SharedFile>(kTempIndexTable);
    if (!file->open(platform::ShareOpen::CreateOrReplace)) {
        ShowMessageBox("Feil", std::string("Kan ikke \xe5pne ") + kTempIndexTable);
        return;
    }
    output = std::move(file);
    if (withHeading) {
        WriteLine(IndexHeading());
    }
}

void WriteIndexEntry(const std::string& fileName, const std::string& comment) {
    WriteLine(fileName + '\t' + comment);
}

void EndIndexTable() {
    // Written unbuffered: every line is on the file already.
    output.reset();
}

void NewIndexTable(const std::string& fileName, const std::string& comment) {
    BeginIndexTable(true);
    WriteIndexEntry(fileName, comment);
    EndIndexTable();
}

std::string LookupComment(const std::string& tablePath, const std::string& fileName) {
    if (!platform::FileExists(tablePath)) {
        return {};
    }
    const std::vector<std::string> lines = ReadTable(tablePath);
    std::string comment;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string rest = lines[i];
        if (SameName(SplitAtChar('\t', rest), fileName)) {
            comment = std::move(rest);
        }
    }
    return comment;
}

void MergeIndexEntry(const std::string& tablePath, const std::string& fileName,
                     const std::string& comment) {
    if (!platform::FileExists(tablePath) || QFileInfo(platform::HostPath(tablePath)).size() == 0) {
        NewIndexTable(fileName, comment);
    } else {
        // Read whole before the temporary table is emptied: the table may be the temporary
        // table itself.
        std::vector<std::string> lines = ReadTable(tablePath);
        if (lines.empty()) {
            // Only a Ctrl-Z: its first line reads as empty, and stays a line of its own so the
            // entry is not taken for the heading.
            lines.emplace_back();
        }
        BeginIndexTable(false);
        bool matched = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            std::string rest = lines[i];
            if (i > 0 && SameName(SplitAtChar('\t', rest), fileName)) {
                WriteIndexEntry(fileName, comment);
                matched = true;
            } else {
                WriteLine(lines[i]);
            }
        }
        if (!matched) {
            WriteIndexEntry(fileName, comment);
        }
        EndIndexTable();
    }
    if (!ReplaceWithTempTable(tablePath)) {
        ShowSystemError();
    }
}

QDateTime IndexFileTime(const std::string& path) {
    if (!platform::FileExists(path)) {
        return {};
    }
    return platform::LastWriteTime(path).value_or(QDateTime());
}

} // namespace korvel
