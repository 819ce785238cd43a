#include "ftp/server/data_channel.h"

#include "ftp/limits.h"

#include <QDeadlineTimer>
#include <QRandomGenerator>

namespace korvel::ftp::server {
namespace {

constexpr qint64 kChunk = 1 << 20;
// Waits that cannot be woken by shutting a socket down are sliced, so a stop ends them quickly.
constexpr int kWaitSliceMs = 100;

} // namespace

bool SameHost(const QHostAddress& a, const QHostAddress& b) {
    return a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}

DataChannel::DataChannel(ConnectionStop& stop, QHostAddress peer, QHostAddress local, Report report)
    : stop_(stop), peer_(std::move(peer)), local_(std::move(local)), report_(std::move(report)) {}

void DataChannel::reset() {
    passive_.reset();
    activePort_ = 0;
}

std::optional<quint16> DataChannel::listenPassive(quint16 lowest, quint16 highest) {
    reset();
    auto server = std::make_unique<QTcpServer>();
    if (lowest == 0 && highest == 0) {
        if (!server->listen(local_, 0))
            return std::nullopt;
    } else {
        const quint32 low = lowest == 0 ? 1 : lowest;
        const quint32 high = highest == 0 ? 65535 : highest;
        const quint32 count = high - low + 1;
        // Start at a random port of the range so that parallel sessions rarely collide.
        const quint32 first = QRandomGenerator::global()->bounded(count);
        bool listening = false;
        for (quint32 i = 0; i < count && !listening; ++i)
            listening = server->listen(local_, static_cast<quint16>(low + (first + i) % count));
        if (!listening)
            return std::nullopt;
    }
    passive_ = std::move(server);
    return passive_->serverPort();
}

void DataChannel::setActive(const QHostAddress& address, quint16 port) {
    reset();
    activeAddress_ = address;
    activePort_ = port;
}

std::unique_ptr<QTcpSocket> DataChannel::open() {
    std::unique_ptr<QTcpSocket> socket = passive_ ? acceptPassive() : connectActive();
    reset();
    return socket;
}

std::unique_ptr<QTcpSocket> DataChannel::acceptPassive() {
    const QDeadlineTimer deadline(kDataConnectTimeoutMs);
    while (!deadline.hasExpired() && !stop_.stopping()) {
        if (!passive_->waitForNewConnection(kWaitSliceMs))
            continue;
        std::unique_ptr<QTcpSocket> socket(passive_->nextPendingConnection());
        if (!socket)
            continue;
        socket->setParent(nullptr);
        if (SameHost(socket->peerAddress(), peer_))
            return socket;
        report_("Refused data connection from foreign address " +
                socket->peerAddress().toString().toStdString());
        socket->abort();
    }
    return nullptr;
}

std::unique_ptr<QTcpSocket> DataChannel::connectActive() {
    if (activePort_ == 0)
        return nullptr;
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(activeAddress_, activePort_);
    const QDeadlineTimer deadline(kDataConnectTimeoutMs);
    while (!deadline.hasExpired() && !stop_.stopping()) {
        if (socket->waitForConnected(kWaitSliceMs))
            return socket;
        if (socket->state() == QAbstractSocket::UnconnectedState)
            return nullptr;
    }
    return nullptr;
}

TransferResult SendStream(QTcpSocket& socket, QIODevice& source,
                          const std::function<bool()>& aborted) {
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        if (aborted())
            return TransferResult::Aborted;
        const qint64 n = source.read(buffer.data(), kChunk);
        if (n < 0)
            return TransferResult::LocalFailed;
        if (n == 0)
            break;
        if (socket.write(buffer.constData(), n) != n)
            return TransferResult::PeerFailed;
        while (socket.bytesToWrite() > 0) {
            if (!socket.waitForBytesWritten(kDataStallTimeoutMs))
                return TransferResult::PeerFailed;
        }
    }
    socket.disconnectFromHost();
    return TransferResult::Done;
}

TransferResult ReceiveStream(QTcpSocket& socket, QIODevice& sink,
                             const std::function<bool()>& aborted) {
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        if (aborted())
            return TransferResult::Aborted;
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(kDataStallTimeoutMs)) {
            if (socket.bytesAvailable() > 0)
                continue;
            // The peer ends a stream-mode upload by closing; anything else is a failure.
            return socket.error() == QAbstractSocket::RemoteHostClosedError
                       ? TransferResult::Done
                       : TransferResult::PeerFailed;
        }
        const qint64 n = socket.read(buffer.data(), kChunk);
        if (n < 0)
            return TransferResult::PeerFailed;
        if (n > 0 && sink.write(buffer.constData(), n) != n)
            return TransferResult::LocalFailed;
    }
}

} // namespace korvel::ftp::server
