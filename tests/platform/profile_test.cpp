/*
 * Tests the INI-style profile functions on a file in a temporary directory, and the string-level
 * FindProfileValue and SetProfileValue on raw content. Reads are checked for trimming, quoting,
 * comments, the first match winning, case-insensitive names, a value-length cap and recovery from
 * junk. Writes are checked for line-end style, changing only the target line, refusing entries
 * that would add structure, keeping permissions and leaving the old file intact when writing
 * fails. A threaded test checks that concurrent writers lose no keys and that readers never see a
 * partial file.
 */
#include "platform/profile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace korvel::platform;

namespace {

class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }

    // Asserts that the whole byte string was written, so later expectations never run on a short
    // file.
    void Put(const std::string& bytes) {
        QFile file(path_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes.data(), static_cast<qint64>(bytes.size())),
                  static_cast<qint64>(bytes.size()));
    }

    std::string Get() const {
        QFile file(path_);
        if (!file.open(QIODevice::ReadOnly))
            return "<missing>";
        return file.readAll().toStdString();
    }

    // The "<default>" fallback tells an absent key from one that is present but empty.
    std::string Read(std::string_view section, std::string_view key) const {
        return ReadProfileString(path_, section, key, "<default>");
    }

    QTemporaryDir tmp_;
    QString path_ = tmp_.path() + QStringLiteral("/Varnex.ini");
};

TEST_F(ProfileFile, ReadsByTheProfileRules) {
    Put("\xEF\xBB\xBF[Program]\r\n"
        "Ext = .eia \r\n"
        "Empty=\r\n"
        "  Spaced  =  a  b  \t\r\n"
        "Quoted=\"  x  \"\r\n"
        "Half=\"x\r\n"
        "Eq=a=b\r\n"
        "; Comment=1\r\n"
        "NoEquals\r\n"
        "Ext=.second-key\r\n"
        "\r\n"
        "[ program ]\r\n"
        "Late=1\r\n"
        "[Other]\n"
        "LF=yes\n"
        "[M\xE5ling]\n"
        "\xC6re=\xF8st\n"
        "[Last]\n"
        "NoFinal=end");
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } cases[] = {
        {"Program", "Ext", ".eia"}, // first of two wins; blanks trimmed
        {"PROGRAM", "ext", ".eia"},
        {" Program ", " Ext ", ".eia"},
        {"Program", "Empty", ""}, // present and empty: not the default
        {"Program", "Spaced", "a  b"},
        {"Program", "Quoted", "  x  "},
        {"Program", "Half", "\"x"},
        {"Program", "Eq", "a=b"},
        {"Program", "; Comment", "<default>"},
        {"Program", "NoEquals", "<default>"},
        {"Program", "Missing", "<default>"},
        {"Program", "Late", "<default>"}, // only the first section of a name counts
        {"Other", "LF", "yes"},
        {"M\xC5LING", "\xE6RE", "\xF8st"}, // Windows-1252 case rules, bytes unchanged
        {"Last", "NoFinal", "end"},
        {"Nowhere", "Ext", "<default>"},
    };
    // Section and key names are trimmed and compared case-insensitively, and LF, CRLF and a last
    // line without an end are all accepted.
    for (const auto& c : cases)
        EXPECT_EQ(Read(c.section, c.key), c.value) << c.section << " / " << c.key;
}

TEST_F(ProfileFile, MissingFileReadsTheDefault) {
    EXPECT_EQ(Read("Program", "Ext"), "<default>");
}

// 5001 characters are stored, and the read returns only the first 4095.
TEST_F(ProfileFile, LongValueIsCutTo4095Characters) {
    const std::string value(5000, 'v');
    Put("[S]\r\nK=" + value + "x\r\n");
    EXPECT_EQ(Read("S", "K"), value.substr(0, 4095));
}

TEST_F(ProfileFile, JunkAndOverlongLinesDoNotHideSoundLines) {
    // Fixed seeds keep the 200000 random bytes the same in every run.
    std::mt19937 random(7);
    std::string junk;
    for (int i = 0; i < 200000; ++i)
        junk += static_cast<char>(random() % 256);
    // A 100000-character line of '=', random bytes, NUL bytes and a last line ended by a lone CR
    // must not hide sections A, B or C.
    Put("[A]\r\nFirst=1\r\n" + std::string(100000, '=') + "\r\n" + junk + "\n[B]\r\nK=v\r\n" +
        std::string(3, '\0') + "\r\n[C]\nZ=1\r");
    EXPECT_EQ(Read("A", "First"), "1");
    EXPECT_EQ(Read("B", "K"), "v");
    EXPECT_EQ(Read("C", "Z"), "1");
}

// Whatever a file holds, a write followed by a read of the same key gives the value written, and
// the other keys keep theirs.
TEST(ProfileText, WriteThenReadHoldsOnRandomContent) {
    // Runs 500 rounds of random content up to 199 characters built from structural characters.
    std::mt19937 random(11);
    const std::string alphabet = "[]=; \t\r\n\x00\xEF\xBB\xBFskSK\xE5\xC5"
                                 "ab";
    for (int round = 0; round < 500; ++round) {
        std::string content;
        const int length = static_cast<int>(random() % 200);
        for (int i = 0; i < length; ++i)
            content += alphabet[random() % (alphabet.size() + 1) % alphabet.size()];
        // In the Windows-1252 upper-case table, the section byte 0xE5 upper-cases to 0xC5, so this
        // is the same section that is written below, under a different key.
        const auto before = FindProfileValue(content, "\xC5s", "k2");
        const std::string changed = SetProfileValue(content, "\xE5s", "K", "value");
        // Reading back with the section and key in other cases must find the value just set.
        EXPECT_EQ(FindProfileValue(changed, "\xE5S", "k"), "value") << round;
        EXPECT_EQ(FindProfileValue(changed, "\xC5s", "k2"), before) << round;
    }
}

// A new file uses CRLF, with a blank line between sections.
TEST_F(ProfileFile, NewFileIsWrittenWithCrLf) {
    ASSERT_TRUE(WriteProfileString(path_, "Program", "VisFiler", "1"));
    ASSERT_TRUE(WriteProfileString(path_, "FTP", "Navn1", "Vyl"));
    EXPECT_EQ(Get(), "[Program]\r\nVisFiler=1\r\n\r\n[FTP]\r\nNavn1=Vyl\r\n");
}

// This file uses LF, so new and changed lines use LF too.
TEST_F(ProfileFile, WriteChangesOnlyItsOwnLineAndKeepsTheFileLineEnds) {
    const std::string original = "\xEF\xBB\xBF; settings by hand\n"
                                 "[Program]\n"
                                 "  VisFiler = 1  \n"
                                 "Odd   line\n"
                                 "\n"
                                 "[Lokal]\n"
                                 "Navn1=M\xE5ler\n"
                                 "\n";
    Put(original);
    ASSERT_TRUE(WriteProfileString(path_, "PROGRAM", "visfiler", "0"));
    ASSERT_TRUE(WriteProfileString(path_, "Program", "CNC", "True"));
    ASSERT_TRUE(WriteProfileString(path_, "Lokal", "Katalog1", ""));
    // Only the value part of the matched line changes: the leading blanks and the spaced "=" stay,
    // and the trailing blanks go. New keys go after the last non-blank line of their section.
    EXPECT_EQ(Get(), "\xEF\xBB\xBF; settings by hand\n"
                     "[Program]\n"
                     "  VisFiler = 0\n"
                     "Odd   line\n"
                     "CNC=True\n"
                     "\n"
                     "[Lokal]\n"
                     "Navn1=M\xE5ler\n"
                     "Katalog1=\n"
                     "\n");
    // An empty written value reads back as empty, not as the default.
    EXPECT_EQ(ReadProfileString(path_, "Lokal", "Katalog1", "C:\\x"), "");
}

TEST_F(ProfileFile, ReplacedFileKeepsItsPermissions) {
    Put("[A]\r\nK=1\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0640), 0);
    ASSERT_TRUE(WriteProfileString(path_, "A", "K", "2"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path_).constData(), &st), 0);
    // The mode stays 0640 after the write.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// A newline is added before appending, so "K=1" and "L=2" do not run together.
TEST_F(ProfileFile, WriteAfterALastLineWithoutLineEnd) {
    Put("[A]\r\nK=1");
    ASSERT_TRUE(WriteProfileString(path_, "A", "L", "2"));
    ASSERT_TRUE(WriteProfileString(path_, "B", "M", "3"));
    EXPECT_EQ(Get(), "[A]\r\nK=1\r\nL=2\r\n\r\n[B]\r\nM=3\r\n");
}

// Each refused entry would add a line break, an '=', a ']' or a leading '[' to the file, or has an
// empty section name; none of them changes the file.
TEST_F(ProfileFile, EntriesThatWouldBreakTheFileAreRefused) {
    Put("[A]\r\nK=1\r\n");
    EXPECT_FALSE(WriteProfileString(path_, "A", "K", "x\r\n[Program]\r\nExt=.EXE"));
    EXPECT_FALSE(WriteProfileString(path_, "A", "K=2", "x"));
    EXPECT_FALSE(WriteProfileString(path_, "A]", "K", "x"));
    EXPECT_FALSE(WriteProfileString(path_, "A", "[B", "x"));
    EXPECT_FALSE(WriteProfileString(path_, "", "K", "x"));
    EXPECT_EQ(Get(), "[A]\r\nK=1\r\n");
}

TEST_F(ProfileFile, FailedWritesLeaveTheFileAsItWas) {
    Put("[A]\r\nK=1\r\n");
    // Read-only attribute: no write bit set, which stops root as well.
    ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0444), 0);
    EXPECT_FALSE(WriteProfileString(path_, "A", "K", "2"));
    ASSERT_EQ(::chmod(QFile::encodeName(path_).constData(), 0644), 0);
    EXPECT_EQ(Get(), "[A]\r\nK=1\r\n");

    // A missing directory fails the write and is not created.
    EXPECT_FALSE(WriteProfileString(tmp_.path() + "/missing/Varnex.ini", "A", "K", "2"));
    EXPECT_FALSE(QDir(tmp_.path() + "/missing").exists());
}

// A read-only directory must fail the write with the old content still whole.
TEST_F(ProfileFile, ReadOnlyDirectoryFailsTheWriteWithoutTruncating) {
    // Root ignores directory write bits, so the test cannot fail the write as root.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only directories";
    Put("[A]\r\nK=1\r\n");
    ASSERT_EQ(::chmod(QFile::encodeName(tmp_.path()).constData(), 0555), 0);
    EXPECT_FALSE(WriteProfileString(path_, "A", "K", "2"));
    ::chmod(QFile::encodeName(tmp_.path()).constData(), 0755);
    EXPECT_EQ(Get(), "[A]\r\nK=1\r\n");
}

// A disk that fills up while the file is written: the write fails, and the old file is whole.
TEST_F(ProfileFile, WriteThatRunsOutOfSpaceLeavesTheOldFileWhole) {
    // The original is about 2010 bytes, more than the 1024-byte file size limit set below, so
    // rewriting it cannot finish.
    const std::string original = "[A]\r\nK=1\r\n" + std::string(2000, ';') + "\r\n";
    Put(original);
    // Going over RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignoring it turns
    // that into a failed write.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit small = old;
    small.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = WriteProfileString(path_, "A", "K", "2");
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written);
    EXPECT_EQ(Get(), original);
    // No partial or temporary file may be left next to the profile.
    EXPECT_EQ(QDir(tmp_.path()).entryList(QDir::Files), QStringList{"Varnex.ini"});
}

TEST_F(ProfileFile, ConcurrentWritesOfDifferentKeysAllLandAndReadersSeeWholeFiles) {
    Put("[Fixed]\r\nK=stays\r\n");
    // Six threads each write 20 keys to their own section, 120 in all.
    constexpr int kThreads = 6;
    constexpr int kWrites = 20;
    std::atomic<bool> done = false;
    std::atomic<int> badReads = 0;
    // Counts every read that does not see the untouched Fixed key, which would mean a reader saw a
    // partial or truncated file.
    std::thread reader([&] {
        while (!done) {
            if (ReadProfileString(path_, "Fixed", "K", "") != "stays")
                ++badReads;
        }
    });
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i)
                WriteProfileString(path_, "S" + std::to_string(t), "K" + std::to_string(i),
                                   std::to_string(t * 1000 + i));
        });
    }
    for (auto& writer : writers)
        writer.join();
    done = true;
    reader.join();

    EXPECT_EQ(badReads, 0);
    // Every value must be present, so no writer's change was lost to another's rewrite.
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kWrites; ++i) {
            EXPECT_EQ(
                ReadProfileString(path_, "S" + std::to_string(t), "K" + std::to_string(i), ""),
                std::to_string(t * 1000 + i));
        }
    }
}

// A second call naming the same section in another case adds nothing, so the file holds one
// header.
TEST_F(ProfileFile, EnsureSectionAddsAnEmptySectionOnce) {
    ASSERT_TRUE(EnsureProfileSection(path_, "Software\\Tavo"));
    ASSERT_TRUE(EnsureProfileSection(path_, "software\\tavo"));
    EXPECT_EQ(Get(), "[Software\\Tavo]\r\n");
    EXPECT_TRUE(ProfileHasSection(path_, "SOFTWARE\\TAVO"));
}

} // namespace
