// Set-up, login and the mapping from user to line and from the peer's paths to local paths.

#include "ftp/error.h"
#include "server/line_paths.h"
#include "server_fixture.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>

using namespace korvel;
using namespace korvel::test;

namespace {

class LoginMappingTest : public ServerFixture {
protected:
    // The module set up with the server off, so that the mapping reads this test's settings.
    void SetUpOff(std::vector<std::string> names) {
        Local("FTPServer", "Aktiv", "0");
        status.names = std::move(names);
        modul->StartServer(varnexIni, status);
        ASSERT_FALSE(modul->IsActive());
    }
    // A step that failed carries its text under "error" instead of "reply", so either one is
    // returned.
    static std::string Reply(const QJsonArray& results, int i) {
        const QJsonObject r = results.at(i).toObject();
        return (r.contains("reply") ? r["reply"] : r["error"]).toString().toStdString();
    }
};

// MapSlashes turns every "/" into a backslash and halves each run of backslashes pair by pair from
// the left, an odd one left over staying. Two give one, three give two (one from the pair plus the
// leftover), four give two. A "\/" pair counts as two.
TEST(LinePaths, MapSlashesMakesBackslashesAndHalvesPairsFromTheLeft) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/", "\\"},
        {"C:\\Tavo\\Maskin3\\/O1.EIA", "C:\\Tavo\\Maskin3\\O1.EIA"},
        {"a//b", "a\\b"},
        {"a\\\\\\b", "a\\\\b"},   // three become two
        {"a\\\\\\\\b", "a\\\\b"}, // four become two
        {"\\\\server\\share", "\\server\\share"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MapSlashes(c.in), c.out) << c.in;
    // Any mix of leading "/" and "\" is removed. A string made only of slashes becomes empty.
    EXPECT_EQ(StripLeadingSlashes("/\\/SUB/O1.EIA"), "SUB/O1.EIA");
    EXPECT_EQ(StripLeadingSlashes("O1.EIA"), "O1.EIA");
    EXPECT_EQ(StripLeadingSlashes("//"), "");
}

// A user maps to the 1-based position of its name in the box, matched without regard to letter
// case and searched from the last item, so duplicates give the later one. Otherwise MASKIN
// followed by digits gives that number when it lies within the line count, else 0. A box name wins
// over the number: "Maskin1" maps to 2 when the second item is MASKIN1.
TEST_F(LoginMappingTest, LineOfUserSearchesTheBoxFromItsLastItemThenTheMaskinNumber) {
    const struct {
        std::vector<std::string> names;
        const char* user;
        int line;
    } cases[] = {
        {{"Dreiebenk", "Fres", "Maskin3"}, "FRES", 2},
        {{"Dreiebenk", "Fres", "Maskin3"}, "maskin3", 3},
        {{"A", "MASKIN1"}, "Maskin1", 2},
        {{"X", "X"}, "x", 2},
        {{"A", "B"}, "Maskin3", 0},
        {{"A", "B"}, "MASKIN02", 2},
        {{"A", "B"}, "maskin1", 1},
        {{"A", "B"}, "MASKIN", 0},
        {{"A", "B"}, "MASKIN00", 0},
        {{"A", "B"}, "MASKIN123", 0}, // read as 12, more than two lines
        {{"A", "B"}, "MASKIN-1", 0},
        {{"A", "B"}, "MASKI", 0},
        {{}, "MASKIN1", 0},
        {{}, "", 0},
        {{"Sv\xE6rfres"}, "SV\xC6RFRES", 1}, // Windows-1252 letter case
    };
    for (const auto& c : cases) {
        status.names = c.names;
        SetUpOff(c.names);
        EXPECT_EQ(modul->LineOfUser(c.user), c.line) << c.user;
    }
}

TEST_F(LoginMappingTest, LocalPathsFollowTheLineDirectoryAndExtensions) {
    Local("Lokal", "Katalog4", "D:\\Progs");
    Local("Lokal", "Ext4", ".EIA");
    Local("FTPServer", "Ext4", ".NC");
    Local("Lokal", "Ext3", ".EIA");
    Local("Lokal", "Ext5", ".nc");
    Local("Lokal", "Katalog5", "C:\\L5\\");
    Local("FTPServer", "Ext6", ".nc");
    Local("Lokal", "Ext6", ".EIA");
    SetUpOff({"A", "B", "C", "D", "E", "F"});

    EXPECT_EQ(modul->LocalPath(3, "/", true), "C:\\Tavo\\Maskin3\\");
    EXPECT_EQ(modul->LocalPath(3, "/", false), "C:\\Tavo\\Maskin3");
    EXPECT_EQ(modul->LocalPath(3, "/SUB", true), "C:\\Tavo\\Maskin3\\SUB\\");
    EXPECT_EQ(modul->LocalPath(3, "../x", true), "C:\\Tavo\\Maskin3\\");
    EXPECT_EQ(modul->LocalPath(4, "/", true), "D:\\Progs\\");
    EXPECT_EQ(modul->LocalPath(0, "/", true), "C:\\Tavo\\Maskin0\\");

    const struct {
        int line;
        const char* serverName;
        const char* localName;
        const char* path;
    } files[] = {
        {3, "/O1234.NC", "/O1234.EIA", "C:\\Tavo\\Maskin3\\O1234.EIA"},
        {3, "/SUB/o5.nc", "/SUB/o5.EIA", "C:\\Tavo\\Maskin3\\SUB\\o5.EIA"},
        {3, "/O77.MPF", "/O77.MPF", "C:\\Tavo\\Maskin3\\O77.MPF"},
        {4, "/P1.NC", "/P1.EIA", "D:\\Progs\\P1.EIA"},
        {5, "/O1.NC", "/O1.nc", "C:\\L5\\O1.nc"},            // ".nc" and ".NC" differ as texts
        {6, "/O1.NC", "/O1.NC", "C:\\Tavo\\Maskin6\\O1.NC"}, // no upper-cased name is ".nc"
        {1, "/O1.NC", "/O1.NC", "C:\\Tavo\\Maskin1\\O1.NC"}, // both default to ".NC"
    };
    for (const auto& f : files) {
        const TServerModul::LocalFile local = modul->LocalFilePath(f.line, f.serverName);
        EXPECT_EQ(local.name, f.localName) << f.serverName;
        EXPECT_EQ(local.path, f.path) << f.serverName;
    }
}

TEST_F(LoginMappingTest, EdgeCamMakesEiaTheDefaultLocalExtensionUntilTheNextStart) {
    SetUpOff({"A"});
    EXPECT_EQ(modul->ExtensionsOfLine(1).local, ".NC");
    // A missing EdgeCam key counts as true and switches on EdgeCam mode. That makes ".EIA" the
    // default local extension while the server side stays ".NC".
    modul->ApplyEdgeCamSetting(); // [Program] EdgeCam missing: true
    EXPECT_TRUE(modul->EdgeCamMode());
    EXPECT_EQ(modul->ExtensionsOfLine(1).local, ".EIA");
    EXPECT_EQ(modul->ExtensionsOfLine(1).server, ".NC");
    EXPECT_EQ(modul->LocalFilePath(1, "/O1.NC").path, "C:\\Tavo\\Maskin1\\O1.EIA");

    // A new set-up clears EdgeCam mode, so the default local extension goes back to ".NC".
    modul->StartServer(varnexIni, status); // as after the settings dialog's OK
    EXPECT_FALSE(modul->EdgeCamMode());
    EXPECT_EQ(modul->ExtensionsOfLine(1).local, ".NC");

    Local("Program", "EdgeCam", "False");
    modul->ApplyEdgeCamSetting();
    EXPECT_FALSE(modul->EdgeCamMode());
}

// The user must map to a line, and the password is compared with [Program] FTPPassord without
// regard to letter case. An empty FTPPassord refuses every password, the empty one included.
// [FTPServer] Passord set to False or 0 skips the check, but the user must still map to a line.
TEST_F(LoginMappingTest, LoginAcceptsALineNameWithThePasswordInAnyLetterCase) {
    const struct {
        const char* name;
        const char* passord; // [FTPServer] Passord; "" leaves it missing
        const char* ftpPassord;
        const char* user;
        const char* password;
        bool accepted;
    } cases[] = {
        {"same password", "", "Hemmelig", "Fres", "Hemmelig", true},
        {"password in other letter case", "", "Hemmelig", "fres", "hEMMELIG", true},
        {"wrong password", "", "Hemmelig", "Fres", "Hemmelig2", false},
        {"name of no line", "", "Hemmelig", "Ukjent", "Hemmelig", false},
        {"anonymous is no line", "", "Hemmelig", "anonymous", "Hemmelig", false},
        {"MASKIN number", "", "Hemmelig", "MASKIN03", "Hemmelig", true},
        {"empty setting refuses a password", "", "", "Fres", "x", false},
        {"empty setting refuses the empty password", "", "", "Fres", "", false},
        {"no password check", "False", "Hemmelig", "Fres", "anything", true},
        {"no password check, no line", "0", "Hemmelig", "Ukjent", "anything", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Shared("Program", "FTPPassord", c.ftpPassord);
        // An empty passord column writes "True", so the password check is on.
        Shared("FTPServer", "Passord", *c.passord ? c.passord : "True");
        status.texts.clear();
        modul->StartServer(varnexIni, status);
        ASSERT_TRUE(modul->IsActive());
        const QJsonArray r = Ftplib(QJsonArray{Login(c.user, c.password), Cmd("PWD")});
        if (c.accepted) {
            EXPECT_EQ(Reply(r, 0).substr(0, 3), "230");
            EXPECT_EQ(Reply(r, 1).substr(0, 3), "257");
            EXPECT_TRUE(status.Has(std::string("   Maskin p\xE5logget, ") + c.user));
        } else {
            EXPECT_EQ(Reply(r, 0).substr(0, 3), "530");
            // After a refused login the following PWD is refused with 530 as well.
            EXPECT_EQ(Reply(r, 1).substr(0, 3), "530");
            EXPECT_TRUE(status.Has(std::string("   Login feilet: ") + c.user));
        }
        // The password shows nowhere.
        for (const std::string& text : status.texts) {
            // Skipped for an empty password, since find("") would match at position 0 of any text.
            if (*c.password) {
                EXPECT_EQ(text.find(c.password), std::string::npos) << text;
            }
        }
        EXPECT_TRUE(status.Has("   Ekstern connect"));
        EXPECT_TRUE(status.Has("   Klar, ekstern disconnect"));
    }
}

TEST_F(LoginMappingTest, TheLineIsFoundAgainForEveryCommand) {
    Start();
    PutFile(LineDir(2) + "O1.NC", "two");
    PutFile(LineDir(0) + "O1.NC", "zero");
    auto peer = LaunchFtplib(QJsonArray{Login("Fres", kPassword),
                                        QJsonObject{{"op", "stor_announced"},
                                                    {"path", "/WAIT.NC"},
                                                    {"data", "x"},
                                                    {"pause_until", tmp.path() + "/go"}},
                                        QJsonObject{{"op", "retr"}, {"path", "/O1.NC"}}});
    // While the peer is inside its first store, the box is refilled without line 2.
    ASSERT_TRUE(WaitForStatus("   Fil lagret, C:\\Tavo\\Maskin2\\WAIT.NC"));
    status.names = {"Dreiebenk"};
    // RefreshLineNames is called while the peer is still paused inside its first store.
    modul->RefreshLineNames();
    QFile go(tmp.path() + "/go");
    ASSERT_TRUE(go.open(QIODevice::WriteOnly));
    go.close();
    const QJsonArray r = Results(Finish(*peer));
    EXPECT_EQ(r.at(2).toObject()["data"].toString(), "zero");
}

// A port already in use shows the "Aktivere FTP Server" box and leaves the server off. The rest of
// the set-up still runs: FilesReceived and EdgeCam mode are cleared and the line directories are
// read.
TEST_F(LoginMappingTest, APortTakenShowsTheBoxAndTheRestOfTheSetUpStillRuns) {
    QTcpServer blocker;
    ASSERT_TRUE(blocker.listen(QHostAddress::Any, 0));
    const quint16 taken = blocker.serverPort();
    Shared("FTPServer", "Port", std::to_string(taken));
    modul->FilesReceived = true;
    modul->SetEdgeCamMode(true);

    modul->StartServer(varnexIni, status);
    EXPECT_FALSE(modul->IsActive());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Aktivere FTP Server");
    EXPECT_FALSE(boxes[0].text.empty());
    EXPECT_FALSE(modul->FilesReceived);
    EXPECT_FALSE(modul->EdgeCamMode());
    EXPECT_EQ(modul->LineDirectory(1), "C:\\Tavo\\Maskin1\\"); // the ini path is set

    // No retry of its own; the next set-up takes the port once it is free.
    blocker.close();
    // Once the blocker closes, the next set-up binds the same port without showing another box.
    modul->StartServer(varnexIni, status);
    EXPECT_TRUE(modul->IsActive());
    EXPECT_EQ(Port(), taken);
    EXPECT_EQ(boxes.size(), 1u);
}

// The Port setting is changed to another free port, and the server is switched off and on again.
// It still listens on the port from its first start, and logins keep working.
TEST_F(LoginMappingTest, TheListeningPortIsKeptFromTheFirstSwitchOnOfTheRun) {
    Start();
    const quint16 first = Port();
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::Any, 0));
    const quint16 other = probe.serverPort();
    probe.close();
    Shared("FTPServer", "Port", std::to_string(other));

    Local("FTPServer", "Aktiv", "0");
    modul->StartServer(varnexIni, status);
    EXPECT_FALSE(modul->IsActive());
    Local("FTPServer", "Aktiv", "1");
    modul->StartServer(varnexIni, status);
    ASSERT_TRUE(modul->IsActive());
    EXPECT_EQ(Port(), first);
    const QJsonArray r = Ftplib(QJsonArray{Login("Fres", kPassword)});
    EXPECT_EQ(Reply(r, 0).substr(0, 3), "230");
}

TEST_F(LoginMappingTest, AktivFalseSwitchesTheServerOffAndEndsOpenConnections) {
    Start();
    QTcpSocket peer;
    peer.connectToHost(QHostAddress::LocalHost, Port());
    ASSERT_TRUE(peer.waitForConnected(5000));
    // Reading the greeting first makes sure the server has accepted the connection before it is
    // switched off.
    ASSERT_TRUE(peer.waitForReadyRead(5000));
    EXPECT_EQ(peer.readLine().toStdString(), "220 Indy FTP Server ready.\r\n");

    Local("FTPServer", "Aktiv", "0");
    modul->StartServer(varnexIni, status);
    EXPECT_FALSE(modul->IsActive());
    // Polls in 10 ms steps until the socket sees the server close the connection.
    EXPECT_TRUE(WaitUntil([&] {
        if (peer.state() != QAbstractSocket::UnconnectedState)
            peer.waitForDisconnected(10);
        return peer.state() == QAbstractSocket::UnconnectedState;
    }));
    EXPECT_TRUE(WaitForStatus("   Klar, ekstern disconnect"));
}

// A maximum below the minimum makes StartServer throw FtpError. Unlike the taken-port case,
// FilesReceived stays true.
TEST_F(LoginMappingTest, APassiveRangeTheComponentRefusesEndsTheSetUp) {
    Shared("FTPServer", "PASVBoundPortMax", "5000");
    Shared("FTPServer", "PASVBoundPortMin", "6000");
    modul->FilesReceived = true;
    EXPECT_THROW(modul->StartServer(varnexIni, status), ftp::FtpError);
    EXPECT_FALSE(modul->IsActive());
    EXPECT_TRUE(modul->FilesReceived);
}

TEST_F(LoginMappingTest, PassiveRepliesCarryTheRouterAddressWithTheComponentsPort) {
    QTcpServer probe;
    // Listening on port 0 picks a free port. Its number becomes the bottom of the passive range
    // after the probe closes.
    ASSERT_TRUE(probe.listen(QHostAddress::Any, 0));
    const int lowest = probe.serverPort();
    probe.close();
    Shared("FTPServer", "PASVBoundPortMin", std::to_string(lowest));
    Shared("FTPServer", "PASVBoundPortMax", std::to_string(lowest + 10));

    for (const std::string router : {"", "10.20.30.40"}) {
        SCOPED_TRACE(router);
        Shared("FTPServer", "RouterIP", router);
        modul->StartServer(varnexIni, status);
        ASSERT_TRUE(modul->IsActive());
        const std::string reply =
            Reply(Ftplib(QJsonArray{Login("Fres", kPassword), Cmd("PASV")}), 1);
        // With no RouterIP the reply carries the loopback address the peer connected to; otherwise
        // it carries the router address.
        const std::string address = router.empty() ? "127,0,0,1" : "10,20,30,40";
        ASSERT_EQ(reply.rfind("227 Entering Passive Mode (" + address + ",", 0), 0u) << reply;
        const std::size_t open = reply.find('(');
        int a, b, c, d, p1, p2;
        ASSERT_EQ(
            std::sscanf(reply.c_str() + open, "(%d,%d,%d,%d,%d,%d)", &a, &b, &c, &d, &p1, &p2), 6);
        // The port is p1*256+p2. For example (…,19,137) gives 19*256+137 = 5001, which must lie
        // within the configured 11-port range.
        EXPECT_GE(p1 * 256 + p2, lowest);
        EXPECT_LE(p1 * 256 + p2, lowest + 10);
    }
}

TEST_F(LoginMappingTest, ConnectionEventsShowInTheStatusLineInTheirOrder) {
    Start();
    // A data connection to a foreign address is refused by the component, which reports it.
    const QJsonArray r = Ftplib(QJsonArray{Login("Fres", kPassword), Cmd("PORT 127,0,0,2,200,10"),
                                           QJsonObject{{"op", "quit"}}});
    EXPECT_EQ(ReplyOf(r, 1).substr(0, 3), "501");
    ASSERT_TRUE(WaitForStatus("   Klar, ekstern disconnect"));
    const int connect = status.IndexOf("   Ekstern connect");
    const int login = status.IndexOf("   Maskin p\xE5logget, Fres");
    const int refused =
        status.IndexOf("   Server status, Refused data connection to foreign address 127.0.0.2");
    const int disconnect = status.IndexOf("   Klar, ekstern disconnect");
    EXPECT_GE(connect, 0);
    EXPECT_GT(login, connect);
    EXPECT_GT(refused, login);
    EXPECT_GT(disconnect, refused);

    // An error inside a connection is shown in the notation; an empty status report not at all.
    status.texts.clear();
    modul->FTPServerException("Disk\r\nfull");
    modul->FTPServerStatus("");
    // CR and LF in the message are shown as [CR][LF], keeping the status text on one line.
    EXPECT_TRUE(WaitForStatus("   Server exception, Disk[CR][LF]full"));
    // Processes pending events so that any text queued by the empty status report would arrive
    // before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(status.texts.size(), 1u);
}

} // namespace
