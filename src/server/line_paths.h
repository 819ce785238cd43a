#pragma once
// Text operations on the built-in server's paths that need no settings: the slash mapping, the
// stripping of leading slashes, and the checks that keep a peer inside its line's directory.

#include <string>
#include <string_view>

namespace korvel {

// "/" becomes "\", then "\\" becomes "\" in one pass from the left (three in a row give two).
std::string MapSlashes(std::string_view text);

// Removes every "/" and "\" at the start.
std::string StripLeadingSlashes(std::string_view text);

// Whether every component of a peer's path is a plain name: not "." or "..", and holding no ":"
// and no control character. Such a path appended to a directory cannot leave it, also on a
// system where a ":" inside a path names a drive or a stream.
bool IsPlainPeerPath(std::string_view serverPath);

// Whether localPath is lineDir itself or lies below it, compared as mapped program paths.
bool IsBelowDirectory(std::string_view lineDir, std::string_view localPath);

// Control characters written as notation tokens ("[TAB]"), everything else unchanged, so that a
// peer's name cannot put control characters into the status line.
std::string VisibleControls(std::string_view text);

} // namespace korvel
