// Listing lines and reply values as real servers write them.

#include "ftp/client/listing.h"
#include "ftp/client/replies.h"

#include <gtest/gtest.h>

namespace korvel::ftp {
namespace {

// A fixed now, 15 December 2026 08:00, makes the year given to year-less listing dates
// predictable.
const QDateTime kNow(QDate(2026, 12, 15), QTime(8, 0));

// No time zone is given, so the value is in local time like the parsed times.
QDateTime Local(int y, int mo, int d, int h = 0, int mi = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi));
}

struct UnixCase {
    const char* what;
    const char* line;
    // The moment the listing is read; a line without a year takes its year from this.
    QDateTime now;
    EntryKind kind;
    std::int64_t size;
    QDateTime modified;
    const char* name;
};

class UnixLine : public testing::TestWithParam<UnixCase> {};

TEST_P(UnixLine, GivesNameKindSizeAndTime) {
    const UnixCase& c = GetParam();
    // Device lines take the number after the comma as size, so "1,   3" gives 3, and symlinks keep
    // only the part before " -> ".
    const auto entry = ParseUnixListLine(c.line, c.now);
    ASSERT_TRUE(entry) << c.line;
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->kind, c.kind);
    EXPECT_EQ(entry->size, c.size);
    EXPECT_EQ(entry->modified, c.modified);
}

// The year rule in these cases: a date up to one day ahead of now stays in this year, later ones
// go to last year, so Dec 16 07:00 (23 h ahead) stays 2026 and Dec 16 09:00 (25 h) becomes 2025.
INSTANTIATE_TEST_SUITE_P(
    RealServers, UnixLine,
    testing::Values(
        UnixCase{"vsftpd file", "-rw-r--r--    1 102      105            31 Dec 15 06:53 O1001.nc",
                 kNow, EntryKind::File, 31, Local(2026, 12, 15, 6, 53), "O1001.nc"},
        UnixCase{"vsftpd dir", "drwxr-xr-x    2 102      105          4096 Dec 15 06:53 subdir",
                 kNow, EntryKind::Directory, 4096, Local(2026, 12, 15, 6, 53), "subdir"},
        UnixCase{"pyftpdlib", "-rw-r--r--   1 root     root           31 Dec 15 06:53 O1001.nc",
                 kNow, EntryKind::File, 31, Local(2026, 12, 15, 6, 53), "O1001.nc"},
        UnixCase{"pure-ftpd",
                 "-rw-r--r--    1 0          0                  31 Dec 15 06:54 O1001.nc", kNow,
                 EntryKind::File, 31, Local(2026, 12, 15, 6, 54), "O1001.nc"},
        UnixCase{"year form, padded day",
                 "-rw-r--r--    1 0          0                  31 Jan  2  2020 OLD.nc", kNow,
                 EntryKind::File, 31, Local(2020, 1, 2), "OLD.nc"},
        UnixCase{"blanks in name kept whole",
                 "-rw-r--r--   1 root     root         1234 Mar  5 10:00 my prog  v2.nc", kNow,
                 EntryKind::File, 1234, Local(2026, 3, 5, 10, 0), "my prog  v2.nc"},
        UnixCase{"symlink gives its own name",
                 "lrwxrwxrwx   1 root     root            8 Dec 14 12:00 link -> O1001.nc", kNow,
                 EntryKind::Link, 8, Local(2026, 12, 14, 12, 0), "link"},
        UnixCase{"device is other", "crw-rw-rw-   1 root     root       1,   3 Dec 15 06:53 null",
                 kNow, EntryKind::Other, 3, Local(2026, 12, 15, 6, 53), "null"},
        UnixCase{"size beyond 32 bits",
                 "-rw-r--r--   1 root     root   5000000000 Dec 15 06:53 big.bin", kNow,
                 EntryKind::File, 5000000000LL, Local(2026, 12, 15, 6, 53), "big.bin"},
        UnixCase{"no group column", "-rw-r--r--   1 ftp            31 Dec 15 06:53 O1.nc", kNow,
                 EntryKind::File, 31, Local(2026, 12, 15, 6, 53), "O1.nc"},
        UnixCase{"read-only dir", "dr-xr-xr-x 2 u g 512 Jan 1 10:00 Arkiv", kNow,
                 EntryKind::Directory, 512, Local(2026, 1, 1, 10, 0), "Arkiv"},
        UnixCase{"December seen in January is last year", "-rw-r--r-- 1 u g 1 Dec 20 10:00 a",
                 Local(2026, 1, 10, 9, 0), EntryKind::File, 1, Local(2025, 12, 20, 10, 0), "a"},
        UnixCase{"within a day ahead stays this year", "-rw-r--r-- 1 u g 1 Dec 16 07:00 a", kNow,
                 EntryKind::File, 1, Local(2026, 12, 16, 7, 0), "a"},
        UnixCase{"more than a day ahead is last year", "-rw-r--r-- 1 u g 1 Dec 16 09:00 a", kNow,
                 EntryKind::File, 1, Local(2025, 12, 16, 9, 0), "a"},
        UnixCase{"29 February goes to the last leap year", "-rw-r--r-- 1 u g 1 Feb 29 10:00 a",
                 Local(2026, 3, 1), EntryKind::File, 1, Local(2024, 2, 29, 10, 0), "a"},
        UnixCase{"Windows-1252 name bytes", "-rw-r--r-- 1 u g 1 Dec 15 06:53 \xC5S.NC", kNow,
                 EntryKind::File, 1, Local(2026, 12, 15, 6, 53), "\xC5S.NC"}));

// DOS-style lines, the total line, an empty line, a line with no name, a non-numeric size and free
// text all give no entry.
TEST(UnixLine, OtherLinesGiveNoEntry) {
    for (const char* line : {"07-15-09  02:30PM              1234567 O1234.NC",
                             "01-02-10  10:00AM       <DIR>          JOBB2", "total 12", "",
                             "-rw-r--r-- 1 u g 31 Dec 15 06:53", // no name
                             "-rw-r--r-- 1 u g xx Dec 15 06:53 a", "hello rw world"})
        EXPECT_FALSE(ParseUnixListLine(line, kNow)) << line;
}

TEST(ListingLines, SplitAtLineFeedsDroppingCarriageReturns) {
    using V = std::vector<std::string>;
    // Pieces are cut at each LF and a trailing CR is dropped; the empty piece after a final LF is
    // not kept, but an empty line between two LFs is.
    EXPECT_EQ(SplitListingLines("a\r\nb\nc"), (V{"a", "b", "c"}));
    EXPECT_EQ(SplitListingLines("a b\r\n\r\n"), (V{"a b", ""}));
    EXPECT_EQ(SplitListingLines(""), V{});
}

// The four address numbers pack high byte first into ipv4, and the port is p5*256+p6, so 200,10
// gives 51210; parentheses are optional, while a number over 255, port 0 or too few numbers is
// refused.
TEST(Replies, PassiveAddressAndPort) {
    auto hp = ParsePasvReply("227 Entering Passive Mode (127,0,0,2,200,10).");
    ASSERT_TRUE(hp);
    EXPECT_EQ(hp->ipv4, 0x7F000002u);
    EXPECT_EQ(hp->port, 200 * 256 + 10);
    hp = ParsePasvReply("227 Entering Passive Mode 10,1,2,3,4,1");
    ASSERT_TRUE(hp);
    EXPECT_EQ(hp->port, 1025);
    EXPECT_FALSE(ParsePasvReply("227 Entering Passive Mode (127,0,0,1,300,1)"));
    EXPECT_FALSE(ParsePasvReply("227 Entering Passive Mode (127,0,0,1,0,0)"));
    EXPECT_FALSE(ParsePasvReply("227 Entering Passive Mode (127,0,0,1)"));

    // Any delimiter is taken as long as three of them precede the port; port 0, a port over 65535
    // and a non-empty field before the port are refused.
    EXPECT_EQ(ParseEpsvReply("229 Entering Extended Passive Mode (|||6446|)"), 6446);
    EXPECT_EQ(ParseEpsvReply("229 ok (!!!80!)"), 80);
    EXPECT_FALSE(ParseEpsvReply("229 ok (|||0|)"));
    EXPECT_FALSE(ParseEpsvReply("229 ok (|||70000|)"));
    EXPECT_FALSE(ParseEpsvReply("229 ok (|1|6446|)"));
}

// A doubled quote inside the quotes becomes one; a reply without quotes gives its first word, and
// a quote left open gives nothing.
TEST(Replies, QuotedPathUndoublesQuotes) {
    EXPECT_EQ(ParseQuotedPath("257 \"/\" is the current directory"), "/");
    EXPECT_EQ(ParseQuotedPath("257 \"/a \"\"b\"\"\" is current"), "/a \"b\"");
    EXPECT_EQ(ParseQuotedPath("257 \"/JOBB 1\""), "/JOBB 1");
    EXPECT_EQ(ParseQuotedPath("257 /old/style is current"), "/old/style");
    EXPECT_FALSE(ParseQuotedPath("257 \"/unterminated"));
}

TEST(Replies, ModificationTimeIsUtcMadeLocal) {
    // The MDTM time is UTC and comes back as local time; fractional seconds are ignored.
    const QDateTime expected = QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC).toLocalTime();
    EXPECT_EQ(ParseMdtmReply("213 20200102030405"), expected);
    EXPECT_EQ(ParseMdtmReply("213 20200102030405.123"), expected);
    // Too few digits, month 13 and a non-digit are all refused.
    EXPECT_FALSE(ParseMdtmReply("213 2020010203"));
    EXPECT_FALSE(ParseMdtmReply("213 20201302030405"));
    EXPECT_FALSE(ParseMdtmReply("213 2020010203040x"));
}

TEST(Replies, SizesFromSizeAndTransferReplies) {
    // Sizes need 64 bits; a 150 reply gives a size only when it holds "(N bytes)".
    EXPECT_EQ(ParseSizeReply("213 5000000000"), 5000000000LL);
    EXPECT_FALSE(ParseSizeReply("213 big"));
    EXPECT_EQ(ParseTransferSize("150 Opening BINARY mode data connection for f (1234 bytes)."),
              1234);
    EXPECT_FALSE(ParseTransferSize("150 File status okay. About to open data connection."));
}

} // namespace
} // namespace korvel::ftp
