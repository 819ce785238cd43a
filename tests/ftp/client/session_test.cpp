// The client session against real servers on loopback: pyftpdlib and vsftpd, plus a scripted
// peer for the protocol faults no real server commits.

#include "ftp/client/session.h"
#include "ftp/limits.h"
#include "support/ftp_servers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <unistd.h>

namespace korvel::ftp {
namespace {

using test::PyFtpdOptions;
using test::VsftpdOptions;

// Which real server a parameterised test runs against.
enum class Server { Pyftpd, Vsftpd };

// Peer::connect replaces the port with the peer's own, so OnPort(0, passive) there only chooses
// the mode.
ClientOptions OnPort(int port, bool passive = true) {
    ClientOptions options;
    options.port = port;
    options.passive = passive;
    return options;
}

// Also the suffix of the generated test names.
std::string Name(Server s) {
    return s == Server::Pyftpd ? "pyftpdlib" : "vsftpd";
}

// One real server as the client sees it: its login and the directory the tests work in.
class Peer {
public:
    // A pyftpdlib root left empty becomes pyRoot_; because pyRoot_ is declared before py_, the
    // server is destroyed before its root directory.
    static std::unique_ptr<Peer> Start(Server kind, PyFtpdOptions py = {}, VsftpdOptions vs = {}) {
        auto peer = std::unique_ptr<Peer>(new Peer);
        if (kind == Server::Pyftpd) {
            if (py.root.isEmpty())
                py.root = peer->pyRoot_.path();
            peer->py_ = std::make_unique<test::PyFtpdServer>(py);
            peer->port = peer->py_->port();
            peer->user = py.user.toStdString();
            peer->password = py.password.toStdString();
            peer->home = "/";
            peer->localHome = py.root;
        } else {
            peer->vs_ = std::make_unique<test::VsftpdServer>(vs);
            peer->port = peer->vs_->port();
            // vsftpd is logged into anonymously and the tests work in /pub.
            peer->user = "anonymous";
            peer->password = "test@";
            peer->home = "/pub";
            peer->localHome = peer->vs_->pubDir();
        }
        return peer;
    }

    // Only for pyftpdlib peers; py_ is dereferenced without a check.
    void kill() const { py_->kill(); }

    // The command lines the server received, as its test harness records them, so counts include
    // every session's traffic.
    std::vector<std::string> commands() const { return py_ ? py_->commands() : vs_->commands(); }
    std::size_t count(const std::string& verb) const {
        const auto all = commands();
        return std::size_t(std::count_if(all.begin(), all.end(), [&](const std::string& c) {
            // A verb matches alone or followed by a space, so count("LIST") takes "LIST" and "LIST
            // many" but not a longer verb that starts with LIST.
            return c == verb || c.rfind(verb + " ", 0) == 0;
        }));
    }
    // A file in the working directory that the server may also delete or rename.
    void putFile(const QString& name, const QByteArray& bytes) const {
        // The vsftpd harness takes a path from its own root, hence the pub/ prefix; a pyftpdlib
        // file is written straight into its root.
        if (vs_)
            vs_->putFile("pub/" + name, bytes);
        else
            WriteFile(QDir(localHome).filePath(name), bytes);
    }
    QByteArray fileBytes(const QString& name) const {
        QFile file(QDir(localHome).filePath(name));
        // Gives an empty array when the file is missing or cannot be opened.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A failed ASSERT here returns only from this helper, not from the calling test.
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    void connect(ClientSession& session, ClientOptions options = {}) const {
        options.port = port;
        session.setOptions(options);
        // Login first, then CWD to the working directory for vsftpd, so the session starts where
        // putFile and fileBytes work.
        session.connectToServer("127.0.0.1", user, password);
        if (home != "/")
            session.changeDirectory(home);
    }

    quint16 port = 0;
    std::string user, password;
    std::string home;  // where the tests work ("/" or "/pub")
    QString localHome; // the same directory on disk

private:
    // A Qt application must exist before any of the Qt networking the servers and client use.
    Peer() { test::EnsureQtApp(); }
    QTemporaryDir pyRoot_;
    std::unique_ptr<test::PyFtpdServer> py_;
    std::unique_ptr<test::VsftpdServer> vs_;
};

// The macro expands to a bare if statement, so it must stand on its own as a statement; GTEST_SKIP
// returns from the test.
#define SKIP_WITHOUT(kind)                                                                         \
    if ((kind) == Server::Vsftpd && !test::VsftpdServer::Available())                              \
    GTEST_SKIP() << "vsftpd needs root here"

QByteArray EveryByteValue(int size) {
    QByteArray data(size, '\0');
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 7 + i / 256) & 0xFF); // each value, in changing neighbourhoods
    return data;
}

// Three consecutive free ports.
int FreePortRun() {
    // The base comes from FreeTcpPort and the next two are tested by listening briefly; bases
    // above 65530 are skipped so base+2 stays a valid port, and 0 means fifty tries failed.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int base = test::FreeTcpPort();
        if (base > 65530)
            continue;
        bool free = true;
        for (int p = base + 1; p <= base + 2 && free; ++p) {
            QTcpServer probe;
            free = probe.listen(QHostAddress::Any, quint16(p));
        }
        if (free)
            return base;
    }
    return 0;
}

// --- on each server ---------------------------------------------------------------------------

class EachServer : public testing::TestWithParam<Server> {};

TEST_P(EachServer, LogsInAndQuitsAndARefusedLoginLeavesNoConnection) {
    SKIP_WITHOUT(GetParam());
    const auto peer = Peer::Start(GetParam());
    // Counting first lets the assertion below see exactly one QUIT from this session.
    const std::size_t quitsBefore = peer->count("QUIT"); // vsftpd's start-up probe says QUIT
    ClientSession session;
    EXPECT_FALSE(session.connected());
    peer->connect(session);
    EXPECT_TRUE(session.connected());
    EXPECT_EQ(session.currentDirectory(), peer->home);
    session.quit();
    EXPECT_FALSE(session.connected());
    EXPECT_EQ(peer->count("QUIT"), quitsBefore + 1);
    session.quit(); // a second goodbye is harmless

    // A refused login throws with code 530 and a message that starts with the reply, and leaves no
    // open connection.
    ClientSession refused;
    refused.setOptions(OnPort(peer->port));
    try {
        refused.connectToServer("127.0.0.1", "nobody", "wrong");
        FAIL() << "login accepted";
    } catch (const FtpError& e) {
        EXPECT_EQ(e.replyCode(), 530);
        EXPECT_EQ(std::string(e.what()).substr(0, 3), "530");
    }
    EXPECT_FALSE(refused.connected());
}

TEST_P(EachServer, RefusedCommandCarriesTheReplyAndTheSessionGoesOn) {
    SKIP_WITHOUT(GetParam());
    const auto peer = Peer::Start(GetParam());
    ClientSession session;
    peer->connect(session);
    // Each refusal throws 550 with what() equal to the last reply's text, and the session stays
    // connected in the same directory.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { session.changeDirectory("missing-dir"); }, [&] { session.remove("missing.nc"); },
             [&] { session.rename("missing.nc", "other.nc"); }}) {
        try {
            call();
            FAIL() << "command accepted";
        } catch (const FtpError& e) {
            EXPECT_EQ(e.replyCode(), 550);
            EXPECT_EQ(std::string(e.what()), session.lastReply().text());
            EXPECT_EQ(std::string(e.what()).substr(0, 4), "550 ");
        }
        EXPECT_TRUE(session.connected());
        EXPECT_EQ(session.currentDirectory(), peer->home);
    }
    // The rename was refused at RNFR, so RNTO was never sent.
    EXPECT_EQ(peer->count("RNTO"), 0u);
    EXPECT_NO_THROW(session.list());
}

TEST_P(EachServer, RefusedStoreLeavesTheSessionUsable) {
    SKIP_WITHOUT(GetParam());
    const auto peer = Peer::Start(GetParam());
    ClientSession session;
    peer->connect(session);
    QBuffer source;
    source.setData("G0 X0\r\n");
    source.open(QIODevice::ReadOnly);
    try {
        session.store(source, "missing-dir/O1.NC");
        FAIL() << "store into a missing directory succeeded";
    } catch (const FtpError& e) {
        EXPECT_GE(e.replyCode(), 500);
    }
    // The failed store may have read from the buffer, so it is rewound before the second try.
    source.seek(0);
    session.store(source, "O1.NC");
    EXPECT_EQ(peer->fileBytes("O1.NC"), "G0 X0\r\n");
}

TEST_P(EachServer, SizeTimeRenameDeleteAndMakeDirectory) {
    SKIP_WITHOUT(GetParam());
    const auto peer = Peer::Start(GetParam());
    peer->putFile("O1001.NC", QByteArray(1234, 'x'));
    // The stamp has whole seconds, which MDTM can carry, so the time read back can be compared
    // exactly.
    const QDateTime stamp(QDate(2021, 6, 30), QTime(13, 45, 12));
    {
        QFile file(QDir(peer->localHome).filePath("O1001.NC"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    ClientSession session;
    peer->connect(session);

    EXPECT_EQ(session.size("O1001.NC"), 1234);
    // A missing file gives -1 for size and an invalid time rather than an exception, with the
    // refusal kept in lastReply.
    EXPECT_EQ(session.size("missing.nc"), -1);
    EXPECT_EQ(session.lastReply().code, 550);
    EXPECT_EQ(session.modificationTime("O1001.NC"), stamp);
    EXPECT_FALSE(session.modificationTime("missing.nc").isValid());

    session.rename("O1001.NC", "O2002.NC");
    EXPECT_TRUE(QFile::exists(QDir(peer->localHome).filePath("O2002.NC")));
    EXPECT_FALSE(QFile::exists(QDir(peer->localHome).filePath("O1001.NC")));

    session.makeDirectory("JOBB 1");
    EXPECT_TRUE(QFileInfo(QDir(peer->localHome).filePath("JOBB 1")).isDir());
    // Making an existing directory throws.
    EXPECT_THROW(session.makeDirectory("JOBB 1"), FtpError);

    session.remove("O2002.NC");
    EXPECT_FALSE(QFile::exists(QDir(peer->localHome).filePath("O2002.NC")));
    EXPECT_TRUE(session.connected());
}

TEST_P(EachServer, TwoThousandEntriesCostOneListing) {
    SKIP_WITHOUT(GetParam());
    const auto peer = Peer::Start(GetParam());
    QDir(peer->localHome).mkpath("many/sub dir");
    std::set<std::string> expected = {"sub dir"};
    // Names O0000 to O1998 carry their own size, so file i has i bytes and e.name.substr(1, 4)
    // reads it back; the directory makes 2000 entries.
    for (int i = 0; i < 1999; ++i) {
        const QString name = QStringLiteral("O%1 prog.NC").arg(i, 4, 10, QLatin1Char('0'));
        Peer::WriteFile(QDir(peer->localHome).filePath("many/" + name), QByteArray(i, 'p'));
        expected.insert(name.toStdString());
    }
    ClientSession session;
    peer->connect(session);
    session.changeDirectory("many");
    session.setTransferType(TransferType::Ascii);
    const Listing listing = session.list();

    ASSERT_EQ(listing.entries.size(), 2000u);
    std::set<std::string> names;
    for (const DirEntry& e : listing.entries) {
        names.insert(e.name);
        if (e.name == "sub dir") {
            EXPECT_EQ(e.kind, EntryKind::Directory);
        } else {
            EXPECT_EQ(e.kind, EntryKind::File);
            EXPECT_EQ(e.size, std::stoi(e.name.substr(1, 4)));
            EXPECT_TRUE(e.modified.isValid());
        }
    }
    EXPECT_EQ(names, expected);
    // Sizes and times all came from the one LIST, with no SIZE or MDTM per file.
    EXPECT_EQ(peer->count("LIST"), 1u);
    EXPECT_EQ(peer->count("SIZE"), 0u);
    EXPECT_EQ(peer->count("MDTM"), 0u);
}

TEST_P(EachServer, AnnouncedAddressAndDataPortRangeReachTheServer) {
    SKIP_WITHOUT(GetParam());
    PyFtpdOptions py;
    // Both servers are told to accept a PORT naming an address other than the client's.
    py.permitForeignAddresses = true;
    VsftpdOptions vs;
    vs.portPromiscuous = true;
    const auto peer = Peer::Start(GetParam(), py, vs);
    const int base = FreePortRun();
    ASSERT_NE(base, 0);
    QTcpServer occupied; // the first port of the range is taken
    // With base taken, the client must move on to base+1 within its range.
    ASSERT_TRUE(occupied.listen(QHostAddress::Any, quint16(base)));
    peer->putFile("O1.NC", "G0 X0\r\n");

    ClientSession session;
    ClientOptions options;
    options.passive = false;
    options.dataPortMin = base;
    options.dataPortMax = base + 2;
    options.externalAddress = "127.0.0.2";
    peer->connect(session, options);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    session.retrieve("O1.NC", buffer);
    EXPECT_EQ(buffer.data(), "G0 X0\r\n");

    const auto commands = peer->commands();
    const auto port = std::find_if(commands.begin(), commands.end(),
                                   [](const std::string& c) { return c.rfind("PORT ", 0) == 0; });
    ASSERT_NE(port, commands.end());
    // For base+1 = 40001 this is "PORT 127,0,0,2,156,65": the announced address and 40001/256 and
    // 40001%256.
    const std::string expected = "PORT 127,0,0,2," + std::to_string((base + 1) / 256) + "," +
                                 std::to_string((base + 1) % 256);
    EXPECT_EQ(*port, expected);
}

INSTANTIATE_TEST_SUITE_P(RealServers, EachServer, testing::Values(Server::Pyftpd, Server::Vsftpd),
                         [](const auto& info) { return Name(info.param); });

// --- transfers in both modes ------------------------------------------------------------------

class Transfers : public testing::TestWithParam<std::tuple<Server, bool>> {};

TEST_P(Transfers, EveryByteValueSurvivesStoreAndRetrieve) {
    const auto [kind, passive] = GetParam();
    SKIP_WITHOUT(kind);
    const auto peer = Peer::Start(kind);
    // 3 MiB plus 17 bytes, so the last piece of the transfer is short.
    const QByteArray data = EveryByteValue(3 * 1024 * 1024 + 17);

    ClientSession session;
    peer->connect(session, OnPort(0, passive));
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    session.setProgressHandler(
        [&](std::int64_t done, std::int64_t total) { progress.emplace_back(done, total); });

    QBuffer source;
    source.setData(data);
    source.open(QIODevice::ReadOnly);
    session.store(source, "BYTES.BIN");
    EXPECT_EQ(peer->fileBytes("BYTES.BIN"), data);
    ASSERT_FALSE(progress.empty());
    // The last store report has done equal to total, both the full size.
    EXPECT_EQ(progress.back(),
              std::make_pair(std::int64_t(data.size()), std::int64_t(data.size())));

    progress.clear();
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    session.retrieve("BYTES.BIN", target);
    EXPECT_TRUE(target.data() == data);
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.back().first, data.size());
    // Pairs compare by done first, so sorted means done never goes back.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // One data command per transfer, store and retrieve; SIZE uses none.
    EXPECT_EQ(peer->count(passive ? "PASV" : "PORT"), 2u);
    EXPECT_EQ(peer->count(passive ? "PORT" : "PASV"), 0u);
    EXPECT_EQ(session.size("BYTES.BIN"), data.size());
}

TEST_P(Transfers, RefusedRetrieveLeavesTheSessionUsable) {
    const auto [kind, passive] = GetParam();
    SKIP_WITHOUT(kind);
    const auto peer = Peer::Start(kind);
    ClientSession session;
    peer->connect(session, OnPort(0, passive));
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    try {
        session.retrieve("missing.nc", target);
        FAIL() << "retrieve of a missing file succeeded";
    } catch (const FtpError& e) {
        EXPECT_EQ(e.replyCode(), 550);
    }
    // A refused retrieve writes nothing, and the same buffer takes the next retrieve.
    EXPECT_TRUE(target.data().isEmpty());
    peer->putFile("O2.NC", "M30\r\n");
    session.retrieve("O2.NC", target);
    EXPECT_EQ(target.data(), "M30\r\n");
}

INSTANTIATE_TEST_SUITE_P(RealServers, Transfers,
                         testing::Combine(testing::Values(Server::Pyftpd, Server::Vsftpd),
                                          testing::Bool()),
                         [](const auto& info) {
                             return Name(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_passive" : "_active");
                         });

TEST(Vsftpd, Windows1252NamesTravelAsTheyAre) {
    SKIP_WITHOUT(Server::Vsftpd);
    const auto peer = Peer::Start(Server::Vsftpd);
    ClientSession session;
    peer->connect(session);
    const std::string name = "\xC5S \xD8L.NC"; // "ÅS ØL.NC" in Windows-1252
    QBuffer source;
    source.setData("G0\r\n");
    source.open(QIODevice::ReadOnly);
    session.store(source, name);
    // The path is built from the raw name bytes, so access finds the file only if the server
    // stored exactly those bytes.
    const QByteArray onDisk = QFile::encodeName(peer->localHome) + "/" + QByteArray(name.c_str());
    EXPECT_EQ(::access(onDisk.constData(), F_OK), 0); // the very bytes, not UTF-8
    const Listing listing = session.list();
    ASSERT_EQ(listing.entries.size(), 1u);
    EXPECT_EQ(listing.entries[0].name, name);
    EXPECT_EQ(session.size(name), 4);
}

// --- pyftpdlib's special modes ----------------------------------------------------------------

TEST(PassiveReply, CannotSendTheClientToAnotherHost) {
    test::EnsureQtApp();
    const int port = test::FreeTcpPort();
    // A listener on the address the 227 names, on the very port: the client must not come here.
    QTcpServer thirdHost;
    ASSERT_TRUE(thirdHost.listen(QHostAddress(QStringLiteral("127.0.0.2")), quint16(port)));
    PyFtpdOptions py;
    py.passivePortMin = py.passivePortMax = port;
    py.masqueradeAddress = "127.0.0.2";
    const auto peer = Peer::Start(Server::Pyftpd, py);
    peer->putFile("O1.NC", "G1 X1\r\n");
    ClientSession session;
    peer->connect(session);
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    session.retrieve("O1.NC", target);
    EXPECT_EQ(target.data(), "G1 X1\r\n");
    EXPECT_FALSE(thirdHost.waitForNewConnection(0));
    EXPECT_FALSE(thirdHost.hasPendingConnections());
}

TEST(ArgumentCheck, LineBreakOrNulInANameIsRefusedBeforeSending) {
    const auto peer = Peer::Start(Server::Pyftpd);
    ClientSession session;
    peer->connect(session);
    const std::size_t before = peer->commands().size();
    // The explicit length 3 keeps the NUL, which the literal would otherwise end at.
    for (const std::string& bad : {std::string("a\r\nDELE x"), std::string("a\nb"),
                                   std::string("a\rb"), std::string("a\0b", 3)}) {
        QBuffer buffer;
        buffer.open(QIODevice::ReadWrite);
        for (const auto& call : std::vector<std::function<void()>>{
                 [&] { session.changeDirectory(bad); }, [&] { session.remove(bad); },
                 [&] { session.rename("x", bad); }, [&] { session.rename(bad, "x"); },
                 [&] { session.makeDirectory(bad); }, [&] { session.size(bad); },
                 [&] { session.modificationTime(bad); }, [&] { session.list(bad); },
                 [&] { session.retrieve(bad, buffer); }, [&] { session.store(buffer, bad); }}) {
            EXPECT_THROW(call(), FtpError);
        }
    }
    // Each call throws before anything is sent, including the PASV or PORT that list, retrieve and
    // store would send first.
    EXPECT_EQ(peer->commands().size(), before); // not even a PASV went out
    EXPECT_EQ(session.currentDirectory(), "/");

    ClientSession other;
    other.setOptions(OnPort(peer->port));
    // A line break in user or password is also refused without a command reaching the server.
    EXPECT_THROW(other.connectToServer("127.0.0.1", "user\r\nDELE x", "secret"), FtpError);
    EXPECT_THROW(other.connectToServer("127.0.0.1", "user", "sec\nret"), FtpError);
    EXPECT_FALSE(other.connected());
    EXPECT_EQ(peer->commands().size(), before + 1); // the PWD above
}

TEST(SizeRefused, GivesMinusOneAndTheSessionGoesOn) {
    PyFtpdOptions py;
    py.refuseSize = true;
    const auto peer = Peer::Start(Server::Pyftpd, py);
    peer->putFile("O1.NC", "abc");
    ClientSession session;
    peer->connect(session);
    // A refused SIZE (502 here) gives -1 like a missing file and leaves the session as it was.
    EXPECT_EQ(session.size("O1.NC"), -1);
    EXPECT_EQ(session.lastReply().code, 502);
    EXPECT_EQ(session.currentDirectory(), "/");
}

TEST(QuotedPath, QuotesInADirectoryNameComeBackWhole) {
    const auto peer = Peer::Start(Server::Pyftpd);
    QDir(peer->localHome).mkpath("q\"uote dir");
    ClientSession session;
    peer->connect(session);
    session.changeDirectory("q\"uote dir");
    // The quote inside the name survives PWD's doubling and undoubling.
    EXPECT_EQ(session.currentDirectory(), "/q\"uote dir");
}

TEST(TransferType, IsSessionStateSentAfterEachLogin) {
    const auto peer = Peer::Start(Server::Pyftpd);
    ClientSession session;
    EXPECT_EQ(session.transferType(), TransferType::Binary);
    peer->connect(session);
    session.setTransferType(TransferType::Ascii);
    session.quit();
    peer->connect(session); // a new connection keeps the client's type
    session.quit();
    session.setTransferType(TransferType::Binary); // not connected: nothing is sent
    using V = std::vector<std::string>;
    // TYPE follows login on each connection with the session's current type, TYPE A is sent at
    // once while connected, and the change made while disconnected sends nothing; the harness
    // masks the password.
    EXPECT_EQ(peer->commands(), (V{"USER user", "PASS ****", "TYPE I", "TYPE A", "QUIT",
                                   "USER user", "PASS ****", "TYPE A", "QUIT"}));
}

TEST(DosListing, LinesStayRawWithoutParsedEntries) {
    PyFtpdOptions py;
    py.dosListing = true;
    const auto peer = Peer::Start(Server::Pyftpd, py);
    peer->putFile("O1234.NC", QByteArray(1234567, 'x'));
    QDir(peer->localHome).mkpath("JOBB2");
    ClientSession session;
    peer->connect(session);
    const Listing listing = session.list();
    EXPECT_TRUE(listing.entries.empty());
    ASSERT_EQ(listing.lines.size(), 2u);
    // The first 17 characters hold the date and time, which depend on when the files were written,
    // so only the rest of each line is compared.
    for (const char* tail : {"       <DIR>          JOBB2", "              1234567 O1234.NC"}) {
        EXPECT_TRUE(std::any_of(listing.lines.begin(), listing.lines.end(),
                                [&](const std::string& line) {
                                    return line.size() == 17 + std::strlen(tail) &&
                                           line.substr(17) == tail;
                                }))
            << tail;
    }
}

TEST(IPv6, UsesExtendedPassiveAndActiveCommands) {
    test::EnsureQtApp();
    {
        QTcpServer probe;
        // The probe only checks that IPv6 loopback exists and closes at the end of the block.
        if (!probe.listen(QHostAddress::LocalHostIPv6, 0))
            GTEST_SKIP() << "no IPv6 loopback";
    }
    PyFtpdOptions py;
    py.host = "::1";
    const auto peer = Peer::Start(Server::Pyftpd, py);
    peer->putFile("O1.NC", "G0\r\n");
    ClientSession session;
    for (bool passive : {true, false}) {
        session.setOptions(OnPort(peer->port, passive));
        session.connectToServer("::1", peer->user, peer->password);
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        session.retrieve("O1.NC", target);
        EXPECT_EQ(target.data(), "G0\r\n");
        session.quit();
    }
    // Over IPv6 passive mode sends EPSV and active mode EPRT with family 2, never PASV.
    EXPECT_EQ(peer->count("EPSV"), 1u);
    EXPECT_EQ(peer->count("PASV"), 0u);
    const auto commands = peer->commands();
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                            [](const std::string& c) { return c.rfind("EPRT |2|::1|", 0) == 0; }));
}

// --- protocol faults from a scripted peer -----------------------------------------------------

// A one-connection server on its own thread: greets, then answers each command line with the next
// scripted reply. A reply of "<close>" closes the connection instead.
class ScriptedPeer {
public:
    // thread_ is declared last, so the replies, mutex and promise exist before run() starts; the
    // constructor then blocks until the thread reports its listening port.
    explicit ScriptedPeer(std::vector<std::string> replies)
        : replies_(std::move(replies)), thread_([this] { run(); }) {
        port_ = portReady_.get_future().get();
    }
    // Joining may wait up to ten seconds when the session never connects.
    ~ScriptedPeer() { join(); }
    // Waits until the peer has played its script and closed.
    void join() {
        // Also called by the destructor; joinable guards against a second join.
        if (thread_.joinable())
            thread_.join();
    }
    quint16 port() const { return port_; }
    // Command lines received; safe to call after the session is done with the peer.
    std::vector<std::string> received() {
        // The lock pairs with run(), which appends while the session is still talking.
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    // The first reply is the greeting, so reply k answers command k-1; after the last reply no
    // command is read, and "<close>" stops before writing anything.
    void run() {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        portReady_.set_value(server.serverPort());
        if (!server.waitForNewConnection(10000))
            return;
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        for (const std::string& reply : replies_) {
            if (reply == "<close>")
                break;
            socket->write(reply.data(), qint64(reply.size()));
            // Each reply is flushed before reading, so the client gets it before the peer blocks.
            while (socket->bytesToWrite() > 0 && socket->waitForBytesWritten(10000)) {
            }
            // Compared by address, so the last reply is found even when an earlier reply has the
            // same text.
            if (&reply == &replies_.back())
                break;
            while (!socket->canReadLine())
                if (!socket->waitForReadyRead(10000))
                    return;
            std::lock_guard lock(mutex_);
            received_.push_back(socket->readLine().trimmed().toStdString());
        }
        socket->disconnectFromHost();
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->waitForDisconnected(10000);
    }

    std::vector<std::string> replies_;
    std::mutex mutex_;
    std::vector<std::string> received_;
    std::promise<quint16> portReady_;
    quint16 port_ = 0;
    std::thread thread_;
};

// Greeting, then the replies to USER, PASS and the TYPE the client sends after login.
const std::vector<std::string> kLogin = {"220 hi\r\n", "331 pass\r\n", "230 in\r\n",
                                         "200 type\r\n"};

std::vector<std::string> After(std::vector<std::string> more) {
    std::vector<std::string> all = kLogin;
    all.insert(all.end(), more.begin(), more.end());
    return all;
}

void ConnectTo(ClientSession& session, const ScriptedPeer& peer, bool passive = true) {
    session.setOptions(OnPort(peer.port(), passive));
    session.connectToServer("127.0.0.1", "u", "p");
}

TEST(ReplyReading, MultiLineRepliesAreReadWhole) {
    test::EnsureQtApp();
    ScriptedPeer peer({"220-Welcome\r\n220-to the\r\n220 server\r\n",
                       "331-Password\r\n  please\r\n331 now\r\n", "230 in\r\n", "200 type\r\n",
                       "550-No such\r\n550 directory\r\n", "257 \"/\"\r\n", "221 bye\r\n"});
    ClientSession session;
    ConnectTo(session, peer);
    try {
        session.changeDirectory("x");
        FAIL();
    } catch (const FtpError& e) {
        // Continuation lines, including one without a code, are joined with \n and lose their
        // CRLF.
        EXPECT_EQ(std::string(e.what()), "550-No such\n550 directory");
    }
    // currentDirectory asks with PWD here, as the received commands show.
    EXPECT_EQ(session.currentDirectory(), "/");
    session.quit();
    EXPECT_EQ(peer.received(),
              (std::vector<std::string>{"USER u", "PASS p", "TYPE I", "CWD x", "PWD", "QUIT"}));
}

TEST(ReplyReading, OverLongOrEndlessRepliesAreProtocolErrors) {
    test::EnsureQtApp();
    std::string manyLines = "211-start\r\n";
    for (std::size_t i = 0; i < kMaxReplyLines + 5; ++i)
        manyLines += " line\r\n";
    manyLines += "211 end\r\n";
    std::string bigLines = "211-start\r\n";
    // Lines of 1001 characters are added until the reply is over kMaxReplyBytes.
    while (bigLines.size() <= kMaxReplyBytes + 10000) // CRLFs do not count
        bigLines += " " + std::string(1000, 'b') + "\r\n";
    bigLines += "211 end\r\n";
    // An over-long line, too many lines, too many bytes, a line that is no reply, and a closed
    // connection each throw with code 0 and end the connection.
    for (const std::string& bad :
         {"257 \"" + std::string(kMaxReplyLine + 10, 'a') + "\"\r\n", manyLines, bigLines,
          std::string("hello\r\n"), std::string("<close>")}) {
        ScriptedPeer peer(After({bad}));
        ClientSession session;
        ConnectTo(session, peer);
        try {
            session.currentDirectory();
            FAIL() << bad.substr(0, 20);
        } catch (const FtpError& e) {
            EXPECT_EQ(e.replyCode(), 0);
        }
        EXPECT_FALSE(session.connected());
    }
}

TEST(ReplyReading, AServerThatHangsUpWhileIdleIsNoLongerConnected) {
    test::EnsureQtApp();
    ScriptedPeer peer(kLogin); // closes right after the login
    ClientSession session;
    ConnectTo(session, peer);
    // Once the peer has closed, connected() must report it without a command being tried first.
    peer.join();
    EXPECT_FALSE(session.connected());
    EXPECT_THROW(session.currentDirectory(), FtpError);
    session.quit(); // nothing left to say goodbye to; no error
}

TEST(ActiveMode, ARefusalWhileWaitingForTheServerEndsTheWait) {
    test::EnsureQtApp();
    // The 150 and the 425 come in one write; the client, waiting for the server's data connection,
    // must stop at the 425.
    ScriptedPeer peer(
        After({"200 port ok\r\n", "150 opening\r\n425 cannot open data connection\r\n"}));
    ClientSession session;
    ConnectTo(session, peer, false);
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    try {
        session.retrieve("O1.NC", target);
        FAIL();
    } catch (const FtpError& e) {
        EXPECT_EQ(e.replyCode(), 425);
    }
}

// A server that serves one RETR in active mode, but before it connects, a stranger on
// 127.0.0.2 reaches the client's data port first and offers other bytes.
TEST(ActiveMode, DataFromAnotherHostIsTurnedAway) {
    test::EnsureQtApp();
    std::promise<quint16> portReady;
    std::thread server([&] {
        QTcpServer listener;
        listener.listen(QHostAddress::LocalHost, 0);
        portReady.set_value(listener.serverPort());
        if (!listener.waitForNewConnection(10000))
            return;
        std::unique_ptr<QTcpSocket> control(listener.nextPendingConnection());
        const auto say = [&](const char* reply) {
            control->write(reply);
            control->waitForBytesWritten(10000);
        };
        const auto hear = [&] {
            while (!control->canReadLine())
                if (!control->waitForReadyRead(10000))
                    return QByteArray();
            return control->readLine().trimmed();
        };
        say("220 hi\r\n");
        // The comma operator reads the client's command and then answers it.
        hear(), say("331 pass\r\n");
        hear(), say("230 in\r\n");
        hear(), say("200 type\r\n");
        // mid(5) drops "PORT ", leaving six comma-separated numbers; the last two give the port.
        const QList<QByteArray> port = hear().mid(5).split(',');
        say("200 port\r\n");
        const quint16 dataPort = quint16(port.value(4).toInt() * 256 + port.value(5).toInt());
        hear(), say("150 opening\r\n");
        for (const auto& [from, bytes] : {std::pair{"127.0.0.2", "EVIL"}, {"127.0.0.1", "GOOD"}}) {
            QTcpSocket data;
            data.bind(QHostAddress(QString::fromLatin1(from)), 0);
            data.connectToHost(QHostAddress::LocalHost, dataPort);
            // A stranger the client refuses may fail to connect, which is fine; the loop moves on.
            if (!data.waitForConnected(10000))
                continue;
            data.write(bytes);
            data.waitForBytesWritten(10000);
            data.disconnectFromHost();
            if (data.state() != QAbstractSocket::UnconnectedState)
                data.waitForDisconnected(10000);
        }
        say("226 done\r\n");
        hear(), say("221 bye\r\n");
    });
    ClientSession session;
    session.setOptions(OnPort(portReady.get_future().get(), false));
    session.connectToServer("127.0.0.1", "u", "p");
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    session.retrieve("O1.NC", target);
    EXPECT_EQ(target.data(), "GOOD");
    session.quit();
    server.join();
}

// Takes the first bytes, then fails like a full disk.
class FailingDevice : public QIODevice {
public:
    // Opened write-only at once, so the session can write without opening it.
    FailingDevice() { open(QIODevice::WriteOnly); }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override {
        // The first write is taken whole; every later one fails with the error string set.
        if (taken_ > 0) {
            setErrorString("No space left on device");
            return -1;
        }
        taken_ += len;
        return len;
    }

private:
    qint64 taken_ = 0;
};

TEST(LocalFailure, AFailingTargetEndsTheFetchAndTheSessionGoesOn) {
    const auto peer = Peer::Start(Server::Pyftpd);
    peer->putFile("BIG.BIN", EveryByteValue(8 * 1024 * 1024));
    ClientSession session;
    peer->connect(session);
    FailingDevice target;
    try {
        session.retrieve("BIG.BIN", target);
        FAIL() << "a failing target went unnoticed";
    } catch (const FtpError& e) {
        // The message carries the device's own error string, and the session stays connected and
        // in step, so PWD and SIZE get their own replies.
        EXPECT_EQ(std::string(e.what()), "Cannot write the local file: No space left on device");
    }
    EXPECT_TRUE(session.connected());
    EXPECT_EQ(session.currentDirectory(), "/");
    EXPECT_EQ(session.size("BIG.BIN"), 8 * 1024 * 1024);
}

TEST(LocalFailure, AnExceptionFromTheProgressHandlerLeavesTheSessionInStep) {
    const auto peer = Peer::Start(Server::Pyftpd);
    peer->putFile("BIG.BIN", EveryByteValue(8 * 1024 * 1024));
    ClientSession session;
    peer->connect(session);
    struct Cancelled {};
    session.setProgressHandler([](std::int64_t done, std::int64_t) {
        if (done > 0)
            throw Cancelled{};
    });
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    // The handler's own exception comes out unwrapped, and the session still answers the following
    // commands correctly.
    EXPECT_THROW(session.retrieve("BIG.BIN", target), Cancelled);
    session.setProgressHandler({});
    EXPECT_EQ(session.currentDirectory(), "/");
    EXPECT_EQ(session.size("BIG.BIN"), 8 * 1024 * 1024);
}

TEST(ServerCrash, AServerDyingMidTransferIsAnErrorNotAHang) {
    const auto peer = Peer::Start(Server::Pyftpd);
    // 64 MiB keeps the transfer running when the first progress report kills the server.
    peer->putFile("BIG.BIN", EveryByteValue(64 * 1024 * 1024));
    ClientSession session;
    peer->connect(session);
    session.setProgressHandler([&](std::int64_t done, std::int64_t) {
        if (done > 0)
            peer->kill();
    });
    QBuffer target;
    target.open(QIODevice::WriteOnly);
    EXPECT_THROW(session.retrieve("BIG.BIN", target), FtpError);
    EXPECT_LT(target.size(), 64 * 1024 * 1024);
    // The kill ends in an FtpError with only part of the data written, and the session is no
    // longer connected.
    EXPECT_FALSE(session.connected());
}

TEST(Connect, UnreachableServerIsAnErrorNotAConnection) {
    test::EnsureQtApp();
    ClientSession session;
    // Nothing listens on the free port, so connecting fails; later commands on the unconnected
    // session throw too, as do port 0 and an empty host.
    session.setOptions(OnPort(test::FreeTcpPort()));
    EXPECT_THROW(session.connectToServer("127.0.0.1", "u", "p"), FtpError);
    EXPECT_FALSE(session.connected());
    EXPECT_THROW(session.changeDirectory("/"), FtpError);
    session.setOptions(OnPort(0));
    EXPECT_THROW(session.connectToServer("127.0.0.1", "u", "p"), FtpError);
    session.setOptions(OnPort(21));
    EXPECT_THROW(session.connectToServer("", "u", "p"), FtpError); // an empty host line
    EXPECT_FALSE(session.connected());
}

} // namespace
} // namespace korvel::ftp
