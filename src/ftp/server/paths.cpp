/*
 * Maps a peer's path argument onto an absolute virtual path. Backslashes become slashes, a
 * relative argument is joined to currentDir, and the result is split and rebuilt with empty and
 * "." parts dropped and ".." removing one part. For example, "/a" with "..\..\b" becomes
 * "/a/../../b", and that resolves to "/b".
 */
#include "ftp/server/paths.h"

#include "ftp/limits.h"

#include <vector>

namespace korvel::ftp::server {

std::optional<std::string> ResolvePath(const std::string& currentDir, const std::string& argument) {
    std::string joined = argument;
    for (char& c : joined) {
        if (c == '\\')
            c = '/';
    }
    if (joined.empty() || joined.front() != '/')
        joined = currentDir + "/" + joined;

    std::vector<std::string> parts;
    std::size_t start = 0;
    // The test uses <= so that the text after the last slash is handled as a part too.
    while (start <= joined.size()) {
        std::size_t end = joined.find('/', start);
        if (end == std::string::npos)
            end = joined.size();
        std::string name = joined.substr(start, end - start);
        if (name == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!name.empty() && name != ".") {
            if (name.size() > kMaxNameLength)
                return std::nullopt;
            parts.push_back(std::move(name));
        }
        start = end + 1;
    }

    std::string path;
    for (const std::string& name : parts)
        path += "/" + name;
    if (path.empty())
        path.assign(1, '/');
    if (path.size() > kMaxPathLength)
        return std::nullopt;
    return path;
}

std::string BaseName(const std::string& absolutePath) {
    return absolutePath.substr(absolutePath.rfind('/') + 1);
}

std::string ParentPath(const std::string& absolutePath) {
    const std::size_t slash = absolutePath.rfind('/');
    // The parent of "/a" is "/", because its only slash is at position 0.
    return slash == 0 || slash == std::string::npos ? "/" : absolutePath.substr(0, slash);
}

} // namespace korvel::ftp::server
