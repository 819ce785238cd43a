#pragma once
// Reading the lines of a LIST reply. Only Unix long-listing lines are parsed here; any other
// line (DOS style, "total N") gives no entry and is left to the caller's own parsing.

#include "ftp/entry.h"

#include <QDateTime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::ftp {

// Splits listing data into lines at LF, dropping a CR before it; a last line without LF counts.
std::vector<std::string> SplitListingLines(std::string_view data);

// Parses one Unix long-listing line ("-rw-r--r-- 1 u g 31 Dec 15 06:53 name"). The time is taken
// as local time; a "Mon DD HH:MM" date gets the latest year that puts it no more than a day
// after `now`. A symlink "a -> b" gives the link's own name "a".
std::optional<DirEntry> ParseUnixListLine(std::string_view line,
                                          const QDateTime& now = QDateTime::currentDateTime());

} // namespace korvel::ftp
