#pragma once
// Real FTP servers on loopback for tests: each instance starts its own process on a port picked
// at run time and ends exactly that process (by its PID) when destroyed. Constructors throw
// std::runtime_error when the server cannot be brought up.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

namespace korvel::test {

// Creates a QCoreApplication when none exists yet (sockets want one for their notifiers).
void EnsureQtApp();

// A TCP port that was free a moment ago on the given loopback address.
quint16 FreeTcpPort(const QString& address = QStringLiteral("127.0.0.1"));

// Lines of a text file (empty when it does not exist).
std::vector<std::string> ReadLines(const QString& path);

struct PyFtpdOptions {
    QString host = QStringLiteral("127.0.0.1");
    QString user = QStringLiteral("user");
    QString password = QStringLiteral("secret");
    QString root;           // required: the user's home
    int passivePortMin = 0; // both 0: any port
    int passivePortMax = 0;
    bool permitForeignAddresses = false; // allow PORT to another address than the client's
    bool refuseSize = false;             // SIZE answered with 502
    bool dosListing = false;             // LIST lines in DOS style
    QString masqueradeAddress;           // the address 227 replies name
    int throttleBytesPerSecond = 0;      // data connections limited to this rate; 0: no limit
};

// pyftpdlib under /usr/bin/python3, with every received command logged (PASS masked).
class PyFtpdServer {
public:
    explicit PyFtpdServer(PyFtpdOptions options);
    ~PyFtpdServer();
    PyFtpdServer(const PyFtpdServer&) = delete;
    PyFtpdServer& operator=(const PyFtpdServer&) = delete;

    quint16 port() const { return port_; }
    const PyFtpdOptions& options() const { return options_; }
    // Kills the server at once (by its PID), as a crash would end it.
    void kill();
    // Every command line received so far, in order.
    std::vector<std::string> commands() const;

private:
    PyFtpdOptions options_;
    QTemporaryDir work_;
    QProcess process_;
    quint16 port_ = 0;
};

struct VsftpdOptions {
    int passivePortMin = 0; // both 0: any port
    int passivePortMax = 0;
    bool portPromiscuous = false; // allow PORT to another address than the client's
};

// vsftpd from a private config, anonymous login ("anonymous", any password) into a root-owned
// root whose subdirectory "pub" is writable. Needs root (it chroots); see Available().
class VsftpdServer {
public:
    static bool Available(); // running as root and /usr/sbin/vsftpd present

    explicit VsftpdServer(VsftpdOptions options = {});
    ~VsftpdServer();
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    quint16 port() const { return port_; }
    QString root() const;   // the FTP root "/"
    QString pubDir() const; // "/pub", writable by the server
    // Writes a file under root() and gives it to the server's user, so it may delete or rename it.
    void putFile(const QString& relativePath, const QByteArray& bytes) const;
    // Every command line received so far, in order (from the protocol log).
    std::vector<std::string> commands() const;

private:
    bool startOnce(const VsftpdOptions& options);

    QTemporaryDir work_;
    QProcess process_;
    quint16 port_ = 0;
};

} // namespace korvel::test
