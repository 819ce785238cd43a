#include "client/remote_listing.h"

#include <QDateTime>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace korvel;

namespace {

const QDateTime kNow(QDate(2026, 12, 15), QTime(8, 0));

TEST(ParseDosLine, ReadsFilesDirectoriesDatesAndTimes) {
    const struct {
        const char* line;
        const char* name;
        int size;
        bool dir;
        QDateTime time;
    } cases[] = {
        {"07-15-09  02:30PM       1234567 O1234.NC",
         "O1234.NC",
         1234567,
         false,
         {QDate(2009, 7, 15), QTime(14, 30)}},
        {"01-02-10  10:00AM       <DIR>          JOBB2",
         "JOBB2",
         0,
         true,
         {QDate(2010, 1, 2), QTime(10, 0)}},
        {"01-02-49  10:00AM  5 A", "A", 5, false, {QDate(2049, 1, 2), QTime(10, 0)}},
        {"01-02-50  10:00AM  5 A", "A", 5, false, {QDate(1950, 1, 2), QTime(10, 0)}},
        // 12 stays 12 whatever follows the minutes.
        {"03-04-11  12:15AM  5 A", "A", 5, false, {QDate(2011, 3, 4), QTime(12, 15)}},
        {"03-04-11  12:15PM  5 A", "A", 5, false, {QDate(2011, 3, 4), QTime(12, 15)}},
        // The 31st of a 30-day month and hour 25 take the current time.
        {"04-31-11  10:00AM  5 A", "A", 5, false, kNow},
        {"04-01-11  25:00AM  5 A", "A", 5, false, kNow},
        // A size that is no 32-bit integer reads as 0; the name is all after the first blank.
        {"04-01-11  10:00AM  99999999999 Big file.NC",
         "Big file.NC",
         0,
         false,
         {QDate(2011, 4, 1), QTime(10, 0)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto parsed = ParseDosLine(c.line, kNow);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->name, c.name);
        EXPECT_EQ(parsed->size, c.size);
        EXPECT_EQ(parsed->isDirectory, c.dir);
        EXPECT_EQ(parsed->time, c.time);
    }
}

TEST(ParseDosLine, RefusesWhatIsNoDosLine) {
    for (const char* line : {
             "13-01-09  10:00AM  5 A",  // month 13
             "00-01-09  10:00AM  5 A",  // month 0
             "01-32-09  10:00AM  5 A",  // day 32
             "07-15-09  02:30PM 12345", // no blank after the size: no name
             "07-15-09 02:30PM",        // 20 characters or fewer
             "-rw-r--r--   1 root     root  31 Dec 15 06:53 O1001.nc", // Unix style
             "07/15/09  02:30PM       1234567 O1234.NC",               // wrong separators
             "total 12345678901234567890",
         }) {
        SCOPED_TRACE(line);
        EXPECT_FALSE(ParseDosLine(line, kNow));
    }
}

TEST(KindText, NamesEveryKind) {
    using ftp::EntryKind;
    EXPECT_EQ(KindText(EntryKind::Directory, "JOBB.NC"), "Katalog");
    EXPECT_EQ(KindText(EntryKind::File, "O1234.NC"), "NC Fil");
    EXPECT_EQ(KindText(EntryKind::File, "a.b.tbl"), "tbl Fil");
    EXPECT_EQ(KindText(EntryKind::File, "O1234"), "Fil");
    EXPECT_EQ(KindText(EntryKind::Link, "x.NC"), "Link");
    EXPECT_EQ(KindText(EntryKind::Other, "x.NC"), "Annet");
}

TEST(SizeText, KeepsBothBlanksOfThePattern) {
    const struct {
        long long size;
        const char* text;
    } cases[] = {
        {0, "  0"},
        {12, "  12"},
        {999, "  999"},
        {1234, " 1 234"},
        {123456, " 123 456"},
        {1234567, "1 234 567"},
        {1234567890, "1234 567 890"},
        {-1, "-  1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SizeText(c.size), c.text) << c.size;
}

TEST(CompareRemoteEntries, DirectoriesFirstThenWindows1252ByteOrder) {
    struct E {
        int marker;
        std::string name;
    };
    std::vector<E> entries = {{1, "a.NC"},  {1, "B.NC"},   {1, "\xC5.NC"}, {1, "ABC"},
                              {1, "AB"},    {0, "Z"},      {1, "A.NC"},    {1, "1.NC"},
                              {0, "ARKIV"}, {1, "\xE6.NC"}};
    std::sort(entries.begin(), entries.end(), [](const E& a, const E& b) {
        return CompareRemoteEntries(a.marker, a.name, b.marker, b.name) < 0;
    });
    std::vector<std::string> names;
    for (const E& e : entries)
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"ARKIV", "Z", "1.NC", "A.NC", "AB", "ABC", "B.NC",
                                               "a.NC", "\xC5.NC", "\xE6.NC"}));
    EXPECT_EQ(CompareRemoteEntries(1, "A", 1, "A"), 0);
}

TEST(TimeText, LeavesTheTimeOutAtMidnight) {
    const QString withTime = TimeText(QDateTime(QDate(2009, 7, 15), QTime(14, 30)));
    const QString midnight = TimeText(QDateTime(QDate(2009, 7, 15), QTime(0, 0)));
    EXPECT_TRUE(withTime.contains(QStringLiteral("14:30:00")));
    EXPECT_FALSE(midnight.contains(QLatin1Char(':')));
    EXPECT_FALSE(midnight.isEmpty());
    EXPECT_TRUE(TimeText(QDateTime()).isEmpty());
}

} // namespace
