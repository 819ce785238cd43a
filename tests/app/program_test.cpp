// The whole program as main() builds it: the start-up timer switches the built-in server on with
// the window's lines and settings, a peer's store lands in the line's directory under the local
// extension, and closing the window switches the server off.

#include "../client/gui_test.h"
#include "app/program.h"
#include "client/widgets.h"
#include "config/store.h"
#include "index/index.h"
#include "platform/paths.h"
#include "support/host_files.h"
#include "support/scoped_env.h"

#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace korvel {
using korvel::test::Put;

namespace {

using test::BoxRecorder;
using test::EnsureGuiApp;
using test::WaitFor;

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGuiApp();
        ASSERT_TRUE(tmp_.isValid());
        Put(tmp_.path() + "/drives/drive_c/Tavo/Tavo.ini",
            "[Program]\r\nFTPPassord=Hemmelig\r\n[FTPServer]\r\nPort=0\r\n");
        SetSharedIniFile("C:\\Tavo\\Tavo.ini");
        Put(tmp_.path() + "/home/Varnex.ini",
            "[FTPServer]\r\nAktiv=True\r\n[Lokal]\r\nNavn1=Dreiebenk\r\n"
            "Katalog1=C:\\Tavo\\Maskin1\r\nNavn2=Fres\r\nKatalog2=C:\\Tavo\\Maskin2\r\n");
        QDir().mkpath(tmp_.path() + "/drives/drive_c/Tavo/Maskin2");
        MakeTempIndexDir();
    }
    QTemporaryDir tmp_;
    test::MachineEnv env_{tmp_.path()};
    BoxRecorder boxes_;
};

TEST_F(ProgramTest, StartUpTimerRunsTheServerAndClosingTheWindowStopsIt) {
    auto program = std::make_unique<Program>();
    TVarnexForm& form = program->VarnexForm();
    form.show();
    EXPECT_FALSE(program->ServerModul().IsActive());

    auto* oppstart = form.findChild<QTimer*>(QStringLiteral("OppstartTimer"));
    ASSERT_NE(oppstart, nullptr);
    oppstart->setInterval(0); // fire now rather than in 30 s
    ASSERT_TRUE(WaitFor([&] { return program->ServerModul().IsActive(); }));
    EXPECT_TRUE(program->ServerModul().EdgeCamMode()); // [Program] EdgeCam defaults to on
    const quint16 port = program->ServerModul().ListeningPort();

    // A peer logs in with the second line's name and stores a program under the server's
    // extension; the line directory holds it under the local one.
    const QString source = tmp_.path() + "/O7.NC";
    Put(source, "%\nO7\nG0X0\nM30\n%\n");
    QProcess curl;
    curl.start("curl", {"-s", "-S", "-T", source,
                        QStringLiteral("ftp://Fres:hemmelig@127.0.0.1:%1/O7.NC").arg(port)});
    ASSERT_TRUE(curl.waitForFinished(30000));
    EXPECT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
    QFile stored(platform::HostPath("C:\\Tavo\\Maskin2\\O7.EIA"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), QByteArray("%\nO7\nG0X0\nM30\n%\n"));
    EXPECT_TRUE(program->ServerModul().FilesReceived); // line 2 is the delivery line

    auto* panel = form.findChild<TPanel*>(QStringLiteral("BottomPanel"));
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(
        WaitFor([&] { return panel->caption() == QStringLiteral("   Klar, ekstern disconnect"); }));

    // Closing the window switches the server off: the port no longer answers.
    form.close();
    EXPECT_FALSE(program->ServerModul().IsActive());
    QTcpSocket probe;
    probe.connectToHost(QStringLiteral("127.0.0.1"), port);
    EXPECT_FALSE(probe.waitForConnected(2000));
    EXPECT_TRUE(boxes_.boxes().empty());
}

} // namespace
} // namespace korvel
