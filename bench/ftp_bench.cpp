// Throughput on loopback, best of a few rounds (the machine is shared, so the best round is the
// one least disturbed). Only the transfer itself is timed: curl's figures leave out what comes
// before its transfer starts (vsftpd forks a process per session, and curl itself sometimes
// stalls 200 ms resolving the data address when a server answers very fast), and the client's
// leave out its connect and login.
//   server RETR/STOR of one big file with curl as client, against vsftpd doing the same;
//   the client session's RETR/STOR against this server, against curl doing the same;
//   100 curl clients at once against this server, counting failures.

#include "directory_events.h"
#include "ftp/client/session.h"
#include "ftp/server/ftp_server.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using korvel::ftp::ClientSession;

constexpr int kCurlTimeoutMs = 300000;
constexpr int kClients = 100;

quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool WriteRandomFile(const QString& path, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    std::vector<quint32> block(1 << 18);
    for (qint64 done = 0; done < size;) {
        QRandomGenerator::global()->fillRange(block.data(), block.size());
        const qint64 n = std::min<qint64>(size - done, block.size() * sizeof(quint32));
        if (file.write(reinterpret_cast<const char*>(block.data()), n) != n)
            return false;
        done += n;
    }
    return true;
}

// A hard link (a symbolic one would point out of vsftpd's chroot), else a copy.
bool HardLink(const QString& from, const QString& to) {
    return ::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0 ||
           QFile::copy(from, to);
}

// Bytes per second from when curl was ready to transfer until it was done, or -1.
double CurlSpeed(const QStringList& arguments) {
    QProcess curl;
    curl.start("curl", QStringList{"-sS", "-w",
                                   "%{size_download} %{size_upload} %{time_pretransfer} "
                                   "%{time_total}"} +
                           arguments);
    if (!curl.waitForFinished(kCurlTimeoutMs)) {
        curl.kill();
        curl.waitForFinished(5000);
        return -1;
    }
    if (curl.exitCode() != 0) {
        std::fprintf(stderr, "curl failed: %s\n", curl.readAllStandardError().constData());
        return -1;
    }
    const QList<QByteArray> f = curl.readAllStandardOutput().trimmed().split(' ');
    if (f.size() != 4)
        return -1;
    const double bytes = f[0].toDouble() + f[1].toDouble();
    return bytes / std::max(1e-6, f[3].toDouble() - f[2].toDouble());
}

// vsftpd run from a private config; anonymous, with a writable subdirectory for uploads.
class Vsftpd {
public:
    bool start(const QString& top, const QString& bigFile) {
        const passwd* ftpUser = ::getpwnam("ftp");
        if (::geteuid() != 0 || ftpUser == nullptr || !QFile::exists("/usr/sbin/vsftpd"))
            return false;
        root_ = top + "/vsroot";
        QDir().mkpath(root_ + "/up");
        QDir().mkpath(top + "/vsempty");
        ::chmod(QFile::encodeName(root_).constData(), 0755);
        ::chmod(QFile::encodeName(top).constData(), 0755);
        ::chown(QFile::encodeName(root_ + "/up").constData(), ftpUser->pw_uid, ftpUser->pw_gid);
        if (!HardLink(bigFile, root_ + "/big.bin"))
            return false;
        port_ = FreePort();
        const QString config = top + "/vsftpd.conf";
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(
            QString("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                    "background=NO\nanonymous_enable=YES\nlocal_enable=NO\nwrite_enable=YES\n"
                    "anon_upload_enable=YES\nanon_other_write_enable=YES\nanon_root=%2\n"
                    "secure_chroot_dir=%3\nseccomp_sandbox=NO\nisolate=NO\n"
                    "isolate_network=NO\nmax_clients=0\nmax_per_ip=0\n")
                .arg(port_)
                .arg(root_, top + "/vsempty")
                .toUtf8());
        file.close();
        process_.start("/usr/sbin/vsftpd", {config});
        if (!process_.waitForStarted(5000))
            return false;
        // An open port proves nothing with vsftpd; a listing does.
        for (int i = 0; i < 50; ++i) {
            QThread::msleep(100);
            QProcess probe;
            probe.start("curl", {"-sS", "--max-time", "5", url("/")});
            if (probe.waitForFinished(10000) && probe.exitCode() == 0)
                return true;
        }
        return false;
    }
    ~Vsftpd() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill(); // our own child, by its PID
            process_.waitForFinished(5000);
        }
    }
    QString url(const QString& path) const {
        return QString("ftp://127.0.0.1:%1%2").arg(port_).arg(path);
    }
    QString root() const { return root_; }

private:
    QProcess process_;
    QString root_;
    quint16 port_ = 0;
};

struct Best {
    double value = -1;
    void add(double v) { value = std::max(value, v); }
};

double Mib(double bytesPerSecond) {
    return bytesPerSecond / (1024.0 * 1024.0);
}

void PrintRatio(const char* what, const Best& ours, const Best& theirs, const char* theirName,
                double target) {
    if (ours.value <= 0 || theirs.value <= 0) {
        std::printf("%-32s %10.0f MiB/s   %s: n/a\n", what, Mib(ours.value), theirName);
        return;
    }
    const double ratio = ours.value / theirs.value;
    std::printf("%-32s %10.0f MiB/s   %s %8.0f MiB/s   ratio %.2f  (target >= %.1f: %s)\n", what,
                Mib(ours.value), theirName, Mib(theirs.value), ratio, target,
                ratio >= target ? "met" : "NOT met");
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int rounds = 5;
    qint64 sizeMib = 256;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == "--rounds")
            rounds = std::max(1, args[i + 1].toInt());
        if (args[i] == "--size-mib")
            sizeMib = std::max<qint64>(1, args[i + 1].toLongLong());
    }
    const qint64 size = sizeMib << 20;

    QTemporaryDir top(QDir::tempPath() + "/korvel-bench-XXXXXX");
    const QString serveRoot = top.path() + "/serve";
    const QString source = top.path() + "/big.bin";
    QDir().mkpath(serveRoot + "/in");
    std::printf("Preparing a %lld MiB file ...\n", static_cast<long long>(sizeMib));
    std::fflush(stdout);
    if (!WriteRandomFile(source, size) || !HardLink(source, serveRoot + "/big.bin")) {
        std::fprintf(stderr, "cannot write the test file\n");
        return 1;
    }

    korvel::ftp::test::DirectoryEvents events(serveRoot);
    korvel::ftp::FtpServer server(events);
    server.setPort(0);
    server.start();
    const QString ours = QString("ftp://tester:secret@127.0.0.1:%1").arg(server.listeningPort());

    Vsftpd vsftpd;
    const bool haveVsftpd = vsftpd.start(top.path(), source);
    if (!haveVsftpd)
        std::printf("vsftpd could not be started (needs root and user 'ftp'): no vsftpd figures\n");

    Best vsRetr, vsStor, ourRetr, ourStor, clientRetr, clientStor;
    for (int round = 0; round < rounds; ++round) {
        // Each pair runs in turn first, and nothing written before is still being flushed.
        const auto measure = [](Best& best, const QStringList& arguments) {
            ::sync();
            best.add(CurlSpeed(arguments));
        };
        const auto retrievePair = [&] {
            if (haveVsftpd)
                measure(vsRetr, {"-o", "/dev/null", vsftpd.url("/big.bin")});
            measure(ourRetr, {"-o", "/dev/null", ours + "/big.bin"});
        };
        const auto storePair = [&] {
            if (haveVsftpd) {
                measure(vsStor, {"-T", source, vsftpd.url("/up/u.bin")});
                QFile::remove(vsftpd.root() + "/up/u.bin");
            }
            measure(ourStor, {"-T", source, ours + "/in/u.bin"});
            QFile::remove(serveRoot + "/in/u.bin");
        };
        if (round % 2 == 0) {
            retrievePair();
            storePair();
        } else {
            // Ours first this time.
            measure(ourRetr, {"-o", "/dev/null", ours + "/big.bin"});
            if (haveVsftpd)
                measure(vsRetr, {"-o", "/dev/null", vsftpd.url("/big.bin")});
            measure(ourStor, {"-T", source, ours + "/in/u.bin"});
            QFile::remove(serveRoot + "/in/u.bin");
            if (haveVsftpd) {
                measure(vsStor, {"-T", source, vsftpd.url("/up/u.bin")});
                QFile::remove(vsftpd.root() + "/up/u.bin");
            }
        }

        // The client: only retrieve() and store() are timed.
        try {
            korvel::ftp::ClientOptions options;
            options.port = server.listeningPort();
            QElapsedTimer timer;
            {
                ClientSession session;
                session.setOptions(options);
                session.connectToServer("127.0.0.1", "tester", "secret");
                QFile sink("/dev/null");
                sink.open(QIODevice::WriteOnly);
                ::sync();
                timer.start();
                session.retrieve("big.bin", sink);
                clientRetr.add(static_cast<double>(size) * 1000.0 /
                               std::max<qint64>(1, timer.elapsed()));
                session.quit();
            }
            {
                ClientSession session;
                session.setOptions(options);
                session.connectToServer("127.0.0.1", "tester", "secret");
                QFile from(source);
                from.open(QIODevice::ReadOnly);
                ::sync();
                timer.start();
                session.store(from, "in/c.bin");
                clientStor.add(static_cast<double>(size) * 1000.0 /
                               std::max<qint64>(1, timer.elapsed()));
                session.quit();
            }
            QFile::remove(serveRoot + "/in/c.bin");
        } catch (const std::exception& error) {
            std::fprintf(stderr, "client failed: %s\n", error.what());
        }
        std::printf("round %d done\n", round + 1);
        std::fflush(stdout);
    }

    // 100 curl clients at once, each fetching a 1 MiB file and storing it back under its own name.
    const QString small = top.path() + "/small.bin";
    WriteRandomFile(small, 1 << 20);
    QFile::copy(small, serveRoot + "/small.bin");
    QFile smallFile(small);
    smallFile.open(QIODevice::ReadOnly);
    const QByteArray smallData = smallFile.readAll();
    std::vector<std::unique_ptr<QProcess>> clients;
    QElapsedTimer crowdTimer;
    crowdTimer.start();
    for (int i = 0; i < kClients; ++i) {
        auto curl = std::make_unique<QProcess>();
        const QString out = top.path() + QString("/got%1.bin").arg(i);
        curl->start("curl",
                    {"-sS", "--max-time", "120", "-o", out, ours + "/small.bin", "--next", "-sS",
                     "--max-time", "120", "-T", small, ours + QString("/in/put%1.bin").arg(i)});
        clients.push_back(std::move(curl));
    }
    int failures = 0;
    for (int i = 0; i < kClients; ++i) {
        QProcess& curl = *clients[static_cast<std::size_t>(i)];
        if (!curl.waitForFinished(150000)) {
            curl.kill();
            curl.waitForFinished(5000);
            ++failures;
            continue;
        }
        QFile got(top.path() + QString("/got%1.bin").arg(i));
        QFile put(serveRoot + QString("/in/put%1.bin").arg(i));
        const bool same = got.open(QIODevice::ReadOnly) && got.readAll() == smallData &&
                          put.open(QIODevice::ReadOnly) && put.readAll() == smallData;
        if (curl.exitStatus() != QProcess::NormalExit || curl.exitCode() != 0 || !same)
            ++failures;
    }
    const qint64 crowdMs = crowdTimer.elapsed();
    server.stop();

    std::printf("\nFTP throughput on loopback, %lld MiB file, best of %d rounds\n",
                static_cast<long long>(sizeMib), rounds);
    PrintRatio("server RETR (curl client)", ourRetr, vsRetr, "vsftpd", 0.9);
    PrintRatio("server STOR (curl client)", ourStor, vsStor, "vsftpd", 0.9);
    PrintRatio("client RETR (this server)", clientRetr, ourRetr, "curl", 0.9);
    PrintRatio("client STOR (this server)", clientStor, ourStor, "curl", 0.9);
    std::printf("%d concurrent curl clients (RETR + STOR of 1 MiB each): %d failures, %lld ms\n",
                kClients, failures, static_cast<long long>(crowdMs));
    return failures == 0 ? 0 : 1;
}
