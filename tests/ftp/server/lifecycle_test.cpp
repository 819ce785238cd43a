// Switching the server on and off, its port and passive port range.

#include "ftp/error.h"
#include "server_fixture.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace korvel::ftp::test {
namespace {

// A blocking control connection from the test thread.
class RawClient {
public:
    // If the connection fails within 5 s, line() times out and the greeting stays empty. That
    // makes greeting comparisons fail instead of hanging.
    explicit RawClient(quint16 port) {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        socket_.waitForConnected(5000);
        greeting_ = line();
    }
    // Waits in steps of up to 10 s until a whole line is buffered, and returns an empty array on
    // timeout. trimmed() strips the CR LF together with any surrounding blanks.
    QByteArray line() {
        while (!socket_.canReadLine()) {
            if (!socket_.waitForReadyRead(10000))
                return {};
        }
        return socket_.readLine().trimmed();
    }
    void send(const QByteArray& command) {
        // FTP commands end in CR LF. The blocking wait puts the command on the wire before the
        // caller starts reading the reply.
        socket_.write(command + "\r\n");
        socket_.waitForBytesWritten(5000);
    }
    // Reads exactly one line, so the remaining lines of a multi-line reply would be left for the
    // next read.
    QByteArray ask(const QByteArray& command) {
        send(command);
        return line();
    }
    // True when the server closes the connection within the time.
    bool closedWithin(int ms) {
        QElapsedTimer timer;
        timer.start();
        // Polls in 100 ms steps and discards any data that arrives, so only a state change or a
        // remote close can end the loop early. Data alone keeps it waiting until the time runs
        // out.
        while (timer.elapsed() < ms) {
            if (socket_.state() == QAbstractSocket::UnconnectedState)
                return true;
            socket_.readAll();
            if (!socket_.waitForReadyRead(100) &&
                socket_.error() == QAbstractSocket::RemoteHostClosedError)
                return true;
        }
        return false;
    }
    const QByteArray& greeting() const { return greeting_; }

private:
    QTcpSocket socket_;
    QByteArray greeting_;
};

// Listening on port 0 makes the system pick a free port. The probe closes when it goes out of
// scope, so the port is free again but nothing reserves it.
quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

class Lifecycle : public ServerFixture {};

// Three sessions in different states must all be closed by stop within 3 s: one idle before login,
// one logged in, and one blocked waiting for a data connection. Both the connect count and the
// disconnect count must reach three.
TEST_F(Lifecycle, StopClosesEveryConnectionAndRestartKeepsThePort) {
    RawClient idle(port_);
    ASSERT_EQ(idle.greeting(), "220 Indy FTP Server ready.");
    RawClient loggedIn(port_);
    loggedIn.ask("USER tester");
    ASSERT_EQ(loggedIn.ask("PASS secret"), "230 User logged in, proceed.");
    // One connection waits for a passive data connection that never comes.
    RawClient waiting(port_);
    waiting.ask("USER tester");
    waiting.ask("PASS secret");
    writeFile("f.nc", "G0");
    ASSERT_TRUE(waiting.ask("PASV").startsWith("227"));
    waiting.send("RETR f.nc");
    // send returns once the bytes are written, before the server has read RETR. Without the pause,
    // stop could run before the session starts waiting.
    QThread::msleep(200); // let the session reach its wait for the data connection
    QElapsedTimer timer;
    timer.start();
    server_->stop();
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_FALSE(server_->isActive());
    EXPECT_TRUE(idle.closedWithin(2000));
    EXPECT_TRUE(loggedIn.closedWithin(2000));
    EXPECT_TRUE(waiting.closedWithin(2000));
    EXPECT_EQ(events_->connectedCount(), 3);
    EXPECT_EQ(events_->disconnectedCount(), 3);

    // A new port setting does not move a server that has listened once.
    server_->setPort(FreePort());
    // The port set after stop must be ignored: the restarted server listens on port_ again.
    server_->start();
    EXPECT_EQ(server_->listeningPort(), port_);
    RawClient again(port_);
    EXPECT_EQ(again.greeting(), "220 Indy FTP Server ready.");
}

TEST_F(Lifecycle, StopEndsARunningTransfer) {
    // At 64 << 20 bytes (64 MiB), the file is far larger than the socket buffers can hold, so the
    // transfer is still running when stop is called.
    writeFile("big.bin", QByteArray(64 << 20, 'x'));
    RawClient client(port_);
    client.ask("USER tester");
    client.ask("PASS secret");
    const QByteArray pasv = client.ask("PASV");
    // Captures the last two numbers of a 227 reply of the form "(h1,h2,h3,h4,p1,p2).". The data
    // port is p1 * 256 + p2, so 195,80 gives 50000.
    const QRegularExpressionMatch m =
        QRegularExpression(R"(,(\d+),(\d+)\)\.$)").match(QString::fromLatin1(pasv));
    ASSERT_TRUE(m.hasMatch()) << pasv.toStdString();
    QTcpSocket data;
    // The test never reads the data socket, so once this small buffer and the kernel buffers fill,
    // the server's send blocks. stop then has to break that blocked send.
    data.setReadBufferSize(4096); // a slow reader: the server's send blocks
    data.connectToHost(QHostAddress::LocalHost,
                       static_cast<quint16>(m.captured(1).toInt() * 256 + m.captured(2).toInt()));
    ASSERT_TRUE(data.waitForConnected(5000));
    ASSERT_TRUE(client.ask("RETR big.bin").startsWith("150"));
    QElapsedTimer timer;
    timer.start();
    server_->stop();
    EXPECT_LT(timer.elapsed(), 3000);
    EXPECT_TRUE(client.closedWithin(2000));
}

TEST_F(Lifecycle, PortInUseFailsToStartWithTheSystemsText) {
    // A second server on the fixture's own port must fail in start with an FtpError carrying reply
    // code 0, since no FTP reply is involved, and a non-empty system message. It must be left
    // inactive.
    DirectoryEvents otherEvents(rootPath());
    FtpServer other(otherEvents);
    other.setPort(port_);
    try {
        other.start();
        FAIL() << "started on a port in use";
    } catch (const FtpError& error) {
        EXPECT_EQ(error.replyCode(), 0);
        EXPECT_FALSE(std::string(error.what()).empty());
    }
    EXPECT_FALSE(other.isActive());
}

TEST_F(Lifecycle, PassivePortRangeIsHonouredAndCheckedWhenSet) {
    // Equal bounds and reversed bounds are both refused at set time, and the range stays unset as
    // 0 and 0.
    EXPECT_THROW(server_->setPassivePortRange(5000, 5000), FtpError);
    EXPECT_THROW(server_->setPassivePortRange(6000, 5000), FtpError);
    EXPECT_EQ(server_->passivePortLowest(), 0);
    EXPECT_EQ(server_->passivePortHighest(), 0);

    const quint16 free = FreePort();
    // Values of 60000 and above are replaced by 50000, which keeps low + 3 well inside quint16.
    // Only low itself was probed as free.
    const quint16 low = free < 60000 ? free : 50000;
    // The range holds four ports, low through low + 3 inclusive.
    server_->setPassivePortRange(low, low + 3);
    EXPECT_EQ(server_->passivePortLowest(), low);
    // The range reaches connections made after it is set.
    RawClient client(port_);
    client.ask("USER tester");
    client.ask("PASS secret");
    // Three EPSV requests in one session must each get a port inside the range. The regex below
    // takes the port from the "(|||port|)" form.
    for (int i = 0; i < 3; ++i) {
        const QByteArray reply = client.ask("EPSV");
        const QRegularExpressionMatch m =
            QRegularExpression(R"(\(\|\|\|(\d+)\|\))").match(QString::fromLatin1(reply));
        ASSERT_TRUE(m.hasMatch()) << reply.toStdString();
        EXPECT_GE(m.captured(1).toInt(), low);
        EXPECT_LE(m.captured(1).toInt(), low + 3);
    }
}

} // namespace
} // namespace korvel::ftp::test
