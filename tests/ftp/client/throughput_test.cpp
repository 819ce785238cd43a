// Streaming speed: a 256 MiB file must move at least about as fast as curl moves it, against the
// same server on loopback, in both directions.

#include "ftp/client/session.h"
#include "support/ftp_servers.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace korvel::ftp {
namespace {

constexpr qint64 kFileSize = 256LL * 1024 * 1024;
constexpr int kRounds = 4;

// Accepts and drops everything written to it.
class Sink : public QIODevice {
public:
    Sink() { open(QIODevice::WriteOnly); }
    qint64 written = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override {
        written += len;
        return len;
    }
};

double Seconds(const std::function<void()>& run) {
    QElapsedTimer timer;
    timer.start();
    run();
    return double(timer.nsecsElapsed()) / 1e9;
}

void RunCurl(const QStringList& args) {
    QProcess curl;
    curl.start(QStringLiteral("curl"), args);
    ASSERT_TRUE(curl.waitForFinished(120000));
    ASSERT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().toStdString();
}

TEST(Throughput, RetrieveAndStoreKeepUpWithCurl) {
    test::EnsureQtApp();
    QTemporaryDir root;
    {
        QFile big(root.filePath("BIG.BIN"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        QByteArray block(1024 * 1024, '\0');
        for (int i = 0; i < block.size(); ++i)
            block[i] = char(i * 31);
        for (qint64 done = 0; done < kFileSize; done += block.size())
            ASSERT_EQ(big.write(block), block.size());
    }
    test::PyFtpdOptions options;
    options.root = root.path();
    test::PyFtpdServer server(options);
    const QString url = QStringLiteral("ftp://user:secret@127.0.0.1:%1/").arg(server.port());

    // Like curl, each round logs in, moves the file and says goodbye.
    ClientSession session;
    ClientOptions clientOptions;
    clientOptions.port = server.port();
    session.setOptions(clientOptions);
    const auto login = [&] { session.connectToServer("127.0.0.1", "user", "secret"); };

    const auto ourGet = [&] {
        Sink sink;
        login();
        session.retrieve("BIG.BIN", sink);
        session.quit();
        ASSERT_EQ(sink.written, kFileSize);
    };
    const auto ourPut = [&] {
        QFile source(root.filePath("BIG.BIN"));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        login();
        session.store(source, "OURS.BIN");
        session.quit();
    };
    // Rounds alternate between curl and the session so that a busy moment of the machine hurts
    // both alike; the best round of each counts.
    double curlGet = 1e9, sessionGet = 1e9, curlPut = 1e9, sessionPut = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        curlGet = std::min(curlGet, Seconds([&] {
                               RunCurl({"-s", "-o", "/dev/null", url + "BIG.BIN"});
                           }));
        sessionGet = std::min(sessionGet, Seconds(ourGet));
        curlPut = std::min(curlPut, Seconds([&] {
                               RunCurl({"-s", "-T", root.filePath("BIG.BIN"), url + "CURL.BIN"});
                           }));
        sessionPut = std::min(sessionPut, Seconds(ourPut));
    }
    EXPECT_EQ(QFileInfo(root.filePath("OURS.BIN")).size(), kFileSize);

    const auto mbps = [](double s) { return double(kFileSize) / s / 1e6; };
    std::printf("RETR: curl %.0f MB/s, session %.0f MB/s\n", mbps(curlGet), mbps(sessionGet));
    std::printf("STOR: curl %.0f MB/s, session %.0f MB/s\n", mbps(curlPut), mbps(sessionPut));
    EXPECT_LE(sessionGet, curlGet / 0.9);
    EXPECT_LE(sessionPut, curlPut / 0.9);
}

} // namespace
} // namespace korvel::ftp
