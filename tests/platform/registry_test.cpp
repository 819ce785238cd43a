/*
 * Tests RegistryKey, which reads keys from INI-style files, one for the machine root and one for
 * the user root, with their paths taken from TAVO_REGISTRY_MACHINE and TAVO_REGISTRY_USER. Open
 * returns a falsy result when the file or section is missing. Full access also needs the file to
 * be writable. For the user root, a create flag writes an empty section, and the test checks the
 * default file locations from XDG_CONFIG_HOME or the home directory.
 */
#include "platform/registry.h"
#include "support/scoped_env.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace korvel::platform;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(tmp_.isValid()); }

    static void Put(const QString& path, const QByteArray& bytes) {
        // The result of mkpath is not checked; a failure shows up in the open assertion below.
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir tmp_;
    // Neither file exists at first; tests write them as needed.
    QString machine_ = tmp_.path() + "/etc/registry.ini";
    QString user_ = tmp_.path() + "/home/.config/tavo/registry.ini";
    ScopedEnv machineEnv_{"TAVO_REGISTRY_MACHINE", machine_.toUtf8()};
    ScopedEnv userEnv_{"TAVO_REGISTRY_USER", user_.toUtf8()};
};

TEST_F(RegistryTest, FullAccessNeedsTheKeyAndAWritableFile) {
    // Fails while the file does not exist, and again while it holds only another section.
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::Machine, "Software\\Tavo", RegistryAccess::Full));
    Put(machine_, "[Software\\Other]\r\nVarnex=x\r\n");
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::Machine, "Software\\Tavo", RegistryAccess::Full));

    // The section matches despite its different case.
    Put(machine_, "[software\\tavo]\r\nVarnex=C:\\Conf\\Tavo.ini\r\n");
    const auto key =
        RegistryKey::Open(RegistryRoot::Machine, "Software\\Tavo", RegistryAccess::Full);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadString("VARNEX"), "C:\\Conf\\Tavo.ini");
    // A missing value reads as an empty string.
    EXPECT_EQ(key->ReadString("INI-Fil"), "");

    // Once the file is read-only, Full access is refused while ReadOnly access still opens.
    ASSERT_EQ(::chmod(QFile::encodeName(machine_).constData(), 0444), 0);
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::Machine, "Software\\Tavo", RegistryAccess::Full));
    EXPECT_TRUE(
        RegistryKey::Open(RegistryRoot::Machine, "Software\\Tavo", RegistryAccess::ReadOnly));
}

TEST_F(RegistryTest, PerUserKeyIsCreatedEmptyWhenMissing) {
    // Without the create flag, Open fails and leaves no file behind.
    EXPECT_FALSE(RegistryKey::Open(RegistryRoot::User, "Software\\Tavo", RegistryAccess::Full));
    EXPECT_FALSE(QFile::exists(user_));
    const auto key =
        RegistryKey::Open(RegistryRoot::User, "Software\\Tavo", RegistryAccess::Full, true);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadString("Varnex"), "");
    QFile file(user_);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The new file holds only the section header with a CRLF, and its parent directories were made
    // along the way.
    EXPECT_EQ(file.readAll(), QByteArray("[Software\\Tavo]\r\n"));
}

TEST(RegistryFiles, DefaultLocations) {
    ScopedEnv noMachine("TAVO_REGISTRY_MACHINE", std::nullopt);
    ScopedEnv noUser("TAVO_REGISTRY_USER", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", QByteArray("/srv/conf"));
    // The machine file has a fixed location, whatever XDG_CONFIG_HOME holds.
    EXPECT_EQ(RegistryFile(RegistryRoot::Machine), QStringLiteral("/etc/tavo/registry.ini"));
    EXPECT_EQ(RegistryFile(RegistryRoot::User), QStringLiteral("/srv/conf/tavo/registry.ini"));
    // Unsetting XDG_CONFIG_HOME makes the user file fall back to ~/.config/tavo.
    ScopedEnv noConfig("XDG_CONFIG_HOME", std::nullopt);
    EXPECT_EQ(RegistryFile(RegistryRoot::User), QDir::homePath() + "/.config/tavo/registry.ini");
}

} // namespace
