#pragma once
// A directory entry as the engine hands it across: parsed from a LIST line by the client, or
// given by an event handler to the server, which formats it as a Unix long listing line.

#include <QDateTime>
#include <cstdint>
#include <string>

namespace korvel::ftp {

enum class EntryKind { Directory, File, Link, Other };

struct DirEntry {
    std::string name; // Windows-1252 bytes as they travel on the wire
    EntryKind kind = EntryKind::File;
    std::int64_t size = 0;
    QDateTime modified; // local time; invalid when unknown
};

} // namespace korvel::ftp
