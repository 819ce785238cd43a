/*
 * Tests the comment-table functions, which read, write and merge tables of tab-separated name and
 * comment lines after a heading line, addressed by drive-letter paths. Environment variables map
 * drive C: and the registry files onto a per-test temporary directory. Error boxes are caught by a
 * recording handler and asserted on instead of being shown. Most writes are checked twice, once in
 * the target table and once in the temporary table under Tavo/Temp that the writes also produce.
 */
#include "config/store.h"
#include "index/index.h"
#include "platform/dialogs.h"
#include "platform/files.h"
#include "platform/syserror.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <vector>

using namespace korvel;
using korvel::platform::BoxRequest;

namespace {

// A drive C: of its own per test, the shared ini at its default place C:\Tavo\Tavo.ini, and a
// recorder for the boxes.
class IndexTable : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root_.isValid());
        // The mapping must be in place before LocateIniFiles, MakeTempIndexDir or any table call,
        // because they resolve drive C: to drives/drive_c under the temporary root.
        qputenv("TAVO_DRIVES", root_.filePath("drives").toLocal8Bit());
        qputenv("TAVO_REGISTRY_MACHINE", root_.filePath("machine.ini").toLocal8Bit());
        qputenv("TAVO_REGISTRY_USER", root_.filePath("user.ini").toLocal8Bit());
        qputenv("KORVEL_HOME", root_.filePath("home").toLocal8Bit());
        // Only Maskin1 is created here. The Tavo/Temp directory comes from MakeTempIndexDir, as
        // the first test checks.
        QDir().mkpath(Host("Maskin1"));
        LocateIniFiles();
        SetIndexHeadingSection("C:\\Korvel\\Varnex.ini");
        MakeTempIndexDir();
        // The previous handler is kept so that TearDown can put it back.
        previous_ = platform::SetBoxHandler([this](const BoxRequest& r) { boxes_.push_back(r); });
    }
    void TearDown() override {
        // Ending the table first closes any table a failed test left open. Resetting the last
        // system error stops an error code from leaking into the next test.
        EndIndexTable();
        platform::SetBoxHandler(previous_);
        platform::SetLastSystemError(0);
    }

    // Host path of a path on drive C: ("Maskin1/index.tbl").
    QString Host(const QString& onDriveC) const {
        return root_.filePath("drives/drive_c/" + onDriveC);
    }
    void Put(const QString& onDriveC, const std::string& bytes) const {
        QFile file(Host(onDriveC));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Bytes are written raw, with no text conversion, so the tests control every byte the
        // functions read.
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    std::string Get(const QString& onDriveC) const {
        QFile file(Host(onDriveC));
        if (!file.open(QIODevice::ReadOnly)) {
            // "<missing>" can never equal real table content, so a missing file cannot pass as an
            // empty one.
            return "<missing>";
        }
        return file.readAll().toStdString();
    }
    std::string Table() const { return Get("Maskin1/index.tbl"); }
    std::string TempTable() const { return Get("Tavo/Temp/index.tbl"); }

    // This is the drive-letter form the index functions take. It maps to
    // Host("Maskin1/index.tbl").
    static constexpr char kTable[] = "C:\\Maskin1\\index.tbl";
    QTemporaryDir root_;
    std::vector<BoxRequest> boxes_;

private:
    platform::BoxHandler previous_;
};

} // namespace

TEST_F(IndexTable, TempDirectoryIsMadeWithItsParents) {
    EXPECT_TRUE(QFileInfo(Host("Tavo/Temp")).isDir());
    MakeTempIndexDir(); // again: nothing to do, nothing reported
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(IndexTable, NewTableIsHeadingAndOneEntryInCrLfWindows1252) {
    NewIndexTable("PR\xd8VE.MAZ", "Aksel \xe6\xf8\xe5");
    // The default heading comes first, then the name, a TAB and the comment, each line ended by CR
    // LF, with the name and comment bytes kept as given.
    EXPECT_EQ(TempTable(), "# M64 Comment List\r\nPR\xd8VE.MAZ\tAksel \xe6\xf8\xe5\r\n");
}

TEST_F(IndexTable, WriterBuildsATableEntryByEntry) {
    // Beginning without a heading writes entries only. An empty comment still gets its TAB, and
    // TABs inside a comment are kept. Beginning again with a heading rewrites the table from
    // empty.
    BeginIndexTable(false);
    WriteIndexEntry("P1.EIA", "");
    WriteIndexEntry("P2.EIA", "a\tb");
    EndIndexTable();
    EXPECT_EQ(TempTable(), "P1.EIA\t\r\nP2.EIA\ta\tb\r\n");
    BeginIndexTable(true); // empties the table again
    EndIndexTable();
    EXPECT_EQ(TempTable(), "# M64 Comment List\r\n");
}

TEST_F(IndexTable, HeadingComesFromTheSharedIniInTheNotation) {
    QDir().mkpath(Host("Tavo"));
    // In the ini notation, "[TAB]" becomes a tab and a bracketed decimal code becomes that
    // character, so [35] gives '#' and [64] gives '@'. The section name is the ini path set in
    // SetUp.
    Put("Tavo/Tavo.ini", "[C:\\Korvel\\Varnex.ini]\r\nHeading=[35] Liste[TAB]M[64]\r\n");
    NewIndexTable("P1.NC", "x");
    EXPECT_EQ(TempTable(), "# Liste\tM@\r\nP1.NC\tx\r\n");

    // An unknown section falls back to the default heading and raises no box.
    SetIndexHeadingSection("C:\\Other\\Varnex.ini"); // no such section: the default
    EXPECT_EQ(IndexHeading(), "# M64 Comment List");
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(IndexTable, LookupTakesTheLastMatchingEntryAfterTheHeading) {
    struct Case {
        std::string table;
        std::string name;
        std::string comment;
    };
    // The first line is always skipped as the heading. Names match without regard to case, the
    // last match wins, and the comment runs from the first TAB to the line end. A name with a
    // trailing blank does not match, a line without a TAB gives an empty comment, and a lone LF
    // ends a line. Ctrl-Z ends the table. The explicit length of 22 keeps the NUL byte, and the
    // last line there ends in a bare CR, which stays in the comment.
    const Case cases[] = {
        {"# M64 Comment List\r\n", "P1.NC", ""},
        {"H\r\nP1.NC\tfirst\r\nP2.NC\tother\r\np1.nc\tsecond\r\n", "P1.NC", "second"},
        {"H\r\nPR\xd8VE.NC\tbl\xe5\r\n", "pr\xf8ve.nc", "bl\xe5"},         // æøå fold too
        {"H\r\nP1.NC \tblank\r\n", "P1.NC", ""},                           // nothing trimmed
        {"H\r\nP1.NC\r\n", "P1.NC", ""},                                   // no TAB: whole line
        {"H\r\nP1.NC\tShaft\tRev B\r\n", "P1.NC", "Shaft\tRev B"},         // later TABs belong
        {"P1.NC\theading\r\n", "P1.NC", ""},                               // line 1 is no entry
        {"H\nP1.NC\tlf only\nP2.NC\tx", "P1.NC", "lf only"},               // lone LF, no last end
        {"H\r\nP1.NC\tbefore\r\n\x1aP1.NC\tafter\r\n", "P1.NC", "before"}, // Ctrl-Z ends it
        {"\xef\xbb\xbfH\r\nP1.NC\tbom\r\n", "P1.NC", "bom"},
        {"H\r\n" + std::string(100000, '\xff') + "\r\nP1.NC\tlong\r\n", "P1.NC", "long"},
        {std::string("H\r\n\0\x01\x80\tjunk\r\nP1.NC\tok\r", 22), "P1.NC", "ok\r"},
        {"", "P1.NC", ""},
    };
    for (const auto& c : cases) {
        Put("Maskin1/index.tbl", c.table);
        EXPECT_EQ(LookupComment(kTable, c.name), c.comment) << c.table.substr(0, 60);
    }
}

TEST_F(IndexTable, LookupInAMissingTableIsEmpty) {
    // Neither a missing table nor a missing directory raises a box.
    EXPECT_EQ(LookupComment("C:\\Maskin1\\index.tbl", "P1.NC"), "");
    EXPECT_EQ(LookupComment("C:\\NoSuchDir\\index.tbl", "P1.NC"), "");
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(IndexTable, MergeSetsEntriesInPlaceAndAppendsNewOnes) {
    struct Case {
        std::string before;
        std::string name;
        std::string comment;
        std::string after;
    };
    // Every matching line is set in place, written with the caller's spelling of the name, and a
    // new name is appended. Lines ending in a lone LF are rewritten with CR LF, and everything
    // after Ctrl-Z is dropped. The first line is kept even when it looks like an entry. A table of
    // Ctrl-Z alone keeps an empty heading line.
    const Case cases[] = {
        {"# M64 Comment List\r\n", "P1.NC", "Shaft", "# M64 Comment List\r\nP1.NC\tShaft\r\n"},
        {"H\r\np1.nc\told\r\nP2.NC\tkeep\r\n", "P1.NC", "new",
         "H\r\nP1.NC\tnew\r\nP2.NC\tkeep\r\n"},
        {"H\r\nP1.NC\ta\r\nP2.NC\tb\r\nP1.NC\tc\r\n", "P1.NC", "n",
         "H\r\nP1.NC\tn\r\nP2.NC\tb\r\nP1.NC\tn\r\n"},
        {"H\r\nP1.NC \tblank\r\n", "P1.NC", "n", "H\r\nP1.NC \tblank\r\nP1.NC\tn\r\n"},
        {"H\r\nP1.NC\r\n", "P1.NC", "", "H\r\nP1.NC\t\r\n"},
        {"P1.NC\tnot an entry\n", "P1.NC", "n", "P1.NC\tnot an entry\r\nP1.NC\tn\r\n"},
        {"H\nP2.NC\tx\nodd line\n", "P1.NC", "n", "H\r\nP2.NC\tx\r\nodd line\r\nP1.NC\tn\r\n"},
        {"H\r\nP2.NC\tx\r\n\x1ajunk\r\n", "P1.NC", "n", "H\r\nP2.NC\tx\r\nP1.NC\tn\r\n"},
        {"\x1a", "P1.NC", "n", "\r\nP1.NC\tn\r\n"},
        {"H\r\nPR\xd8VE.NC\told\r\n", "pr\xf8ve.nc", "ny", "H\r\npr\xf8ve.nc\tny\r\n"},
    };
    for (const auto& c : cases) {
        Put("Maskin1/index.tbl", c.before);
        MergeIndexEntry(kTable, c.name, c.comment);
        EXPECT_EQ(Table(), c.after) << c.before;
        EXPECT_EQ(TempTable(), c.after) << c.before;
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(IndexTable, MergeIntoAMissingOrEmptyTableWritesANewOne) {
    // A missing table and an empty table both get the default heading before the entry. The
    // directory listing then shows that the replacement left no temporary file beside the table.
    MergeIndexEntry(kTable, "P1.NC", "Shaft");
    EXPECT_EQ(Table(), "# M64 Comment List\r\nP1.NC\tShaft\r\n");
    Put("Maskin1/index.tbl", "");
    MergeIndexEntry(kTable, "P2.NC", "Flange");
    EXPECT_EQ(Table(), "# M64 Comment List\r\nP2.NC\tFlange\r\n");
    // Nothing left beside the table by the replacement.
    EXPECT_EQ(QDir(Host("Maskin1")).entryList(QDir::Files), QStringList{"index.tbl"});
}

TEST_F(IndexTable, MergeIntoTheServersCopyBesideTheTemporaryTable) {
    const std::string copy = "H\r\nP2.NC\tx\r\n";
    Put("Tavo/Temp/index.tmp", copy);
    // kTempServerIndexTable names Tavo/Temp/index.tmp, and merging into it also leaves the merged
    // result in the temporary table. When merging into kTempIndexTable itself, the table's current
    // content is the input.
    MergeIndexEntry(kTempServerIndexTable, "P1.NC", "n");
    EXPECT_EQ(Get("Tavo/Temp/index.tmp"), copy + "P1.NC\tn\r\n");
    EXPECT_EQ(TempTable(), copy + "P1.NC\tn\r\n");
    // And into the temporary table itself, which the merge empties while writing.
    MergeIndexEntry(kTempIndexTable, "P3.NC", "m");
    EXPECT_EQ(TempTable(), copy + "P1.NC\tn\r\nP3.NC\tm\r\n");
}

TEST_F(IndexTable, ReplacementThatFailsShowsTheSystemErrorAndKeepsTheTarget) {
    // Fails for root as well: the temporary name beside a 250-character table name is too long.
    const QString longName = QString(246, 'T') + ".tbl";
    const std::string before = "H\r\nP2.NC\tkeep\r\n";
    Put("Maskin1/" + longName, before);
    MergeIndexEntry("C:\\Maskin1\\" + longName.toStdString(), "P1.NC", "n");

    EXPECT_EQ(Get("Maskin1/" + longName), before);
    EXPECT_EQ(TempTable(), before + "P1.NC\tn\r\n");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Systemfeil 206");
    EXPECT_EQ(boxes_[0].icon, platform::BoxIcon::Error);
    EXPECT_FALSE(boxes_[0].text.empty());
    EXPECT_EQ(QDir(Host("Maskin1")).entryList(QDir::Files), QStringList{longName});
}

TEST_F(IndexTable, ReplacementOfADirectoryFailsAsAccessDenied) {
    // With a directory at the table's path, the temporary table is still written, the directory
    // survives, and one box reports the system error.
    QDir().mkpath(Host("Maskin1/index.tbl"));
    MergeIndexEntry(kTable, "P1.NC", "n");
    EXPECT_TRUE(QFileInfo(Host("Maskin1/index.tbl")).isDir());
    EXPECT_EQ(TempTable(), "# M64 Comment List\r\nP1.NC\tn\r\n");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Systemfeil 5");
}

TEST_F(IndexTable, UnwritableTemporaryTableEndsTheMergeAndLeavesTheTarget) {
    // The temporary directory replaced by a file: the table cannot be opened, root or not.
    ASSERT_TRUE(QDir(Host("Tavo/Temp")).removeRecursively());
    // The merge stops with IndexFileError before it touches the target. Exactly one box names the
    // temporary table path, and NewIndexTable fails in the same way with one box.
    Put("Tavo/Temp", "not a directory");
    const std::string before = "H\r\nP2.NC\tkeep\r\n";
    Put("Maskin1/index.tbl", before);

    EXPECT_THROW(MergeIndexEntry(kTable, "P1.NC", "n"), IndexFileError);
    EXPECT_EQ(Table(), before);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "Feil");
    EXPECT_EQ(boxes_[0].text, "Kan ikke \xe5pne C:\\Tavo\\Temp\\index.tbl");

    boxes_.clear();
    EXPECT_THROW(NewIndexTable("P1.NC", "n"), IndexFileError);
    EXPECT_EQ(boxes_.size(), 1u);
}

TEST_F(IndexTable, FileTimeIsNullForAMissingFileAndStableOtherwise) {
    EXPECT_TRUE(IndexFileTime(kTable).isNull());
    // A directory at the path gives a null time, as a missing file does.
    EXPECT_TRUE(IndexFileTime("C:\\Maskin1").isNull()); // a directory is no file

    Put("Maskin1/index.tbl", "H\r\n");
    QFile file(Host("Maskin1/index.tbl"));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The time is set with half a second and read back on a whole second 1.5 s earlier, for
    // example :07.500 reads as :06. Reads repeat exactly, the spec is local time, and a merge
    // changes the time.
    const QDateTime odd = QDateTime::fromString("2026-03-04T05:06:07.500", Qt::ISODateWithMs);
    ASSERT_TRUE(file.setFileTime(odd, QFileDevice::FileModificationTime));
    file.close();

    const QDateTime first = IndexFileTime(kTable);
    EXPECT_EQ(first, IndexFileTime(kTable));
    EXPECT_EQ(first, QDateTime::fromString("2026-03-04T05:06:06", Qt::ISODate));
    EXPECT_EQ(first.timeSpec(), Qt::LocalTime);

    MergeIndexEntry(kTable, "P1.NC", "n");
    EXPECT_NE(IndexFileTime(kTable), first);
}

TEST_F(IndexTable, ATableBeingWrittenIsNotReadHalfWay) {
    Put("Maskin1/index.tbl", "H\r\nP1.NC\tx\r\n");
    // Opening with EmptyExisting holds the file while emptying it. Lookup must throw
    // IndexFileError with the sharing-violation error recorded and the table path in its message.
    // After close the table is empty, so the lookup gives "".
    platform::SharedFile writer(kTable); // as the built-in server storing a new table
    ASSERT_TRUE(writer.open(platform::ShareOpen::EmptyExisting));
    try {
        LookupComment(kTable, "P1.NC");
        ADD_FAILURE() << "read a table that is being written";
    } catch (const IndexFileError& e) {
        EXPECT_EQ(platform::LastSystemError(), platform::kErrorSharingViolation);
        EXPECT_NE(std::string(e.what()).find("C:\\Maskin1\\index.tbl"), std::string::npos);
    }
    writer.close();
    EXPECT_EQ(LookupComment(kTable, "P1.NC"), "");
}
