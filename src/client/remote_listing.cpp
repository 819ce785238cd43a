/*
 * Turns FTP directory listings into the remote pane's entries, and formats their kind, size and
 * time columns and their sort order. EntriesOfListing uses the engine's parsed entries when there
 * are any. Otherwise it reads each raw line both Unix-style and through ParseDosLine. For
 * Unix-style lines it asks the session for each name's size and modification time. The text
 * helpers and CompareRemoteEntries take plain values, so they run without any widget or session.
 */
#include "client/remote_listing.h"

#include "config/helpers.h"
#include "ftp/client/session.h"

#include <QLocale>
#include <algorithm>
#include <cstdlib>

namespace korvel {
namespace {

// Blanks and control characters at both ends go, as the design's Trim does.
std::string_view Trim(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ')
        text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

// Returns an empty view when `from` is at or past the end, where substr would throw for `from`
// beyond the size.
std::string_view Sub(std::string_view text, std::size_t from, std::size_t count) {
    return from < text.size() ? text.substr(from, count) : std::string_view();
}

// Text that is unparseable or outside the 32-bit range reads as 0; the month and day checks below
// then refuse it.
int IntOrZero(std::string_view text) {
    return ParseIntSyntax(text).value_or(0);
}

} // namespace

std::optional<DosLine> ParseDosLine(std::string_view line, const QDateTime& now) {
    // The MM-DD-YY date takes 9 characters, so a line of 20 or fewer cannot also hold a time and a
    // name.
    if (line.size() <= 20)
        return std::nullopt;
    if (line[2] != '-' || line[5] != '-' || line[8] != ' ')
        return std::nullopt;
    const int month = IntOrZero(line.substr(0, 2));
    const int day = IntOrZero(line.substr(3, 2));
    int year = IntOrZero(line.substr(6, 2));
    // Two-digit years are windowed: 09 becomes 2009, 50 becomes 1950.
    year += year < 50 ? 2000 : 1900;
    // A day such as 31 in a 30-day month passes here; QDate then rejects it, and `now` is used
    // instead.
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;

    std::string_view rest = Trim(line.substr(9));
    // From "02:30PM" this gives hour 2 and minute 30; rest[5] is 'P', so the hour becomes 14.
    int hour = IntOrZero(Sub(rest, 0, 2));
    const int minute = IntOrZero(Sub(rest, 3, 2));
    // Only "P" moves the hour; 12 stays 12 whatever follows, so "12:15AM" reads as 12:15.
    if (rest.size() > 5 && rest[5] == 'P' && hour < 12)
        hour += 12;
    const QDate date(year, month, day);
    const QTime time(hour, minute);
    DosLine result;
    // An impossible date such as 02-30-09, or an hour such as 25, falls back to `now` instead of
    // refusing the line.
    result.time = date.isValid() && time.isValid() ? QDateTime(date, time) : now;

    // Skips the 7-character "HH:MMxM" and one more: "02:30PM    1234567 O1234.NC" leaves "1234567
    // O1234.NC" after trimming.
    rest = Trim(Sub(rest, 8, std::string_view::npos));
    if (rest.starts_with("<DIR>")) {
        result.isDirectory = true;
        result.name = std::string(Trim(rest.substr(5)));
    } else if (const std::size_t blank = rest.find(' '); blank != std::string_view::npos) {
        // Sizes outside the 32-bit range, or written with separators, read as 0; the name is
        // everything after the first blank, blanks included.
        result.size = ParseIntSyntax(rest.substr(0, blank)).value_or(0);
        result.name = std::string(rest.substr(blank + 1));
    }
    // A file line with no blank after the size, or "<DIR>" with nothing after it, gives no name
    // and is refused.
    if (result.name.empty())
        return std::nullopt;
    return result;
}

// For a file the extension is the text after the last dot: "O1234.NC" gives "NC Fil", "README"
// gives "Fil".
std::string KindText(ftp::EntryKind kind, std::string_view fileName) {
    switch (kind) {
    case ftp::EntryKind::Directory:
        return "Katalog";
    case ftp::EntryKind::File: {
        const std::size_t dot = fileName.rfind('.');
        if (dot == std::string_view::npos || dot + 1 == fileName.size()) {
            // A name ending in "." has the extension "." alone: nothing after the dot.
            return dot == std::string_view::npos ? "Fil" : " Fil";
        }
        return std::string(fileName.substr(dot + 1)) + " Fil";
    }
    case ftp::EntryKind::Link:
        return "Link";
    case ftp::EntryKind::Other:
        break;
    }
    return "Annet";
}

std::string SizeText(std::int64_t size) {
    // The magnitude is formed as -(size+1)+1 in unsigned arithmetic, so the most negative int64
    // does not overflow.
    std::string digits = std::to_string(size < 0 ? -(size + 1) + 1ULL : std::uint64_t(size));
    const std::size_t n = digits.size();
    // Groups of three from the right, joined by blanks, with empty groups left blank. 12 gives "
    // 12". 1234567890 gives "1234 567 890", because every digit above the sixth stays in the high
    // group.
    const std::string low = digits.substr(n > 3 ? n - 3 : 0);
    const std::string mid = n > 3 ? digits.substr(n > 6 ? n - 6 : 0, n > 6 ? 3 : n - 3) : "";
    const std::string high = n > 6 ? digits.substr(0, n - 6) : "";
    return (size < 0 ? "-" : "") + high + " " + mid + " " + low;
}

QString TimeText(const QDateTime& time) {
    if (!time.isValid())
        return {};
    const QLocale locale = QLocale::system();
    QString text = locale.toString(time.date(), QLocale::ShortFormat);
    // Only an exact 00:00:00 drops the time part.
    if (time.time() != QTime(0, 0))
        text += QLatin1Char(' ') + time.time().toString(QStringLiteral("HH:mm:ss"));
    return text;
}

// Markers decide first, so marker 0 (directories) sorts ahead. Names then compare byte by byte as
// unsigned, so bytes above 127 sort after ASCII, and a name that is a prefix of another sorts
// first.
int CompareRemoteEntries(int markerA, std::string_view nameA, int markerB, std::string_view nameB) {
    if (markerA != markerB)
        return markerA < markerB ? -1 : 1;
    const std::size_t n = std::min(nameA.size(), nameB.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto a = static_cast<unsigned char>(nameA[i]);
        const auto b = static_cast<unsigned char>(nameB[i]);
        if (a != b)
            return a < b ? -1 : 1;
    }
    if (nameA.size() == nameB.size())
        return 0;
    return nameA.size() < nameB.size() ? -1 : 1;
}

std::vector<RemoteEntry> EntriesOfListing(const ftp::Listing& listing,
                                          ftp::ClientSession& session) {
    std::vector<RemoteEntry> entries;
    // When the engine parsed any entries, the raw lines are ignored entirely.
    if (!listing.entries.empty()) {
        for (const ftp::DirEntry& e : listing.entries)
            entries.push_back({e.name, e.kind, e.size, e.modified});
        return entries;
    }
    // The first raw line is never shown: servers put "total N" there.
    for (std::size_t i = 1; i < listing.lines.size(); ++i) {
        const std::string& line = listing.lines[i];
        // Any line containing "rw" counts, and the name is the text after its last blank.
        if (line.find("rw") != std::string::npos) {
            const std::size_t blank = line.rfind(' ');
            RemoteEntry e;
            e.name = blank == std::string::npos ? line : line.substr(blank + 1);
            // A leading 'd' marks a directory; every other accepted line is a file.
            e.kind = line.starts_with('d') ? ftp::EntryKind::Directory : ftp::EntryKind::File;
            // Size and time come from the session per name, not from the line's own columns.
            e.size = session.size(e.name);
            e.modified = session.modificationTime(e.name);
            entries.push_back(std::move(e));
        }
        // This test is not an else of the Unix test, and ParseDosLine gets the current time as
        // `now`, so a DOS line with an unreadable date shows the listing time.
        if (const auto dos = ParseDosLine(line)) {
            entries.push_back({dos->name,
                               dos->isDirectory ? ftp::EntryKind::Directory : ftp::EntryKind::File,
                               dos->size, dos->time});
        }
    }
    return entries;
}

} // namespace korvel
