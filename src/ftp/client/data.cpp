#include "ftp/client/data.h"

#include "ftp/client/replies.h"

#include <QIODevice>
#include <vector>

namespace korvel::ftp {

namespace {

// While waiting for the server's data connection the control connection is looked at this often,
// so that a refusal there ends the wait.
constexpr int kAcceptSliceMs = 100;

// Hands out accepted connections unbuffered, like the passive ones.
class DataListener : public QTcpServer {
protected:
    void incomingConnection(qintptr descriptor) override {
        auto* socket = new QTcpSocket(this);
        if (socket->setSocketDescriptor(descriptor, QAbstractSocket::ConnectedState,
                                        QIODevice::ReadWrite | QIODevice::Unbuffered))
            addPendingConnection(socket);
        else
            delete socket;
    }
};

bool IsIPv6(const QHostAddress& address) {
    bool isV4 = false;
    address.toIPv4Address(&isV4); // also true for an IPv4-mapped IPv6 address
    return !isV4;
}

bool SameHost(const QHostAddress& a, const QHostAddress& b) {
    return a.isEqual(b, QHostAddress::TolerantConversion);
}

} // namespace

void ThrowSocketError(const QAbstractSocket& socket, const char* what) {
    throw FtpError(0, std::string(what) + ": " + ToText(socket.errorString()));
}

DataConnection::DataConnection(ControlChannel& control, const ClientOptions& options)
    : control_(control) {
    if (options.passive)
        openPassive();
    else
        openActive(options);
}

DataConnection::~DataConnection() = default;

void DataConnection::openPassive() {
    // The data connection goes to the control connection's peer, whatever address a 227 names:
    // a reply must not send the client to a third host.
    const QHostAddress peer = control_.peerAddress();
    quint16 port = 0;
    if (IsIPv6(peer)) {
        const Reply reply = control_.expect(2, "EPSV");
        const auto parsed = ParseEpsvReply(reply.text());
        if (!parsed)
            throw FtpError(reply.code, "Unreadable passive reply: " + reply.text());
        port = *parsed;
    } else {
        const Reply reply = control_.expect(2, "PASV");
        const auto parsed = ParsePasvReply(reply.text());
        if (!parsed)
            throw FtpError(reply.code, "Unreadable passive reply: " + reply.text());
        port = parsed->port;
    }
    socket_ = std::make_unique<QTcpSocket>();
    // Unbuffered: blocks go straight between our buffer and the kernel, with no copy in between.
    socket_->connectToHost(peer, port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (!socket_->waitForConnected(-1))
        ThrowSocketError(*socket_, "Data connection failed");
}

void DataConnection::openActive(const ClientOptions& options) {
    const QHostAddress local = control_.localAddress();
    const bool controlV6 = IsIPv6(local);
    QHostAddress announced = local;
    QHostAddress bindTo = local;
    if (!options.externalAddress.empty()) {
        announced = QHostAddress(QString::fromLatin1(options.externalAddress.c_str()));
        if (announced.isNull())
            throw FtpError(0, "External address is not an IP address: " + options.externalAddress);
        // The announced address is not ours to bind; listen on every address so the server's
        // connection reaches us wherever it is routed.
        bindTo = QHostAddress(controlV6 ? QHostAddress::AnyIPv6 : QHostAddress::AnyIPv4);
    }

    const int low = std::max(options.dataPortMin, 1);
    const int high = options.dataPortMax;
    if (high < 0 || high > 65535 || (high != 0 && low > high))
        throw FtpError(0, "Invalid data port range " + std::to_string(options.dataPortMin) + "-" +
                              std::to_string(high));

    listener_ = std::make_unique<DataListener>();
    if (high == 0) {
        if (!listener_->listen(bindTo, 0))
            throw FtpError(0, "Cannot listen for data: " + ToText(listener_->errorString()));
    } else {
        for (int port = low; port <= high && !listener_->isListening(); ++port)
            listener_->listen(bindTo, quint16(port)); // a port in use is skipped
        if (!listener_->isListening())
            throw FtpError(0, "No free data port between " + std::to_string(low) + " and " +
                                  std::to_string(high));
    }

    const quint16 port = listener_->serverPort();
    bool announcedV4 = false;
    const quint32 v4 = announced.toIPv4Address(&announcedV4);
    if (announcedV4 && !controlV6) {
        const std::string arg = std::to_string(v4 >> 24) + "," + std::to_string((v4 >> 16) & 255) +
                                "," + std::to_string((v4 >> 8) & 255) + "," +
                                std::to_string(v4 & 255) + "," + std::to_string(port >> 8) + "," +
                                std::to_string(port & 255);
        control_.expect(2, "PORT", arg);
    } else {
        const std::string address =
            announcedV4 ? ToText(QHostAddress(v4).toString()) : ToText(announced.toString());
        control_.expect(2, "EPRT",
                        std::string("|") + (announcedV4 ? "1" : "2") + "|" + address + "|" +
                            std::to_string(port) + "|");
    }
}

QTcpSocket& DataConnection::establish() {
    if (socket_)
        return *socket_;
    const QHostAddress server = control_.peerAddress();
    for (;;) {
        if (listener_->hasPendingConnections() || listener_->waitForNewConnection(kAcceptSliceMs)) {
            std::unique_ptr<QTcpSocket> socket(listener_->nextPendingConnection());
            if (!socket)
                continue;
            // Only the server may hand us data; anyone else who finds the port is turned away.
            if (!SameHost(socket->peerAddress(), server)) {
                socket->abort();
                continue;
            }
            socket->setParent(nullptr);
            listener_->close();
            socket_ = std::move(socket);
            return *socket_;
        }
        if (control_.replyWaiting()) {
            const Reply reply = control_.readReply();
            throw FtpError(reply.code, reply.text());
        }
    }
}

void ReadUntilClosed(QTcpSocket& socket, const std::function<void(const char*, qint64)>& consume) {
    std::vector<char> buffer(static_cast<std::size_t>(kTransferChunk));
    for (;;) {
        if (!socket.isOpen())
            break;
        const qint64 n = socket.read(buffer.data(), kTransferChunk);
        if (n > 0) {
            consume(buffer.data(), n);
            continue;
        }
        if (n < 0 || socket.state() != QAbstractSocket::ConnectedState)
            break;
        if (!socket.waitForReadyRead(-1) && socket.state() == QAbstractSocket::ConnectedState)
            ThrowSocketError(socket, "Transfer failed");
    }
    // The server's close ends the data; anything else broke it.
    if (socket.error() != QAbstractSocket::RemoteHostClosedError &&
        socket.error() != QAbstractSocket::UnknownSocketError)
        ThrowSocketError(socket, "Transfer failed");
}

void SendAll(QTcpSocket& socket, QIODevice& source, const std::function<void(qint64)>& sent) {
    std::vector<char> buffer(static_cast<std::size_t>(kTransferChunk));
    for (;;) {
        const qint64 n = source.read(buffer.data(), kTransferChunk);
        if (n < 0)
            throw LocalStreamError("Cannot read the local file: " + ToText(source.errorString()));
        if (n == 0)
            break;
        if (socket.write(buffer.data(), n) != n)
            ThrowSocketError(socket, "Transfer failed");
        // What the kernel did not take at once is flushed before the next block, so that the
        // next write goes straight to the kernel again.
        while (socket.bytesToWrite() > 0)
            if (!socket.waitForBytesWritten(-1))
                ThrowSocketError(socket, "Transfer failed");
        sent(n);
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(-1);
}

} // namespace korvel::ftp
