#pragma once
// Windows-style paths from settings ("C:\Tavo\Temp\index.tbl") mapped onto the host file system.

#include <QString>
#include <string>
#include <string_view>

namespace korvel::platform {

// Maps a program path (Windows-1252, "\" or "/" as separators) to a host path:
// "X:\a\b" -> ${TAVO_DRIVES:-${XDG_DATA_HOME:-~/.local/share}/tavo}/drive_x/a/b; a path that begins
// with "\" or "/" is a host path. Components that do not exist exactly are looked up
// case-insensitively, so an existing file is found whatever the case it was named in.
QString HostPath(std::string_view programPath);

// The directory of the running executable, KORVEL_HOME when set, as program text ending in "/".
std::string ExecutableDir();

// The file name of the running executable without its directory ("Korvel").
std::string ExecutableName();

// The host directory that holds the drive_x directories (see HostPath).
QString DrivesRoot();

// Whether a program path names its directory: it holds a "\" or a "/". A bare file name does not.
bool IsFullPath(std::string_view programPath);

} // namespace korvel::platform
