#pragma once
// Data connections: passive listening, active connecting, and the two transfer loops. Only the
// control connection's peer may be on the other end, whichever side opens the connection.

#include "ftp/server/connection_stop.h"

#include <QHostAddress>
#include <QIODevice>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace korvel::ftp::server {

class DataChannel {
public:
    using Report = std::function<void(const std::string&)>;

    DataChannel(ConnectionStop& stop, QHostAddress peer, QHostAddress local, Report report);

    // PASV / EPSV: listens on the control connection's local address, on a port of the range (0
    // and 0: any). The port, or none when no port of the range is free.
    std::optional<quint16> listenPassive(quint16 lowest, quint16 highest);
    // PORT / EPRT; the caller has checked the address.
    void setActive(const QHostAddress& address, quint16 port);
    bool isPrepared() const { return passive_ != nullptr || activePort_ != 0; }
    // Forgets the last PASV/PORT; a transfer command uses it up either way.
    void reset();

    // Opens the prepared connection; none when it cannot be opened in time or the server stops.
    // Passive connections from any other host are closed and the wait goes on.
    std::unique_ptr<QTcpSocket> open();

private:
    std::unique_ptr<QTcpSocket> acceptPassive();
    std::unique_ptr<QTcpSocket> connectActive();

    ConnectionStop& stop_;
    QHostAddress peer_;
    QHostAddress local_;
    Report report_;
    std::unique_ptr<QTcpServer> passive_;
    QHostAddress activeAddress_;
    quint16 activePort_ = 0;
};

enum class TransferResult { Done, PeerFailed, LocalFailed, Aborted };

// How a transfer learns that it is to end early: `aborted` is asked between chunks and whenever
// the control connection has input (an ABOR, or the server stopping).
struct TransferWatch {
    int controlDescriptor = -1;
    std::function<bool()> aborted;
};

// Both loops stream in large chunks.
TransferResult SendStream(QTcpSocket& socket, QIODevice& source, const TransferWatch& watch);
TransferResult ReceiveStream(QTcpSocket& socket, QIODevice& sink, const TransferWatch& watch);

bool SameHost(const QHostAddress& a, const QHostAddress& b);

} // namespace korvel::ftp::server
