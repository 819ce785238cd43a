// The program itself: started as an operator starts it, it finds Tavo.ini through the registry,
// makes the temporary table's directory, and connects to the selected server line.

#include "support/ftp_servers.h"
#include "support/host_files.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

using korvel::test::Put;

namespace {

bool Received(const korvel::test::PyFtpdServer& server, const std::string& command) {
    const auto commands = server.commands();
    return std::find(commands.begin(), commands.end(), command) != commands.end();
}

TEST(Startup, FindsTheSharedIniThroughTheRegistryAndListsTheSelectedLinesRoot) {
    korvel::test::EnsureQtApp();
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString root = tmp.path() + "/server";
    Put(root + "/O1001.NC", "%\r\n");
    korvel::test::PyFtpdOptions options;
    options.root = root;
    options.user = "tavo";
    options.password = "from-tavo-ini";
    korvel::test::PyFtpdServer server(options);

    const QString drives = tmp.path() + "/drives";
    Put(tmp.path() + "/machine.ini", "[Software\\Tavo]\r\nINI-Fil=D:\\Felles\\Tavo.ini\r\n");
    Put(drives + "/drive_d/Felles/Tavo.ini", "[Program]\r\nFTPPassord=from-tavo-ini\r\n");
    Put(tmp.path() + "/home/Varnex.ini",
        "[FTPClient]\r\nPort=" + QByteArray::number(server.port()) +
            "\r\n[FTP]\r\nNavn1=Sentral\r\nHost1=127.0.0.1\r\nUser1=tavo\r\n");

    QProcess korvel;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("KORVEL_HOME", tmp.path() + "/home");
    env.insert("TAVO_DRIVES", drives);
    env.insert("TAVO_REGISTRY_MACHINE", tmp.path() + "/machine.ini");
    env.insert("TAVO_REGISTRY_USER", tmp.path() + "/user.ini");
    korvel.setProcessEnvironment(env);
    korvel.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    korvel.start(QStringLiteral(KORVEL_EXECUTABLE), {});
    ASSERT_TRUE(korvel.waitForStarted(10000));

    const QDeadlineTimer deadline(20000);
    while (!Received(server, "LIST") && !deadline.hasExpired() &&
           korvel.state() == QProcess::Running)
        QTest::qWait(20);
    EXPECT_TRUE(Received(server, "USER tavo"));
    EXPECT_TRUE(Received(server, "LIST"));
    EXPECT_TRUE(QFileInfo(drives + "/drive_c/Tavo/Temp").isDir());
    EXPECT_EQ(korvel.state(), QProcess::Running); // it waits for the operator
    korvel.terminate();                           // this process's own PID
    if (!korvel.waitForFinished(5000)) {
        korvel.kill();
        korvel.waitForFinished(5000);
    }
}

} // namespace
