#pragma once
// The peer's virtual paths: one function makes every argument absolute against the current
// directory, so no event ever sees "." or "..", a backslash, or a path above "/".

#include <optional>
#include <string>

namespace korvel::ftp::server {

// "/" for the root, otherwise "/a/b" without a trailing slash. None when a name or the whole path
// is longer than the limits allow.
std::optional<std::string> ResolvePath(const std::string& currentDir, const std::string& argument);

// The last component of an absolute path ("" for "/"), and the path of its parent.
std::string BaseName(const std::string& absolutePath);
std::string ParentPath(const std::string& absolutePath);

} // namespace korvel::ftp::server
