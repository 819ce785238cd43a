#pragma once
// The remote pane's rules, reachable without widgets: how raw LIST lines become entries, the kind
// and size texts, and the pane's order.

#include "ftp/entry.h"

#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::ftp {
class ClientSession;
struct Listing;
} // namespace korvel::ftp

namespace korvel {

// One entry of the remote list.
struct RemoteEntry {
    std::string name; // Windows-1252
    ftp::EntryKind kind = ftp::EntryKind::File;
    std::int64_t size = 0; // -1: the server gave none
    QDateTime modified;    // local time; invalid: the server gave none
    // 0 for a directory, 1 for everything else: what the sort, selection and commands test.
    int marker() const { return kind == ftp::EntryKind::Directory ? 0 : 1; }
};

struct DosLine {
    std::string name;
    std::int32_t size = 0;
    bool isDirectory = false;
    QDateTime time;
};

// A DOS-style listing line ("07-15-09  02:30PM    1234567 O1234.NC"); none when refused. `now`
// stands in for a date and time the line cannot form.
std::optional<DosLine> ParseDosLine(std::string_view line,
                                    const QDateTime& now = QDateTime::currentDateTime());

// "Katalog", "Fil", "NC Fil", "Link", "Annet".
std::string KindText(ftp::EntryKind kind, std::string_view fileName);

// The "### ### ##0" pattern: 12 -> "  12", 1234 -> " 1 234", -1 -> "-  1".
std::string SizeText(std::int64_t size);

// The "Modified" column: short date and time, the time left out at exactly midnight; empty for
// an unknown time.
QString TimeText(const QDateTime& time);

// Directories first, then names in Windows-1252 byte order; <0, 0, >0.
int CompareRemoteEntries(int markerA, std::string_view nameA, int markerB, std::string_view nameB);

// The entries a listing shows. The engine's parsed entries when it gave any; otherwise the raw
// lines from the second on, each read Unix-style (a line holding "rw", with SIZE and MDTM asked
// of the server per name) and DOS-style, every reading that accepts the line adding an entry.
std::vector<RemoteEntry> EntriesOfListing(const ftp::Listing& listing, ftp::ClientSession& session);

} // namespace korvel
