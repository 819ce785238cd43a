/*
 * Tests the file helpers that work on program-style drive paths, against a temporary drives root
 * that the fixture points TAVO_DRIVES at. Each test resolves paths such as C:\Maskin1\O1.NC
 * through that root into the fixture's drive_c/Maskin1 directory. The tests check which pairs of
 * SharedFile open modes may share one file, and what each mode does to the bytes and the inode.
 * They also check how failures set LastSystemError, how case-insensitive names resolve, and that
 * other processes see the opens as flock locks. The rest cover deleting and renaming, the
 * directory helpers, and the two-second rounding of LastWriteTime.
 */
#include "platform/files.h"
#include "platform/syserror.h"
#include "support/scoped_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <sys/time.h>

using namespace korvel::platform;

namespace {

// Fixture that makes the Maskin1 directory under drive_c and gives each test its own drives root.
class FilesTest : public ::testing::Test {
protected:
    // Resets the last system error because it is kept per thread, so a code left by an earlier
    // test on this thread could satisfy an expectation.
    void SetUp() override {
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_TRUE(QDir().mkpath(dir_));
        SetLastSystemError(0);
    }

    // A fatal assertion in this helper returns only from the helper, so the calling test keeps
    // running with the file unwritten.
    void Put(const QString& name, const QByteArray& bytes) {
        QFile file(dir_ + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    // Gives "<missing>" instead of an empty array, so an absent file never compares equal to an
    // expected empty content.
    QByteArray Get(const QString& name) const {
        QFile file(dir_ + u'/' + name);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    // Returns 0 when stat fails; used to tell a file emptied in place from one deleted and made
    // again.
    static ino_t Inode(const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
    }

    // Members are initialised in declaration order, so tmp_ must come before drives_ and dir_,
    // which both use its path.
    QTemporaryDir tmp_;
    QString drives_ = tmp_.path() + QStringLiteral("/drives");
    QString dir_ = drives_ + QStringLiteral("/drive_c/Maskin1");
    // Restores the variable's prior state when the fixture is destroyed, so later tests do not see
    // this temporary root.
    ScopedEnv drivesEnv_{"TAVO_DRIVES", drives_.toUtf8()};
};

// Label for failure messages; the return after the switch covers a value outside the listed
// enumerators.
const char* Name(ShareOpen how) {
    switch (how) {
    case ShareOpen::AppendExisting:
        return "append";
    case ShareOpen::EmptyExisting:
        return "empty";
    case ShareOpen::CreateOrReplace:
        return "create";
    case ShareOpen::ReadShared:
        return "read-shared";
    case ShareOpen::ReadExclusive:
        return "read-exclusive";
    }
    return "?";
}

// Tries all 25 ordered pairs of the five modes, rewriting the file before each pair.
TEST_F(FilesTest, OnlyTwoSharedReadersMayHoldAFileTogether) {
    const ShareOpen modes[] = {ShareOpen::AppendExisting, ShareOpen::EmptyExisting,
                               ShareOpen::CreateOrReplace, ShareOpen::ReadShared,
                               ShareOpen::ReadExclusive};
    for (const ShareOpen first : modes) {
        for (const ShareOpen second : modes) {
            Put("O1.NC", "program");
            SharedFile holder("C:\\Maskin1\\O1.NC");
            ASSERT_TRUE(holder.open(first)) << Name(first);
            // Another spelling of the same file is the same file.
            SharedFile other("c:/MASKIN1/o1.nc");
            // Of the 25 pairs only ReadShared followed by ReadShared may coexist; every other pair
            // must refuse the second open.
            const bool together = first == ShareOpen::ReadShared && second == ShareOpen::ReadShared;
            EXPECT_EQ(other.open(second), together) << Name(first) << " then " << Name(second);
            if (!together) {
                EXPECT_EQ(LastSystemError(), kErrorSharingViolation);
                // The error text carries the path as the caller spelled it, not the resolved host
                // path.
                EXPECT_TRUE(other.errorString().contains("c:/MASKIN1/o1.nc"));
            }
            other.close();
            holder.close();
            // Reopening with the second mode after both closes shows that close releases the share
            // entry.
            SharedFile after("C:\\Maskin1\\O1.NC");
            EXPECT_TRUE(after.open(second)) << "after closing " << Name(first);
        }
    }
}

// A refused CreateOrReplace or EmptyExisting must check sharing before it truncates, or the reader
// would get an empty file.
TEST_F(FilesTest, AConflictingStoreDoesNotEmptyTheFileBeingRead) {
    Put("O1.NC", "program");
    SharedFile reader("C:\\Maskin1\\O1.NC");
    ASSERT_TRUE(reader.open(ShareOpen::ReadShared));
    SharedFile writer("C:\\Maskin1\\O1.NC");
    EXPECT_FALSE(writer.open(ShareOpen::CreateOrReplace));
    EXPECT_FALSE(writer.open(ShareOpen::EmptyExisting));
    EXPECT_EQ(reader.readAll(), QByteArray("program"));
}

// Destroying an open SharedFile without calling close must still drop its entry, or the
// ReadExclusive open below would be refused.
TEST_F(FilesTest, TheShareEntryGoesWithTheStream) {
    Put("O1.NC", "program");
    {
        auto stream = std::make_unique<SharedFile>("C:\\Maskin1\\O1.NC");
        ASSERT_TRUE(stream->open(ShareOpen::AppendExisting));
        SharedFile second("C:\\Maskin1\\O1.NC");
        EXPECT_FALSE(second.open(ShareOpen::ReadShared));
    } // destroyed without close
    SharedFile third("C:\\Maskin1\\O1.NC");
    EXPECT_TRUE(third.open(ShareOpen::ReadExclusive));
}

// AppendExisting adds at the end ("12345" plus "67" gives "1234567"), and EmptyExisting truncates
// the same inode.
TEST_F(FilesTest, OpenModesWriteWhereTheyShould) {
    Put("A.NC", "12345");
    const ino_t inode = Inode(dir_ + "/A.NC");
    {
        SharedFile file("C:\\Maskin1\\A.NC");
        ASSERT_TRUE(file.open(ShareOpen::AppendExisting));
        EXPECT_EQ(file.write("67"), 2);
    }
    EXPECT_EQ(Get("A.NC"), QByteArray("1234567"));
    {
        SharedFile file("C:\\Maskin1\\A.NC");
        ASSERT_TRUE(file.open(ShareOpen::EmptyExisting));
        EXPECT_EQ(file.write("new"), 3);
    }
    EXPECT_EQ(Get("A.NC"), QByteArray("new"));
    EXPECT_EQ(Inode(dir_ + "/A.NC"), inode); // emptied, not made anew
    {
        SharedFile file("C:\\Maskin1\\A.NC");
        ASSERT_TRUE(file.open(ShareOpen::ReadExclusive));
        EXPECT_EQ(file.size(), 3);
        EXPECT_EQ(file.readAll(), QByteArray("new"));
        EXPECT_TRUE(file.atEnd());
    }
}

// Every mode except CreateOrReplace needs the file to exist; each such open fails with 2, the code
// ENOENT maps to, and none creates the file.
TEST_F(FilesTest, OpensThatMustNotWriteFail) {
    for (const ShareOpen how : {ShareOpen::AppendExisting, ShareOpen::EmptyExisting,
                                ShareOpen::ReadShared, ShareOpen::ReadExclusive}) {
        SharedFile file("C:\\Maskin1\\NONE.NC");
        EXPECT_FALSE(file.open(how)) << Name(how);
        EXPECT_EQ(LastSystemError(), 2u) << Name(how);
    }
    EXPECT_FALSE(QFile::exists(dir_ + "/NONE.NC"));
    Put("RO.NC", "kept");
    // Owner read only: the three writing modes must fail with access denied and leave "kept"
    // untouched.
    ASSERT_TRUE(QFile::setPermissions(dir_ + "/RO.NC", QFileDevice::ReadOwner));
    for (const ShareOpen how :
         {ShareOpen::AppendExisting, ShareOpen::EmptyExisting, ShareOpen::CreateOrReplace}) {
        SharedFile file("C:\\Maskin1\\RO.NC");
        EXPECT_FALSE(file.open(how)) << Name(how);
        EXPECT_EQ(LastSystemError(), kErrorAccessDenied) << Name(how);
    }
    EXPECT_EQ(Get("RO.NC"), QByteArray("kept"));
    // CreateOrReplace does not make missing parent directories.
    SharedFile inMissingDir("C:\\Nowhere\\X.NC");
    EXPECT_FALSE(inMissingDir.open(ShareOpen::CreateOrReplace));
    EXPECT_NE(LastSystemError(), 0u);
}

// Creating O1000.NC finds the existing o1000.nc and overwrites it, so the directory still holds
// one entry under its old spelling.
TEST_F(FilesTest, CreatingANameThatExistsInAnotherCaseReplacesThatFile) {
    Put("o1000.nc", "old program");
    {
        SharedFile file("C:\\MASKIN1\\O1000.NC");
        ASSERT_TRUE(file.open(ShareOpen::CreateOrReplace));
        file.write("new");
    }
    EXPECT_EQ(QDir(dir_).entryList(QDir::Files), QStringList{"o1000.nc"});
    EXPECT_EQ(Get("o1000.nc"), QByteArray("new"));
    SharedFile fresh("C:\\Fresh.NC"); // the drive root is there without being made
    EXPECT_TRUE(fresh.open(ShareOpen::CreateOrReplace));
}

// Uses the flock utility with -n, so it fails at once instead of waiting; exit code 0 means it got
// the lock.
TEST_F(FilesTest, OtherProcessesSeeTheOpenThroughAdvisoryLocks) {
    Put("O1.NC", "program");
    const QString path = dir_ + "/O1.NC";
    auto othersCanLock = [&](const char* how) {
        QProcess flock;
        flock.start("flock", {"-n", how, path, "true"});
        EXPECT_TRUE(flock.waitForFinished(10000));
        return flock.exitStatus() == QProcess::NormalExit && flock.exitCode() == 0;
    };
    {
        SharedFile reader("C:\\Maskin1\\O1.NC");
        ASSERT_TRUE(reader.open(ShareOpen::ReadShared));
        // A ReadShared open holds a shared lock, so another shared lock is granted and an
        // exclusive one is refused.
        EXPECT_TRUE(othersCanLock("-s"));
        EXPECT_FALSE(othersCanLock("-x"));
    }
    {
        SharedFile writer("C:\\Maskin1\\O1.NC");
        ASSERT_TRUE(writer.open(ShareOpen::AppendExisting));
        // AppendExisting holds an exclusive lock, which blocks even a shared one.
        EXPECT_FALSE(othersCanLock("-s"));
    }
    EXPECT_TRUE(othersCanLock("-x"));

    // And a lock that another process holds stops our open. The holder runs "cat", which ends
    // when its input is closed, so nothing outlives the test.
    QProcess holder;
    holder.start("flock", {"-x", path, "cat"});
    ASSERT_TRUE(holder.waitForStarted(10000));
    bool refused = false;
    // The child may not yet hold its lock when waitForStarted returns, so the open is retried for
    // up to 250 times 20 ms, about five seconds.
    for (int i = 0; i < 250 && !refused; ++i) {
        SharedFile file("C:\\Maskin1\\O1.NC");
        refused = !file.open(ShareOpen::ReadShared);
        if (!refused)
            QThread::msleep(20);
    }
    EXPECT_TRUE(refused);
    EXPECT_EQ(LastSystemError(), kErrorSharingViolation);
    // Closing stdin ends cat, which ends flock and releases the lock before the final open.
    holder.closeWriteChannel();
    EXPECT_TRUE(holder.waitForFinished(10000));
    SharedFile after("C:\\Maskin1\\O1.NC");
    EXPECT_TRUE(after.open(ShareOpen::ReadShared));
}

// While a reader holds the file, DeleteFile, even with the name in another case, and RenameFile
// both fail with a sharing violation.
TEST_F(FilesTest, AnOpenFileIsNeitherDeletedNorRenamed) {
    Put("O1.NC", "program");
    {
        SharedFile reader("C:\\Maskin1\\O1.NC");
        ASSERT_TRUE(reader.open(ShareOpen::ReadShared));
        EXPECT_FALSE(DeleteFile("C:\\Maskin1\\o1.nc"));
        EXPECT_EQ(LastSystemError(), kErrorSharingViolation);
        EXPECT_FALSE(RenameFile("C:\\Maskin1\\O1.NC", "C:\\Maskin1\\O2.NC"));
        EXPECT_EQ(LastSystemError(), kErrorSharingViolation);
    }
    EXPECT_TRUE(DeleteFile("C:\\Maskin1\\o1.nc"));
    EXPECT_FALSE(QFile::exists(dir_ + "/O1.NC"));
    // Deleting a file that is already gone fails with 2, the ENOENT code.
    EXPECT_FALSE(DeleteFile("C:\\Maskin1\\o1.nc"));
    EXPECT_EQ(LastSystemError(), 2u);
}

TEST_F(FilesTest, RenameNeverReplacesButMayChangeTheCase) {
    Put("A.NC", "a");
    Put("b.nc", "b");
    // B.NC matches the existing b.nc regardless of case, so the rename is refused and neither file
    // changes.
    EXPECT_FALSE(RenameFile("C:\\Maskin1\\A.NC", "C:\\Maskin1\\B.NC"));
    EXPECT_EQ(LastSystemError(), kErrorAlreadyExists);
    EXPECT_EQ(Get("A.NC"), QByteArray("a"));
    EXPECT_EQ(Get("b.nc"), QByteArray("b"));

    // A rename to a name that differs only in case is the same file, so it is allowed and changes
    // the stored spelling to a.Nc.
    EXPECT_TRUE(RenameFile("C:\\Maskin1\\a.nc", "C:\\Maskin1\\a.Nc"));
    EXPECT_EQ(QDir(dir_).entryList(QDir::Files), (QStringList{"a.Nc", "b.nc"}));
    // The source A.NC resolves to a.Nc by case-insensitive lookup.
    EXPECT_TRUE(RenameFile("C:\\Maskin1\\A.NC", "C:\\Maskin1\\C.NC"));
    EXPECT_EQ(Get("C.NC"), QByteArray("a"));
    EXPECT_FALSE(RenameFile("C:\\Maskin1\\missing", "C:\\Maskin1\\D.NC"));
    EXPECT_EQ(LastSystemError(), 2u);
}

// MakeDirectory makes one level only, so D:\A\B fails while D:\A is missing.
TEST_F(FilesTest, DirectoriesOneLevelAtATime) {
    EXPECT_TRUE(MakeDirectory("D:\\Jobb"));
    EXPECT_TRUE(DirectoryExists("d:\\JOBB"));
    // Jobb already exists in another spelling, so this is a duplicate.
    EXPECT_FALSE(MakeDirectory("D:\\jobb"));
    EXPECT_EQ(LastSystemError(), kErrorAlreadyExists);
    EXPECT_FALSE(MakeDirectory("D:\\A\\B"));
    EXPECT_NE(LastSystemError(), 0u);

    Put("O1.NC", "x");
    EXPECT_FALSE(RemoveDirectory("C:\\Maskin1"));
    // 145 is the code ENOTEMPTY maps to.
    EXPECT_EQ(LastSystemError(), 145u); // not empty
    EXPECT_TRUE(RemoveDirectory("D:\\JOBB"));
    EXPECT_FALSE(DirectoryExists("D:\\Jobb"));
    EXPECT_TRUE(FileExists("C:\\Maskin1\\o1.nc"));
    // FileExists is false for a directory.
    EXPECT_FALSE(FileExists("C:\\Maskin1"));
}

// The mtime is set to 13:57:41.700 local time, and LastWriteTime returns 13:57:40, rounded down to
// an even second and kept in local time.
TEST_F(FilesTest, LastWriteTimeIsLocalAtTwoSeconds) {
    Put("index.tbl", "x");
    const QDateTime odd(QDate(2026, 3, 4), QTime(13, 57, 41, 700), Qt::LocalTime);
    const timeval times[2] = {{odd.toSecsSinceEpoch(), 700000}, {odd.toSecsSinceEpoch(), 700000}};
    ASSERT_EQ(::utimes(QFile::encodeName(dir_ + "/index.tbl").constData(), times), 0);
    const auto time = LastWriteTime("C:\\Maskin1\\INDEX.TBL");
    ASSERT_TRUE(time);
    EXPECT_EQ(*time, QDateTime(QDate(2026, 3, 4), QTime(13, 57, 40), Qt::LocalTime));
    EXPECT_EQ(time->timeSpec(), Qt::LocalTime);
    // A missing file gives an empty optional, not an error value.
    EXPECT_FALSE(LastWriteTime("C:\\Maskin1\\none.tbl"));
}

} // namespace
