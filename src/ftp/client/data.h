#pragma once
// Data connections: passive (the client connects to the server) or active (the server connects
// to a port the client listens on), and the streaming of bytes over them.

#include "ftp/client/control.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>

class QIODevice;

namespace korvel::ftp {

// Large blocks keep a transfer near the speed of the disk and the loopback.
inline constexpr qint64 kTransferChunk = 1024 * 1024;

// A local stream failed (not the network): its text beats the server's reply.
class LocalStreamError : public FtpError {
public:
    explicit LocalStreamError(const std::string& text) : FtpError(0, text) {}
};

[[noreturn]] void ThrowSocketError(const QAbstractSocket& socket, const char* what);

class DataConnection {
public:
    // Before the transfer command: PASV/EPSV and connect, or listen and announce with PORT/EPRT.
    DataConnection(ControlChannel& control, const ClientOptions& options);
    ~DataConnection();
    DataConnection(const DataConnection&) = delete;
    DataConnection& operator=(const DataConnection&) = delete;

    // After the server's preliminary reply: the connected socket. In active mode this waits for
    // the server to connect; a reply on the control connection meanwhile ends the wait with it.
    QTcpSocket& establish();

private:
    void openPassive();
    void openActive(const ClientOptions& options);

    ControlChannel& control_;
    std::unique_ptr<QTcpServer> listener_;
    std::unique_ptr<QTcpSocket> socket_;
};

// Hands every byte to consume until the server closes the connection.
void ReadUntilClosed(QTcpSocket& socket, const std::function<void(const char*, qint64)>& consume);

// Sends source to its end, then closes the connection; sent(n) after each block.
void SendAll(QTcpSocket& socket, QIODevice& source, const std::function<void(qint64)>& sent);

} // namespace korvel::ftp
