#pragma once
// Directory listings as the peer reads them: Unix long lines for LIST, bare names for NLST.

#include "ftp/entry.h"

#include <QDateTime>
#include <string>
#include <vector>

namespace korvel::ftp::server {

// "drwxr-xr-x 1 owner group 0 Dec 15 06:53 name" with CRLF; entries older than about six months
// (or in the future) show their year in place of the time, as ls does.
std::string FormatListLine(const DirEntry& entry, const QDateTime& now);
std::string FormatListing(const std::vector<DirEntry>& entries, const QDateTime& now);
// One name a line; "." and ".." are left out.
std::string FormatNameList(const std::vector<DirEntry>& entries);

// A name that would break the listing's lines (or could never be addressed) is not listed.
bool IsListableName(const std::string& name);

} // namespace korvel::ftp::server
