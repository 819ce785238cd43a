#include "ftp/server/data_channel.h"

#include "ftp/limits.h"

#include <QDeadlineTimer>
#include <QFileDevice>
#include <QRandomGenerator>
#include <cerrno>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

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

// The loops below use the data socket's descriptor directly: QTcpSocket would copy every byte
// through its own buffer once more, which costs a third of the throughput on loopback.
namespace {

enum class Ready { Yes, TimedOut, Failed, Aborted };

// Waits for the data socket, and for the control connection as well, so that an ABOR is seen
// even while the peer has stopped reading or sending data.
Ready WaitFor(int descriptor, short events, const TransferWatch& watch) {
    pollfd entries[2] = {{descriptor, events, 0}, {watch.controlDescriptor, POLLIN, 0}};
    nfds_t count = watch.controlDescriptor >= 0 ? 2 : 1;
    const QDeadlineTimer deadline(kDataStallTimeoutMs);
    for (;;) {
        const int n = ::poll(entries, count, static_cast<int>(deadline.remainingTime()));
        if (n < 0 && errno != EINTR)
            return Ready::Failed;
        if (n == 0)
            return Ready::TimedOut;
        if (n > 0 && entries[0].revents != 0)
            return Ready::Yes;
        if (n > 0 && count == 2 && entries[1].revents != 0) {
            if (watch.aborted())
                return Ready::Aborted;
            // Other input on the control connection waits for the transfer to end.
            count = 1;
        }
    }
}

// A plain file goes from the page cache to the socket without passing through our memory, as
// vsftpd does it. None when the source is no plain file or the system cannot do it for this one.
std::optional<TransferResult> SendFile(int descriptor, QIODevice& source,
                                       const TransferWatch& watch) {
    auto* file = qobject_cast<QFileDevice*>(&source);
    if (file == nullptr || file->handle() < 0 || file->isSequential())
        return std::nullopt;
    off_t offset = file->pos();
    bool sentAny = false;
    for (;;) {
        if (watch.aborted())
            return TransferResult::Aborted;
        const ssize_t n = ::sendfile(descriptor, file->handle(), &offset, kChunk);
        if (n > 0) {
            sentAny = true;
        } else if (n == 0) {
            return TransferResult::Done;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (const Ready ready = WaitFor(descriptor, POLLOUT, watch); ready != Ready::Yes)
                return ready == Ready::Aborted ? TransferResult::Aborted
                                               : TransferResult::PeerFailed;
        } else if (!sentAny && (errno == EINVAL || errno == ENOSYS)) {
            return std::nullopt;
        } else {
            return errno == EIO ? TransferResult::LocalFailed : TransferResult::PeerFailed;
        }
    }
}

} // namespace

TransferResult SendStream(QTcpSocket& socket, QIODevice& source, const TransferWatch& watch) {
    const int descriptor = static_cast<int>(socket.socketDescriptor());
    if (const std::optional<TransferResult> result = SendFile(descriptor, source, watch))
        return *result;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (;;) {
        if (watch.aborted())
            return TransferResult::Aborted;
        const qint64 n = source.read(buffer.data(), kChunk);
        if (n < 0)
            return TransferResult::LocalFailed;
        if (n == 0)
            return TransferResult::Done;
        for (qint64 sent = 0; sent < n;) {
            const ssize_t w = ::send(descriptor, buffer.constData() + sent,
                                     static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
            if (w > 0) {
                sent += w;
            } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                if (const Ready ready = WaitFor(descriptor, POLLOUT, watch); ready != Ready::Yes)
                    return ready == Ready::Aborted ? TransferResult::Aborted
                                                   : TransferResult::PeerFailed;
            } else {
                return TransferResult::PeerFailed;
            }
        }
    }
}

TransferResult ReceiveStream(QTcpSocket& socket, QIODevice& sink, const TransferWatch& watch) {
    const int descriptor = static_cast<int>(socket.socketDescriptor());
    QByteArray buffer(kChunk, Qt::Uninitialized);
    // What Qt may already hold comes first.
    if (const qint64 held = socket.read(buffer.data(), kChunk); held > 0) {
        if (sink.write(buffer.constData(), held) != held)
            return TransferResult::LocalFailed;
    }
    qint64 sinceCheck = kChunk;
    for (;;) {
        if (sinceCheck >= kChunk) {
            if (watch.aborted())
                return TransferResult::Aborted;
            sinceCheck = 0;
        }
        const ssize_t n = ::recv(descriptor, buffer.data(), kChunk, MSG_DONTWAIT);
        if (n > 0) {
            if (sink.write(buffer.constData(), n) != n)
                return TransferResult::LocalFailed;
            sinceCheck += n;
        } else if (n == 0) {
            // The peer ends a stream-mode upload by closing.
            return TransferResult::Done;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
            if (const Ready ready = WaitFor(descriptor, POLLIN, watch); ready != Ready::Yes)
                return ready == Ready::Aborted ? TransferResult::Aborted
                                               : TransferResult::PeerFailed;
        } else {
            return TransferResult::PeerFailed;
        }
    }
}

} // namespace korvel::ftp::server
