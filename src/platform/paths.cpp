/*
 * Maps Windows-style program paths onto the host file system: a drive letter becomes a drive_x
 * directory under a root chosen from environment variables, "." and ".." are resolved as text, and
 * each component is taken exactly or else matched case-insensitively in its existing directory, so
 * a name from settings finds its file whatever its case.
 */
#include "platform/paths.h"

#include "platform/text.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>
#include <sys/stat.h>
#include <vector>

namespace korvel::platform {
namespace {

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// lstat, so a dangling symbolic link still counts and is kept as named.
bool EntryExists(const QString& hostPath) {
    struct stat st {};
    return ::lstat(QFile::encodeName(hostPath).constData(), &st) == 0;
}

bool IsDirectory(const QString& hostPath) {
    struct stat st {};
    return ::stat(QFile::encodeName(hostPath).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

QString Join(const QString& dir, const QString& name) {
    return dir.endsWith(u'/') ? dir + name : dir + u'/' + name;
}

// The entry of dir whose name equals name by the Windows-1252 case rules; empty when none.
// Sorted, so that a directory holding two such names always gives the same one.
QString FindNoCase(const QString& dir, std::string_view name) {
    const std::string wanted = UpperText(name);
    // Hidden entries are listed too, so names beginning with a dot can match.
    const QStringList entries = QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (UpperText(FromUnicode(entry)) == wanted)
            return entry;
    }
    return {};
}

} // namespace

// TAVO_DRIVES wins when set; an unset, empty or relative XDG_DATA_HOME falls back to
// ~/.local/share, and "tavo" is appended in both cases.
QString DrivesRoot() {
    const QString drives = qEnvironmentVariable("TAVO_DRIVES");
    if (!drives.isEmpty())
        return QDir::cleanPath(drives);
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || QDir::isRelativePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data + QStringLiteral("/tavo"));
}

QString HostPath(std::string_view programPath) {
    if (programPath.empty())
        return {};

    QString root;
    std::string_view rest = programPath;
    const char first = programPath[0];
    if (programPath.size() >= 2 && programPath[1] == ':' &&
        ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
        // OR with 0x20 lowercases an ASCII letter, so "C:" and "c:" share drive_c.
        const char drive = static_cast<char>(first | 0x20);
        root = DrivesRoot() + QStringLiteral("/drive_") + QChar::fromLatin1(drive);
        rest = programPath.substr(2);
    } else if (IsSeparator(first)) {
        root = QStringLiteral("/");
    } else {
        // Neither a drive nor a leading separator: relative to the current directory.
        root = QDir::currentPath();
    }

    // Components, with "." dropped and ".." taken back (never above the root).
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    // Empty parts from doubled or trailing separators are dropped. Example: for "C:\a\\.\b\..\c"
    // the rest splits into "", "a", "", ".", "b", "..", "c" and keeps a, c.
    while (pos <= rest.size()) {
        std::size_t end = pos;
        while (end < rest.size() && !IsSeparator(rest[end]))
            ++end;
        const std::string_view part = rest.substr(pos, end - pos);
        if (part == "..") {
            // ".." at the root is ignored, so the path never climbs above it.
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }

    QString host = root;
    bool resolving = true;
    for (const std::string_view part : parts) {
        const QString name = ToUnicode(part);
        QString next = Join(host, name);
        // An exact match is kept; only a missing name lists its directory.
        if (resolving && !EntryExists(next)) {
            const QString found = IsDirectory(host) ? FindNoCase(host, part) : QString();
            if (found.isEmpty())
                resolving = false; // nothing below a missing component can exist
            else
                next = Join(host, found);
        }
        host = next;
    }
    return host;
}

std::string ExecutableDir() {
    // Made absolute and cleaned in both cases, and given a trailing "/".
    QString dir = qEnvironmentVariable("KORVEL_HOME");
    if (dir.isEmpty())
        dir = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return FromUnicode(dir);
}

std::string ExecutableName() {
    return FromUnicode(
        QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).fileName());
}

// Example: "index.tbl" gives false, "Temp\index.tbl" true; "C:index.tbl" holds no separator and
// gives false.
bool IsFullPath(std::string_view programPath) {
    return programPath.find_first_of("\\/") != std::string_view::npos;
}

} // namespace korvel::platform
