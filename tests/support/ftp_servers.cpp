#include "support/ftp_servers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextStream>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace korvel::test {

namespace {

constexpr int kStartTimeoutMs = 15000;

std::string Std(const QString& s) {
    return s.toStdString();
}

void StopProcess(QProcess& process) {
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate(); // SIGTERM to this process's own PID
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

QString ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One reply line from a raw control connection, within the deadline.
QByteArray ReadReplyLine(QTcpSocket& socket, const QDeadlineTimer& deadline) {
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(deadline.remainingTime())))
            return {};
    }
    return socket.readLine().trimmed();
}

// A real anonymous login; an open port proves nothing with vsftpd.
bool CanLogIn(quint16 port, const QDeadlineTimer& deadline) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(int(std::max<qint64>(deadline.remainingTime(), 1))))
        return false;
    if (!ReadReplyLine(socket, deadline).startsWith("220"))
        return false;
    socket.write("USER anonymous\r\n");
    if (!ReadReplyLine(socket, deadline).startsWith("331"))
        return false;
    socket.write("PASS probe@\r\n");
    const bool ok = ReadReplyLine(socket, deadline).startsWith("230");
    socket.write("QUIT\r\n");
    ReadReplyLine(socket, deadline);
    return ok;
}

void GiveToFtpUser(const QString& path) {
    const passwd* ftp = getpwnam("ftp");
    if (!ftp || ::chown(QFile::encodeName(path).constData(), ftp->pw_uid, ftp->pw_gid) != 0)
        throw std::runtime_error("cannot chown to user ftp: " + Std(path));
}

} // namespace

void EnsureQtApp() {
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "korvel-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

quint16 FreeTcpPort(const QString& address) {
    QTcpServer server;
    if (!server.listen(QHostAddress(address), 0))
        throw std::runtime_error("no free port on " + Std(address));
    return server.serverPort();
}

std::vector<std::string> ReadLines(const QString& path) {
    std::vector<std::string> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        lines.push_back(line.toStdString());
    }
    return lines;
}

// --- pyftpdlib --------------------------------------------------------------------------------

PyFtpdServer::PyFtpdServer(PyFtpdOptions options) : options_(std::move(options)) {
    if (!work_.isValid())
        throw std::runtime_error("no temporary directory");
    QStringList args = {QStringLiteral(KORVEL_PYFTPD_SCRIPT),
                        "--host",
                        options_.host,
                        "--user",
                        options_.user,
                        "--password",
                        options_.password,
                        "--root",
                        options_.root,
                        "--command-log",
                        work_.filePath("commands.log")};
    if (options_.passivePortMax > 0)
        args << "--passive-ports"
             << QStringLiteral("%1-%2").arg(options_.passivePortMin).arg(options_.passivePortMax);
    if (options_.permitForeignAddresses)
        args << "--permit-foreign-addresses";
    if (options_.refuseSize)
        args << "--refuse-size";
    if (options_.dosListing)
        args << "--dos-listing";
    if (!options_.masqueradeAddress.isEmpty())
        args << "--masquerade-address" << options_.masqueradeAddress;
    if (options_.throttleBytesPerSecond > 0)
        args << "--throttle" << QString::number(options_.throttleBytesPerSecond);

    process_.setStandardErrorFile(work_.filePath("stderr.log"));
    process_.start(QStringLiteral("/usr/bin/python3"), args);
    if (!process_.waitForStarted(kStartTimeoutMs))
        throw std::runtime_error("cannot start /usr/bin/python3");

    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!process_.canReadLine()) {
        if (deadline.hasExpired() || !process_.waitForReadyRead(int(deadline.remainingTime()))) {
            StopProcess(process_);
            throw std::runtime_error("pyftpdlib did not start: " +
                                     Std(ReadAll(work_.filePath("stderr.log"))));
        }
    }
    const QByteArray line = process_.readLine().trimmed();
    if (!line.startsWith("PORT ")) {
        StopProcess(process_);
        throw std::runtime_error("unexpected first line from pyftpdlib: " + line.toStdString());
    }
    port_ = quint16(line.mid(5).toUInt());
}

void PyFtpdServer::kill() {
    process_.kill();
    process_.waitForFinished(3000);
}

PyFtpdServer::~PyFtpdServer() {
    StopProcess(process_);
}

std::vector<std::string> PyFtpdServer::commands() const {
    return ReadLines(work_.filePath("commands.log"));
}

// --- vsftpd -----------------------------------------------------------------------------------

bool VsftpdServer::Available() {
    return ::geteuid() == 0 && QFileInfo::exists(QStringLiteral("/usr/sbin/vsftpd")) &&
           getpwnam("ftp") != nullptr;
}

VsftpdServer::VsftpdServer(VsftpdOptions options) {
    if (!work_.isValid())
        throw std::runtime_error("no temporary directory");
    // Root-owned and not writable: vsftpd insists on both for its chroot directories.
    QFile::setPermissions(work_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                            QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                            QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                            QFileDevice::ExeOther);
    const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                                              QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther;
    QDir work(work_.path());
    for (const char* dir : {"empty", "root", "root/pub"}) {
        work.mkpath(QString::fromLatin1(dir));
        QFile::setPermissions(work.filePath(QString::fromLatin1(dir)), readOnly);
    }
    QFile::setPermissions(pubDir(), readOnly | QFileDevice::WriteOwner);
    GiveToFtpUser(pubDir());

    for (int attempt = 0; attempt < 3; ++attempt)
        if (startOnce(options))
            return;
    throw std::runtime_error("vsftpd did not start: " + Std(ReadAll(work_.filePath("stderr.log"))) +
                             Std(ReadAll(work_.filePath("stdout.log"))));
}

bool VsftpdServer::startOnce(const VsftpdOptions& options) {
    port_ = FreeTcpPort();
    const QString conf = work_.filePath("vsftpd.conf");
    {
        QFile file(conf);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write vsftpd.conf");
        QTextStream out(&file);
        out << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\n"
            << "listen_port=" << port_ << "\nbackground=NO\n"
            << "anonymous_enable=YES\nlocal_enable=NO\nftp_username=ftp\n"
            << "anon_root=" << root() << "\n"
            << "secure_chroot_dir=" << work_.filePath("empty") << "\n"
            << "write_enable=YES\nanon_upload_enable=YES\nanon_mkdir_write_enable=YES\n"
            << "anon_other_write_enable=YES\nanon_world_readable_only=NO\nanon_umask=022\n"
            << "pasv_enable=YES\nport_enable=YES\nconnect_from_port_20=NO\n"
            << "port_promiscuous=" << (options.portPromiscuous ? "YES" : "NO") << "\n"
            << "log_ftp_protocol=YES\nxferlog_enable=YES\nxferlog_std_format=NO\n"
            << "vsftpd_log_file=" << work_.filePath("vsftpd.log") << "\n"
            << "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
            << "max_per_ip=0\nmax_clients=0\n";
        if (options.passivePortMax > 0)
            out << "pasv_min_port=" << options.passivePortMin << "\n"
                << "pasv_max_port=" << options.passivePortMax << "\n";
    }
    process_.setStandardErrorFile(work_.filePath("stderr.log"));
    process_.setStandardOutputFile(work_.filePath("stdout.log"));
    process_.start(QStringLiteral("/usr/sbin/vsftpd"), {conf});
    if (!process_.waitForStarted(kStartTimeoutMs))
        return false;

    const QDeadlineTimer deadline(kStartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (CanLogIn(port_, deadline))
            return true;
        // Not up yet; waiting on the process also notices when it gave up (port taken).
        if (process_.waitForFinished(20))
            return false;
    }
    StopProcess(process_);
    return false;
}

VsftpdServer::~VsftpdServer() {
    StopProcess(process_);
}

QString VsftpdServer::root() const {
    return work_.filePath("root");
}
QString VsftpdServer::pubDir() const {
    return work_.filePath("root/pub");
}

void VsftpdServer::putFile(const QString& relativePath, const QByteArray& bytes) const {
    const QString path = QDir(root()).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + Std(path));
    file.close();
    for (QString p = path; QFileInfo(p).absoluteFilePath() != QFileInfo(root()).absoluteFilePath();
         p = QFileInfo(p).path())
        GiveToFtpUser(p);
}

std::vector<std::string> VsftpdServer::commands() const {
    // Lines like: ... [pid 7] [anonymous] FTP command: Client "127.0.0.1", "CWD pub"
    static const std::string marker = "FTP command: Client \"";
    std::vector<std::string> commands;
    for (const std::string& line : ReadLines(work_.filePath("vsftpd.log"))) {
        const auto at = line.find(marker);
        if (at == std::string::npos)
            continue;
        const auto open = line.find("\", \"", at + marker.size());
        if (open == std::string::npos || line.size() < open + 5 || line.back() != '"')
            continue;
        commands.push_back(line.substr(open + 4, line.size() - open - 5));
    }
    return commands;
}

} // namespace korvel::test
