/*
 * Tests the INI-backed settings store on a machine built inside a temporary directory. Environment
 * variables point the home directory, the drive root and the machine and user registry files into
 * it, so a path like C:\Tavo\Tavo.ini resolves under drives/drive_c. The cases cover how
 * LocateIniFiles chooses the shared file from registry values and fallbacks, how booleans and
 * integers are parsed, what an empty file name or over-long value gives, and that writes follow a
 * file name written in another case. A recording box handler lets tests assert on warnings.
 */
#include "config/keys.h"
#include "config/store.h"
#include "platform/dialogs.h"
#include "platform/paths.h"
#include "support/scoped_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace korvel;

namespace {

// A machine of its own: registry files, drives and the executable's directory in a temporary
// directory. The registry value that names the shared file is named after this test program.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary directory must exist before home is created, and home must exist because
        // Home() and Put write below it.
        ASSERT_TRUE(tmp_.isValid());
        ASSERT_TRUE(QDir().mkpath(home_));
        previousBox_ = platform::SetBoxHandler(
            [this](const platform::BoxRequest& box) { boxes_.push_back(box); });
    }
    void TearDown() override { platform::SetBoxHandler(previousBox_); }

    static void Put(const QString& path, const std::string& bytes) {
        // Parent directories are made first, so a test can write a deep drive path in one call; a
        // failed ASSERT here returns from Put only, and the test goes on.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    QString Drive(const QString& relative) const { return tmp_.path() + "/drives/" + relative; }

    // Ends in a separator, since callers append "Varnex.ini" directly, and lies at home_, as the
    // file checks below show.
    std::string Home() const { return platform::ExecutableDir(); }

    QTemporaryDir tmp_;
    // These depend on tmp_ being declared, and so initialised, first; the ScopedEnv members below
    // set their variables after that and restore them when the fixture is destroyed.
    QString home_ = tmp_.path() + "/home";
    QString machine_ = tmp_.path() + "/etc/tavo/registry.ini";
    QString user_ = tmp_.path() + "/config/tavo/registry.ini";
    ScopedEnv homeEnv_{"KORVEL_HOME", home_.toUtf8()};
    ScopedEnv drivesEnv_{"TAVO_DRIVES", (tmp_.path() + "/drives").toUtf8()};
    ScopedEnv machineEnv_{"TAVO_REGISTRY_MACHINE", machine_.toUtf8()};
    ScopedEnv userEnv_{"TAVO_REGISTRY_USER", user_.toUtf8()};
    std::vector<platform::BoxRequest> boxes_;
    platform::BoxHandler previousBox_;
};

// Must equal the test executable's name, since the registry value LocateIniFiles reads first is
// named after the running program.
const std::string kSelf = "config_store_test";

TEST_F(StoreTest, LocateFollowsTheRegistryLookupOrder) {
    const std::string key = "[Software\\Tavo]\r\n";
    // Per the cases: the program's own value wins, then INI-Fil, then a Tavo.ini beside the
    // program when the named or default file is missing, then C:\Tavo\Tavo.ini. A machine key,
    // even an empty one, hides the user's.
    const struct {
        const char* name;
        std::string machine; // registry file contents; "" for no file
        std::string user;
        bool besideExists;    // Tavo.ini in the executable's directory
        bool defaultExists;   // C:\Tavo\Tavo.ini
        std::string expected; // "~/" stands for the executable's directory
    } cases[] = {
        {"value named after the program, bare name", key + kSelf + "=Tavo.ini\r\n", "", false,
         false, "~/Tavo.ini"},
        {"empty own value, INI-Fil with a full path",
         key + kSelf + "=\r\nINI-Fil=D:\\Conf\\Shared.ini\r\n", "", false, false,
         "D:\\Conf\\Shared.ini"},
        {"own value before INI-Fil", key + kSelf + "=E:\\A.ini\r\nINI-Fil=D:\\B.ini\r\n", "", false,
         false, "E:\\A.ini"},
        {"no key at all", "", "", false, false, "C:\\Tavo\\Tavo.ini"},
        {"no key, file beside the program", "", "", true, false, "~/Tavo.ini"},
        {"no key, default file exists too", "", "", true, true, "C:\\Tavo\\Tavo.ini"},
        {"machine key without a value hides the user's", key, key + kSelf + "=D:\\User.ini\r\n",
         false, false, "C:\\Tavo\\Tavo.ini"},
        {"user key when the machine has none", "[Software\\Other]\r\nx=1\r\n",
         key + "INI-Fil=D:\\User.ini\r\n", false, false, "D:\\User.ini"},
        {"named file missing, one beside the program", key + "INI-Fil=D:\\Gone.ini\r\n", "", true,
         false, "~/Tavo.ini"},
    };
    for (const auto& c : cases) {
        // All four files are removed before each case so nothing from an earlier case decides this
        // one.
        QFile::remove(machine_);
        QFile::remove(user_);
        QFile::remove(home_ + "/Tavo.ini");
        QFile::remove(Drive("drive_c/Tavo/Tavo.ini"));
        if (!c.machine.empty())
            Put(machine_, c.machine);
        if (!c.user.empty())
            Put(user_, c.user);
        if (c.besideExists)
            Put(home_ + "/Tavo.ini", "");
        if (c.defaultExists)
            Put(Drive("drive_c/Tavo/Tavo.ini"), "");

        LocateIniFiles();
        std::string expected = c.expected;
        // Home() already ends in a separator, so "~/Tavo.ini" becomes Home() + "Tavo.ini".
        if (expected.starts_with("~/"))
            expected = Home() + expected.substr(2);
        EXPECT_EQ(SharedIniFile(), expected) << c.name;
    }
}

TEST_F(StoreTest, ReadOnlyMachineKeyIsUsed) {
    Put(machine_, "[Software\\Tavo]\r\nINI-Fil=D:\\Ro.ini\r\n");
    // The machine file is made read-only, and its INI-Fil must still win over the user's.
    ASSERT_TRUE(QFile::setPermissions(machine_, QFileDevice::ReadOwner | QFileDevice::ReadOther));
    Put(user_, "[Software\\Tavo]\r\nINI-Fil=D:\\User.ini\r\n");
    LocateIniFiles();
    EXPECT_EQ(SharedIniFile(), "D:\\Ro.ini");
}

TEST_F(StoreTest, MissingUserKeyIsCreatedEmpty) {
    LocateIniFiles();
    QFile file(user_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // With no user registry file, locating writes one holding only the section header and CRLF.
    EXPECT_EQ(file.readAll(), QByteArray("[Software\\Tavo]\r\n"));
}

// Only true in any case or 1, with blanks around the value ignored as in J, reads true; an empty
// value reads false, not the default, and a missing key gives the default.
TEST_F(StoreTest, ReadBoolTrueOnlyForTrueOrOne) {
    const std::string file = "C:\\Tavo\\Varnex.ini";
    Put(Drive("drive_c/Tavo/Varnex.ini"), "[Program]\r\nA=true\r\nB=TRUE\r\nC=1\r\nD=0\r\n"
                                          "E=False\r\nF=Yes\r\nG=\r\nH=-1\r\nI=2\r\nJ= True \r\n");
    for (const bool def : {false, true}) {
        for (const char* key : {"A", "B", "C", "J"})
            EXPECT_TRUE(ReadBool(file, "Program", key, def)) << key;
        for (const char* key : {"D", "E", "F", "G", "H", "I"})
            EXPECT_FALSE(ReadBool(file, "Program", key, def)) << key;
        EXPECT_EQ(ReadBool(file, "Program", "Missing", def), def);
        // No shared file has been set yet, so this read also gives the default.
        EXPECT_EQ(ReadSharedBool("Program", "Missing", def), def);
    }
    SetSharedIniFile(file);
    EXPECT_TRUE(ReadSharedBool("Program", "A", false));
    EXPECT_FALSE(ReadSharedBool("Program", "G", true));
}

// Decimal, $ hex, 0x hex, bare x hex and a sign are accepted, and INT32_MIN fits; trailing junk,
// an empty value and anything outside 32 bits give the default, here 21.
TEST_F(StoreTest, ReadSharedIntSyntax) {
    Put(Drive("drive_c/Tavo/Tavo.ini"),
        "[FTPServer]\r\nDec=2121\r\nDollar=$15\r\nHex=0x15\r\nX=xff\r\nNeg=-5\r\nPlus=+7\r\n"
        "Trail=21a\r\nEmpty=\r\nBig=4294967317\r\nMin=-2147483648\r\nOver=2147483648\r\n");
    SetSharedIniFile("C:\\Tavo\\Tavo.ini");
    const struct {
        const char* key;
        std::int32_t value;
    } cases[] = {{"Dec", 2121}, {"Dollar", 21},  {"Hex", 21},        {"X", 255},
                 {"Neg", -5},   {"Plus", 7},     {"Trail", 21},      {"Empty", 21},
                 {"Big", 21},   {"Missing", 21}, {"Min", INT32_MIN}, {"Over", 21}};
    for (const auto& c : cases)
        EXPECT_EQ(ReadSharedInt("FTPServer", c.key, 21), c.value) << c.key;
    // A different default shows that Missing really gives the default and not a stored 21.
    EXPECT_EQ(ReadSharedInt("FTPServer", "Missing", -3), -3);
}

// An empty file name raises an Advarsel box naming section, key and default, with a bool default
// shown as True; an empty section or key quietly gives the default.
TEST_F(StoreTest, EmptyFileNameShowsTheWarningAndGivesTheDefault) {
    EXPECT_EQ(ReadSetting("", "Lokal", "Katalog1", "C:\\Tavo"), "C:\\Tavo");
    EXPECT_TRUE(ReadBool("", "Program", "CNC", true));
    ASSERT_EQ(boxes_.size(), 2u);
    EXPECT_EQ(boxes_[0].caption, "Advarsel");
    EXPECT_EQ(boxes_[0].text, "Programfeil - ingen aktiv ini-fil:\r[Lokal], Katalog1 = C:\\Tavo");
    EXPECT_EQ(boxes_[1].text, "Programfeil - ingen aktiv ini-fil:\r[Program], CNC = True");

    Put(Drive("drive_c/V.ini"), "[Lokal]\r\nKatalog1=x\r\n");
    EXPECT_EQ(ReadSetting("C:\\V.ini", "", "Katalog1", "d"), "d");
    EXPECT_EQ(ReadSetting("C:\\V.ini", "Lokal", "", "d"), "d");
    // Still two boxes, so the empty-section and empty-key reads raised none.
    EXPECT_EQ(boxes_.size(), 2u);
}

TEST_F(StoreTest, LongValueReadsAsItsFirst4095Characters) {
    const std::string value(5000, 'x');
    Put(Drive("drive_c/V.ini"), "[S]\r\nK=" + value + "\r\n");
    // A 5000-character value reads back as its first 4095.
    EXPECT_EQ(ReadSetting("C:\\V.ini", "S", "K", ""), value.substr(0, 4095));
}

TEST_F(StoreTest, DefaultProgramExtIsUpperCased) {
    SetSharedIniFile("C:\\Tavo\\Tavo.ini");
    // With the shared file absent the extension is .NC; a stored value is upper-cased, as is a
    // default, including the byte \xE6 becoming \xC6.
    EXPECT_EQ(DefaultProgramExt(), ".NC"); // no file
    Put(Drive("drive_c/Tavo/Tavo.ini"), "[Program]\r\nExt=.eia\r\n");
    EXPECT_EQ(DefaultProgramExt(), ".EIA");
    EXPECT_EQ(ReadSharedUpper("Program", "Missing", "abc\xE6"), "ABC\xC6");
}

// A stored empty value is found and returned as empty, so the default is used only when the key is
// absent; the file is written with CRLF line ends.
TEST_F(StoreTest, WrittenEmptyValueReadsAsEmptyNotTheDefault) {
    const std::string file = Home() + "Varnex.ini";
    WriteSetting(file, "Lokal", "Katalog1", "");
    EXPECT_EQ(ReadSetting(file, "Lokal", "Katalog1", "C:\\Tavo\\Maskin1\\"), "");
    EXPECT_FALSE(ReadBool(file, "Lokal", "Katalog1", true));
    QFile written(home_ + "/Varnex.ini");
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("[Lokal]\r\nKatalog1=\r\n"));
}

// File name, section and key all match regardless of case: the existing varnex.INI is rewritten,
// no second file appears, and a third spelling reads the new value.
TEST_F(StoreTest, WriteGoesIntoTheFileWhateverTheCaseOfItsName) {
    Put(home_ + "/varnex.INI", "[Program]\r\nVisFiler=1\r\n");
    WriteSetting(Home() + "Varnex.ini", "program", "visfiler", "0");
    EXPECT_EQ(QDir(home_).entryList(QDir::Files), QStringList{"varnex.INI"});
    EXPECT_EQ(ReadSetting(Home() + "VARNEX.ini", "Program", "VisFiler", ""), "0");
}

// Key descriptors carry section, key and default: numbered keys append the number, memory entries
// number the section, and two descriptors for AlleKnapp carry different defaults.
TEST_F(StoreTest, KeyInventoryNamesNumberedKeysAndReaderDefaults) {
    EXPECT_EQ(keys::Numbered("Katalog", 3), "Katalog3");
    EXPECT_EQ(keys::local::LokalKatalog.Key(12), "Katalog12");
    EXPECT_EQ(keys::local::FTPNavnMemory.Section(2), "FTPNavn2");

    const std::string file = Home() + "Varnex.ini";
    // The main window and the settings dialog read a missing AlleKnapp differently.
    EXPECT_TRUE(ReadBool(file, keys::local::AlleKnapp));
    EXPECT_FALSE(ReadBool(file, keys::local::AlleKnappInDialog));
    WriteSetting(file, std::string(keys::local::LokalKatalog.section),
                 keys::local::LokalKatalog.Key(2), "C:\\M2\\");
    EXPECT_EQ(ReadSetting(file, "LOKAL", "katalog2", ""), "C:\\M2\\");
    SetSharedIniFile("C:\\none.ini");
    // C:\none.ini does not exist, so both reads give the descriptors' defaults, 21 and true.
    EXPECT_EQ(ReadSharedInt(keys::shared::Port), 21);
    EXPECT_TRUE(ReadSharedBool(keys::shared::Passord));
}

} // namespace
