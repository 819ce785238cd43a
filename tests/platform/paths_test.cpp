/*
 * Tests HostPath, which maps drive-letter program paths to <root>/drive_<letter>/..., with the
 * root taken from TAVO_DRIVES, else XDG_DATA_HOME/tavo, else ~/.local/share/tavo. The tests check
 * separator and dot handling, clamping of "..", pass-through of non-drive paths, and
 * case-insensitive matching of existing host names. Other tests cover ExecutableDir with and
 * without KORVEL_HOME, ExecutableName and IsFullPath.
 */
#include "platform/paths.h"
#include "support/scoped_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace korvel::platform;

namespace {

class HostPathTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }

    // Makes the host file (and its directories) named by a path below the drive root.
    void Touch(const QString& relative) {
        const QString path = drives_ + u'/' + relative;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }

    QTemporaryDir tmp_;
    QString drives_ = tmp_.path() + QStringLiteral("/drives");
    // Declared after drives_ because it is initialised from it.
    ScopedEnv drivesEnv_{"TAVO_DRIVES", drives_.toUtf8()};
};

// Trailing separators and "." parts are dropped, and ".." never climbs above the drive root:
// C:\a\..\..\..\b ends at drive_c/b. Paths without a drive letter only have backslashes turned
// into slashes.
TEST_F(HostPathTest, DriveLettersMapBelowTheDrivesRoot) {
    const struct {
        const char* program;
        QString host;
    } cases[] = {
        {"C:\\Tavo\\Tavo.ini", drives_ + "/drive_c/Tavo/Tavo.ini"},
        {"c:/Tavo/Temp/", drives_ + "/drive_c/Tavo/Temp"},
        {"D:\\Maskin1\\.\\O1.NC", drives_ + "/drive_d/Maskin1/O1.NC"},
        {"C:\\a\\..\\..\\..\\b", drives_ + "/drive_c/b"},
        {"C:", drives_ + "/drive_c"},
        {"/var/tmp/x", "/var/tmp/x"},
        {"\\var\\tmp\\x", "/var/tmp/x"},
        {"/", "/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostPath(c.program), c.host) << c.program;
    EXPECT_TRUE(HostPath("").isEmpty());
}

TEST(HostPathRoot, FallsBackToXdgDataHomeThenHome) {
    // Removes TAVO_DRIVES so HostPath falls back to XDG_DATA_HOME, and then, once that is unset
    // too, to the home directory.
    ScopedEnv noDrives("TAVO_DRIVES", std::nullopt);
    {
        ScopedEnv data("XDG_DATA_HOME", QByteArray("/srv/data"));
        EXPECT_EQ(HostPath("E:\\x"), QStringLiteral("/srv/data/tavo/drive_e/x"));
    }
    ScopedEnv noData("XDG_DATA_HOME", std::nullopt);
    EXPECT_EQ(HostPath("E:\\x"), QDir::homePath() + "/.local/share/tavo/drive_e/x");
}

// Each part is matched against the entries on disk, so TAVO\maskin1\o1000.NC takes the on-disk
// spelling of all three.
TEST_F(HostPathTest, FindsExistingNamesWhateverTheCase) {
    Touch("drive_c/Tavo/Maskin1/O1000.nc");
    EXPECT_EQ(HostPath("C:\\TAVO\\maskin1\\o1000.NC"), drives_ + "/drive_c/Tavo/Maskin1/O1000.nc");
    // Below a component that does not exist, the rest keeps the spelling asked for.
    EXPECT_EQ(HostPath("C:\\tavo\\NEW\\Sub\\P.NC"), drives_ + "/drive_c/Tavo/NEW/Sub/P.NC");
}

// The program path is given in single bytes, yet it still finds the UTF-8 names on disk, so the
// lookup converts and case-folds before it compares.
TEST_F(HostPathTest, CaseFoldingFollowsWindows1252ForAccentedLetters) {
    Touch(QStringLiteral("drive_c/Æbler/Østre.nc")); // UTF-8 on disk
    // "æbler\ØSTRE.NC" in Windows-1252 bytes.
    EXPECT_EQ(HostPath("C:\\\xE6"
                       "bler\\\xD8STRE.NC"),
              drives_ + QStringLiteral("/drive_c/Æbler/Østre.nc"));
}

// When names differing only in case both exist, the exact spelling is chosen instead of the first
// case-insensitive match.
TEST_F(HostPathTest, AnExactNameWinsOverOneInAnotherCase) {
    Touch("drive_c/d/a.nc");
    Touch("drive_c/d/A.NC");
    EXPECT_EQ(HostPath("C:\\d\\A.NC"), drives_ + "/drive_c/d/A.NC");
    EXPECT_EQ(HostPath("C:\\d\\a.nc"), drives_ + "/drive_c/d/a.nc");
}

TEST(ExecutablePaths, RealDirectoryUnlessKorvelHomeIsSet) {
    // The canonical path of the running binary, which ExecutableDir must return when KORVEL_HOME
    // is unset.
    const QFileInfo self(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    {
        ScopedEnv noHome("KORVEL_HOME", std::nullopt);
        EXPECT_EQ(ExecutableDir(), self.path().toStdString() + "/");
    }
    ScopedEnv home("KORVEL_HOME", QByteArray("/opt/korvel/"));
    // KORVEL_HOME is returned as given, here already with its trailing slash.
    EXPECT_EQ(ExecutableDir(), "/opt/korvel/");
    // Depends on the test binary being built under this name.
    EXPECT_EQ(ExecutableName(), "platform_paths_test");
}

// A path counts as full when it contains either kind of separator, so "C:Tavo.ini" without one is
// not full.
TEST(IsFullPath, EitherSeparatorMakesAPathFull) {
    EXPECT_TRUE(IsFullPath("C:\\Tavo\\Tavo.ini"));
    EXPECT_TRUE(IsFullPath("conf/Tavo.ini"));
    EXPECT_FALSE(IsFullPath("Tavo.ini"));
    EXPECT_FALSE(IsFullPath("C:Tavo.ini"));
}

} // namespace
