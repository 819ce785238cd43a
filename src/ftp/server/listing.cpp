/*
 * Turns DirEntry lists into the text sent on the data connection. FormatListing emits one long
 * line per entry through FormatListLine: a permissions column chosen by kind, fixed link, owner
 * and group columns, a size 13 characters wide, then the date from DateColumns and the name.
 * FormatNameList emits bare names. Both skip names that IsListableName rejects, so a CR, LF, NUL
 * or slash never splits or corrupts a line.
 */
#include "ftp/server/listing.h"

#include <cstdio>

namespace korvel::ftp::server {
namespace {

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

const char* Permissions(EntryKind kind) {
    switch (kind) {
    case EntryKind::Directory:
        return "drwxr-xr-x";
    case EntryKind::Link:
        return "lrwxrwxrwx";
    case EntryKind::File:
    case EntryKind::Other:
        break;
    }
    return "-rw-r--r--";
}

std::string DateColumns(const QDateTime& modified, const QDateTime& now) {
    // An unknown time shows as the epoch rather than as "now", which could make a mirror think the
    // entry fresh.
    const QDateTime when = modified.isValid() ? modified : QDateTime::fromSecsSinceEpoch(0);
    const QDate date = when.date();
    const QTime time = when.time();
    // Recent means after 182 days ago and no more than an hour ahead. A recent entry shows its
    // time, such as "Mar  1 09:30"; an older one or one further ahead shows its year in a 5-wide
    // column.
    const bool recent = when > now.addDays(-182) && when <= now.addSecs(3600);
    char text[32];
    if (recent)
        std::snprintf(text, sizeof text, "%s %2d %02d:%02d", kMonths[date.month() - 1], date.day(),
                      time.hour(), time.minute());
    else
        std::snprintf(text, sizeof text, "%s %2d %5d", kMonths[date.month() - 1], date.day(),
                      date.year());
    return text;
}

} // namespace

bool IsListableName(const std::string& name) {
    // The explicit length 4 keeps the NUL and the slash in the set. Built from the pointer alone,
    // the string would end at the NUL and hold only CR and LF.
    return !name.empty() && name.find_first_of(std::string("\r\n\0/", 4)) == std::string::npos;
}

std::string FormatListLine(const DirEntry& entry, const QDateTime& now) {
    char head[96];
    std::snprintf(head, sizeof head, "%s 1 owner group %13lld ", Permissions(entry.kind),
                  static_cast<long long>(entry.size));
    return head + DateColumns(entry.modified, now) + " " + entry.name + "\r\n";
}

std::string FormatListing(const std::vector<DirEntry>& entries, const QDateTime& now) {
    std::string text;
    for (const DirEntry& entry : entries) {
        if (IsListableName(entry.name))
            text += FormatListLine(entry, now);
    }
    return text;
}

std::string FormatNameList(const std::vector<DirEntry>& entries) {
    std::string text;
    for (const DirEntry& entry : entries) {
        if (IsListableName(entry.name) && entry.name != "." && entry.name != "..")
            text += entry.name + "\r\n";
    }
    return text;
}

} // namespace korvel::ftp::server
