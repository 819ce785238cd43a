/*
 * Implements the path text rules on Windows-1252 byte strings, where either slash separates and a
 * control is a byte below 0x20 or 0x7F. IsBelowDirectory compares both sides after MapSlashes, and
 * IsPlainPeerPath checks components split at either slash.
 */
#include "server/line_paths.h"

#include "config/notation.h"

namespace korvel {
namespace {

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

bool IsControl(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code < 0x20 || code == 0x7F;
}

} // namespace

std::string MapSlashes(std::string_view text) {
    std::string slashed(text);
    for (char& c : slashed) {
        if (c == '/')
            c = '\\';
    }
    std::string result;
    result.reserve(slashed.size());
    for (std::size_t i = 0; i < slashed.size(); ++i) {
        result.push_back(slashed[i]);
        if (slashed[i] == '\\' && i + 1 < slashed.size() && slashed[i + 1] == '\\')
            ++i; // the pair becomes one; the next character starts a new pair
    }
    return result;
}

std::string StripLeadingSlashes(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && IsSeparator(text[start]))
        ++start;
    return std::string(text.substr(start));
}

bool IsPlainPeerPath(std::string_view serverPath) {
    std::size_t start = 0;
    // The loop runs while start <= size, so an empty path, a trailing separator or "a//b" each
    // yields an empty component, which passes.
    while (start <= serverPath.size()) {
        std::size_t end = start;
        while (end < serverPath.size() && !IsSeparator(serverPath[end]))
            ++end;
        const std::string_view name = serverPath.substr(start, end - start);
        if (name == "." || name == "..")
            return false;
        for (char c : name) {
            if (c == ':' || IsControl(c))
                return false;
        }
        start = end + 1;
    }
    return true;
}

bool IsBelowDirectory(std::string_view lineDir, std::string_view localPath) {
    std::string dir = MapSlashes(lineDir);
    // Trailing separators are trimmed so that "C:\Data\" and "C:\Data" compare the same; a
    // directory made only of slashes becomes empty and is refused.
    while (!dir.empty() && dir.back() == '\\')
        dir.pop_back();
    if (dir.empty())
        return false; // an empty directory would make every peer path a host path
    const std::string path = MapSlashes(localPath);
    // The comparison is byte-exact, so a path differing only in letter case counts as outside.
    if (path.compare(0, dir.size(), dir) != 0)
        return false;
    // The boundary test stops a sibling prefix: with dir "C:\Data", "C:\Data\f" passes but
    // "C:\DataX\f" does not.
    return path.size() == dir.size() || path[dir.size()] == '\\';
}

std::string VisibleControls(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (char c : text) {
        if (IsControl(c))
            result += VisualChar(static_cast<unsigned char>(c));
        else
            result.push_back(c);
    }
    return result;
}

} // namespace korvel
