// Connections at once, and switching the server off while a store waits for the reset prompt.

#include "server_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>

using namespace korvel;
using namespace korvel::test;

namespace {

const std::string kDir1 = "C:\\Tavo\\Maskin1\\";
const std::string kDir2 = "C:\\Tavo\\Maskin2\\";
const std::string kDir3 = "C:\\Tavo\\Maskin3\\";

class ThreadsTest : public ServerFixture {
protected:
    int Count(const std::string& text) const {
        return static_cast<int>(std::count(status.texts.begin(), status.texts.end(), text));
    }
    void ExpectInOrder(const std::string& first, const std::string& second) {
        const int a = status.IndexOf(first);
        const int b = status.IndexOf(second);
        EXPECT_GE(a, 0) << first;
        EXPECT_GT(b, a) << second;
    }
    QString WriteSource(const QString& name, int seed, int size) {
        const QString path = tmp.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Generated(seed, size));
        return path;
    }
};

TEST_F(ThreadsTest, TenPeersStoringAndFetchingOnTwoLinesLoseNothing) {
    Local("Lokal", "Ext1", ".EIA");
    Local("FTPServer", "Ext1", ".NC");
    PutFile(kDir1 + "SHARED.EIA", Generated(100, 400000));
    PutFile(kDir2 + "SHARED.NC", Generated(200, 400000));
    Start();

    struct Peer {
        std::unique_ptr<QProcess> process;
        bool ftplib = false;
        QString fetched; // where curl or lftp put the shared file
    };
    std::vector<Peer> peers;
    struct Stored {
        std::string local; // the line directory's name
        int seed;
        int size;
    };
    std::vector<Stored> stored;

    for (int i = 0; i < 10; ++i) {
        const bool line1 = i % 2 == 0;
        const QString user = line1 ? "Dreiebenk" : "Fres";
        const std::string dir = line1 ? kDir1 : kDir2;
        const std::string ext = line1 ? ".EIA" : ".NC";
        Peer peer;
        // Six ftplib peers, two curl peers (two connections each, one after the other) and two
        // lftp peers.
        if (i < 6) {
            QJsonArray steps{Login(user, kPassword)};
            for (int k = 0; k < 2; ++k) {
                const int seed = i * 10 + k;
                const int size = 150000 + i * 1000 + k;
                const QString name = QString("/P%1.NC").arg(seed);
                steps.append(
                    QJsonObject{{"op", "stor"}, {"path", name}, {"seed", seed}, {"size", size}});
                steps.append(
                    QJsonObject{{"op", "retr"}, {"path", name}, {"seed", seed}, {"size", size}});
                stored.push_back({dir + "P" + std::to_string(seed) + ext, seed, size});
            }
            steps.append(QJsonObject{{"op", "retr"},
                                     {"path", "/SHARED.NC"},
                                     {"seed", line1 ? 100 : 200},
                                     {"size", 400000}});
            peer.process = LaunchFtplib(steps);
            peer.ftplib = true;
        } else {
            const int seed = i * 10;
            const int size = 250000 + i;
            const QString source = WriteSource(QString("src%1").arg(i), seed, size);
            stored.push_back({dir + "Q" + std::to_string(seed) + ext, seed, size});
            peer.fetched = tmp.path() + QString("/fetched%1").arg(i);
            if (i < 8) {
                // One connection: the upload, then the download.
                const QString curl = "curl -s -S --max-time 60 ";
                peer.process = Launch("sh", {"-c", curl + "-T " + source + " " +
                                                       Url(user, QString("/Q%1.NC").arg(seed)) +
                                                       " && " + curl + "-o " + peer.fetched + " " +
                                                       Url(user, "/SHARED.NC")});
            } else {
                const QString script = QString("set net:max-retries 1; set net:timeout 20; "
                                               "put %1 -o /Q%2.NC; get /SHARED.NC -o %3; quit")
                                           .arg(source)
                                           .arg(seed)
                                           .arg(peer.fetched);
                peer.process = Launch("lftp", {"-u", user + "," + kPassword, "-p",
                                               QString::number(Port()), "-e", script, "127.0.0.1"});
            }
        }
        peers.push_back(std::move(peer));
    }

    for (std::size_t i = 0; i < peers.size(); ++i) {
        SCOPED_TRACE(i);
        const PeerResult result = Finish(*peers[i].process, 120000);
        if (peers[i].ftplib) {
            const QJsonArray r = Results(result);
            for (const QJsonValue& step : r) {
                const QJsonObject o = step.toObject();
                EXPECT_FALSE(o.contains("error")) << o["error"].toString().toStdString();
                if (o.contains("whole")) {
                    EXPECT_TRUE(o["whole"].toBool());
                }
            }
        } else {
            EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
            QFile fetched(peers[i].fetched);
            ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
            EXPECT_EQ(fetched.readAll(), Generated(i % 2 == 0 ? 100 : 200, 400000));
        }
    }
    for (const Stored& s : stored) {
        EXPECT_EQ(FileBytes(s.local), Generated(s.seed, s.size)) << s.local;
        ExpectInOrder("   Lagrer fil " + s.local, "   Fil lagret, " + s.local);
    }
    ExpectInOrder("   Henter fil, " + kDir1 + "SHARED.EIA",
                  "   Fil hentet, " + kDir1 + "SHARED.EIA");
    ExpectInOrder("   Henter fil, " + kDir2 + "SHARED.NC", "   Fil hentet, " + kDir2 + "SHARED.NC");
    EXPECT_EQ(Count("   Fil hentet, " + kDir1 + "SHARED.EIA") +
                  Count("   Fil hentet, " + kDir2 + "SHARED.NC"),
              10);
    EXPECT_TRUE(WaitUntil([&] { return Count("   Klar, ekstern disconnect") == 12; }));
    EXPECT_EQ(Count("   Ekstern connect"), 12);
    EXPECT_TRUE(modul->FilesReceived); // line 2 took deliveries
}

TEST_F(ThreadsTest, StopWhileTheResetPromptIsOpenEndsAtOnceAndLeavesTheFile) {
    Shared("FTPServer", "ResetCNC", "1");
    PutFile(kDir3 + "O1.NC", "old program");
    Start();

    qint64 stopMs = -1;
    whileBoxOpen = [&](const platform::BoxRequest&) {
        // The window closes while the box is up.
        QElapsedTimer timer;
        timer.start();
        modul->StopServer();
        stopMs = timer.elapsed();
    };
    const QJsonArray r =
        Ftplib(QJsonArray{Login("Maskin3", kPassword),
                          QJsonObject{{"op", "stor"}, {"path", "/O1.NC"}, {"data", "new"}}});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_GE(stopMs, 0);
    EXPECT_LT(stopMs, 5000);
    EXPECT_FALSE(modul->IsActive());
    EXPECT_TRUE(r.at(1).toObject().contains("error"));
    EXPECT_EQ(FileBytes(kDir3 + "O1.NC"), "old program");
    EXPECT_TRUE(WaitForStatus("   Lagring feilet, Serveren er stoppet"));

    // Switched on again, the prompt works as before.
    whileBoxOpen = nullptr;
    modul->StartServer(varnexIni, status);
    ASSERT_TRUE(modul->IsActive());
    const QJsonArray again =
        Ftplib(QJsonArray{Login("Maskin3", kPassword),
                          QJsonObject{{"op", "stor"}, {"path", "/O1.NC"}, {"data", "new"}}});
    EXPECT_EQ(ReplyOf(again, 1).substr(0, 3), "226");
    EXPECT_EQ(boxes.size(), 2u);
    EXPECT_EQ(FileBytes(kDir3 + "O1.NC"), "new");
}

TEST_F(ThreadsTest, StopBeforeTheQueuedPromptIsShownShowsNoBox) {
    Shared("FTPServer", "ResetCNC", "1");
    PutFile(kDir3 + "O1.NC", "old program");
    Start();

    auto peer = LaunchFtplib(
        QJsonArray{Login("Maskin3", kPassword),
                   QJsonObject{{"op", "stor_announced"}, {"path", "/O1.NC"}, {"data", "new"}}});
    // The main thread serves no events here, so the prompt stays queued.
    peer->setReadChannel(QProcess::StandardError);
    QElapsedTimer waited;
    waited.start();
    while (!peer->readAllStandardError().contains("SENT") && waited.elapsed() < 20000)
        peer->waitForReadyRead(100);
    QThread::msleep(300);

    QElapsedTimer timer;
    timer.start();
    modul->StopServer();
    EXPECT_LT(timer.elapsed(), 5000);
    const PeerResult result = Finish(*peer);
    const QJsonArray r = Results(result);
    EXPECT_TRUE(r.at(1).toObject().contains("error"));
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(FileBytes(kDir3 + "O1.NC"), "old program");
}

} // namespace
