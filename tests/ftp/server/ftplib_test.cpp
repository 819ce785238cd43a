// Python's ftplib (and raw sockets from Python) against the server: every reply code and text,
// the safe forms, broken and concurrent sessions. One test per section of the script.

#include "server_fixture.h"

#include <algorithm>

namespace korvel::ftp::test {
namespace {

class FtplibSection : public ServerFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(FtplibSection, RepliesAsExpected) {
    const QString script =
        qEnvironmentVariable("KORVEL_SOURCE_DIR") + "/tests/ftp/server/ftplib_check.py";
    const PeerRun run = RunPeer("/usr/bin/python3",
                                {script, QString::number(port_), rootPath(), GetParam()}, 180000);
    ASSERT_TRUE(run.finished) << run.out.toStdString() << run.err.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString() << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sections, FtplibSection,
                         ::testing::Values("before_login", "directories", "settings",
                                           "files_passive", "files_active", "extended_modes",
                                           "bounce", "hostile_lines", "broken_transfers",
                                           "concurrent"));

class FtplibStatus : public ServerFixture {};

// The refusals are not only answered but reported, so the program can show them.
TEST_F(FtplibStatus, RefusedForeignDataConnectionsAreReported) {
    const QString script =
        qEnvironmentVariable("KORVEL_SOURCE_DIR") + "/tests/ftp/server/ftplib_check.py";
    const PeerRun run =
        RunPeer("/usr/bin/python3", {script, QString::number(port_), rootPath(), "bounce"}, 120000);
    ASSERT_EQ(run.exitCode, 0) << run.out.toStdString();
    const std::vector<std::string> log = events_->log();
    const auto has = [&](const std::string& entry) {
        return std::find(log.begin(), log.end(), entry) != log.end();
    };
    EXPECT_TRUE(has("status Refused data connection to foreign address 127.0.0.2"));
    EXPECT_TRUE(has("status Refused data connection from foreign address 127.0.0.2"));
    EXPECT_TRUE(has("connect 127.0.0.1"));
}

} // namespace
} // namespace korvel::ftp::test
