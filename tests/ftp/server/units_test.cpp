// The pure parts: path resolution and listing lines, as tables.

#include "ftp/limits.h"
#include "ftp/server/listing.h"
#include "ftp/server/paths.h"

#include <gtest/gtest.h>

namespace korvel::ftp::server {
namespace {

// Each case is a current directory plus an argument, mapped to the absolute result. ".." at the
// root stays at the root, backslashes count as separators, empty and "." parts drop out, and "..."
// is an ordinary name.
TEST(ResolvePath, MakesEveryArgumentAbsoluteAndNeverClimbsAboveRoot) {
    struct Case {
        const char* current;
        const char* argument;
        const char* wanted;
    };
    // As a worked case, "/a" with "x\..\..\..\y" goes into x, climbs three times, stops at "/" on
    // the second climb and stays there, and then enters y to give "/y".
    const Case cases[] = {
        {"/", "", "/"},
        {"/", ".", "/"},
        {"/", "..", "/"},
        {"/", "../../etc/passwd", "/etc/passwd"},
        {"/a/b", "..", "/a"},
        {"/a/b", "../../..", "/"},
        {"/a/b", "c", "/a/b/c"},
        {"/a/b", "/x", "/x"},
        {"/a", "\\x\\y\\", "/x/y"},
        {"/a", "x\\..\\..\\..\\y", "/y"},
        {"/a", "./x//y/.", "/a/x/y"},
        {"/", "O1001.NC", "/O1001.NC"},
        {"/SUB", "o5 with space.nc", "/SUB/o5 with space.nc"},
        {"/", "...", "/..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ResolvePath(c.current, c.argument), std::optional<std::string>(c.wanted))
            << c.current << " + " << c.argument;
}

TEST(ResolvePath, RefusesOverlongNamesAndPaths) {
    // Exactly kMaxNameLength characters in one name is accepted, and one more is refused.
    EXPECT_FALSE(ResolvePath("/", std::string(kMaxNameLength + 1, 'n')));
    EXPECT_TRUE(ResolvePath("/", std::string(kMaxNameLength, 'n')));
    std::string deep;
    // Each step adds 9 characters, so the loop ends with the path just over kMaxPathLength.
    while (deep.size() <= kMaxPathLength)
        deep += "/abcdefgh";
    EXPECT_FALSE(ResolvePath("/", deep));
    // Only the result counts: a long argument that ".." shortens below the limit is fine.
    std::string back;
    // Each "/.." is 3 characters against 9 per component, so back holds about three times as many
    // climbs as deep has levels. Resolution therefore returns to the root before "/x", which shows
    // that the length limit is applied to the result and not to the argument.
    while (back.size() < deep.size())
        back += "/..";
    EXPECT_EQ(ResolvePath("/", deep + back + "/x"), std::optional<std::string>("/x"));
}

// The parent of a top-level path is the root, and the base name of the root is empty.
TEST(ParentAndBase, SplitAbsolutePaths) {
    EXPECT_EQ(ParentPath("/a/b"), "/a");
    EXPECT_EQ(ParentPath("/a"), "/");
    EXPECT_EQ(BaseName("/a/b.nc"), "b.nc");
    EXPECT_EQ(BaseName("/"), "");
}

TEST(FormatListLine, WritesUnixLongLinesWithTimeOrYear) {
    // A fixed "now" makes the choice of format repeatable: entries near it show hours and minutes,
    // while older and later ones show the year. An invalid time prints as the epoch, the size is
    // right-aligned, and name bytes are copied unchanged.
    const QDateTime now(QDate(2026, 12, 15), QTime(10, 0));
    struct Case {
        DirEntry entry;
        const char* wanted;
    };
    const Case cases[] = {
        {{"O1001.NC", EntryKind::File, 31, QDateTime(QDate(2026, 12, 5), QTime(6, 53))},
         "-rw-r--r-- 1 owner group            31 Dec  5 06:53 O1001.NC\r\n"},
        {{"JOBB", EntryKind::Directory, 0, QDateTime(QDate(2026, 7, 1), QTime(23, 9))},
         "drwxr-xr-x 1 owner group             0 Jul  1 23:09 JOBB\r\n"},
        {{"OLD.NC", EntryKind::File, 5, QDateTime(QDate(2020, 1, 2), QTime(10, 0))},
         "-rw-r--r-- 1 owner group             5 Jan  2  2020 OLD.NC\r\n"},
        {{"FUTURE.NC", EntryKind::File, 5, QDateTime(QDate(2027, 3, 1), QTime(8, 0))},
         "-rw-r--r-- 1 owner group             5 Mar  1  2027 FUTURE.NC\r\n"},
        {{"HUGE.BIN", EntryKind::File, 5000000000LL, QDateTime(QDate(2026, 12, 15), QTime(9, 0))},
         "-rw-r--r-- 1 owner group    5000000000 Dec 15 09:00 HUGE.BIN\r\n"},
        {{"NOTIME", EntryKind::File, 1, QDateTime()},
         "-rw-r--r-- 1 owner group             1 Jan  1  1970 NOTIME\r\n"},
        {{"name with  blanks \xe5", EntryKind::File, 1, QDateTime(QDate(2026, 12, 1), QTime(1, 2))},
         "-rw-r--r-- 1 owner group             1 Dec  1 01:02 name with  blanks \xe5\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatListLine(c.entry, now), c.wanted);
}

// The name holding CR LF must not inject a line of its own, so the whole listing has exactly three
// line ends and no trace of the fake text. The name list keeps only "ok.nc": ".", "..", the empty
// name and the broken name are all left out.
TEST(FormatListing, LeavesOutNamesThatWouldBreakLines) {
    const QDateTime t(QDate(2026, 12, 1), QTime(1, 2));
    const std::vector<DirEntry> entries = {
        {".", EntryKind::Directory, 0, t}, {"..", EntryKind::Directory, 0, t},
        {"ok.nc", EntryKind::File, 1, t},  {"evil\r\n-rw-r--r-- fake", EntryKind::File, 1, t},
        {"", EntryKind::File, 1, t},
    };
    const std::string listing = FormatListing(entries, t);
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 3);
    EXPECT_EQ(listing.find("fake"), std::string::npos);
    EXPECT_EQ(FormatNameList(entries), "ok.nc\r\n");
}

} // namespace
} // namespace korvel::ftp::server
