#pragma once
// The numbered lines of Varnex.ini as the main window reads them: server lines with their login,
// the FTP client's settings, and the local program list read from a directory's index table.

#include "ftp/client/session.h"

#include <string>
#include <vector>

namespace korvel {

struct ServerLine {
    std::string host;
    std::string user;
    std::string password; // never shown or logged
};

// [FTP] HostN / UserN. UserN is "user" or "user/password" (split at the first "/"); without "/"
// the password is [Program] FTPPassord of Tavo.ini, read now.
ServerLine ReadServerLine(const std::string& localIniFile, int line);

// The client's passive mode, ports and external address from [FTPClient], applied over `base`.
ftp::ClientOptions ReadClientOptions(const std::string& localIniFile, ftp::ClientOptions base = {});

// The names of a numbered list ([Lokal] NavnN or [FTP] NavnN), up to the first empty one.
std::vector<std::string> ReadLineNames(const std::string& localIniFile, const std::string& section,
                                       const std::string& word);

// The items of the local program list from directory + "\Index.Tbl": the heading skipped, each
// entry as its name padded to 13 characters and its trimmed comment, ordered by the number in the
// name (equal numbers: the later line first). Empty when the table cannot be read.
std::vector<std::string> ReadLocalProgramList(const std::string& directory);

// Characters 1-12 (the name) and 13-62 (the comment) of a list item, trimmed.
std::string ItemName(const std::string& item);
std::string ItemComment(const std::string& item);

} // namespace korvel
