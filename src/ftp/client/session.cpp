#include "ftp/client/session.h"

#include "ftp/client/control.h"
#include "ftp/client/listing.h"
#include "ftp/client/replies.h"
#include "ftp/limits.h"

#include <QIODevice>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

namespace korvel::ftp {

namespace {

// Large blocks keep a transfer near the speed of the disk and the loopback.
constexpr qint64 kTransferChunk = 1024 * 1024;
// Progress is reported at most once per this many bytes (and at the end).
constexpr std::int64_t kProgressStep = 1024 * 1024;
// While waiting for the server's data connection the control connection is looked at this often,
// so that a refusal there ends the wait.
constexpr int kAcceptSliceMs = 100;

// A local stream failed (not the network): its text beats the server's reply.
class LocalStreamError : public FtpError {
public:
    explicit LocalStreamError(const std::string& text) : FtpError(0, text) {}
};

// Hands out accepted data connections unbuffered, like the passive ones.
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

[[noreturn]] void ThrowSocketError(const QAbstractSocket& socket, const char* what) {
    throw FtpError(0, std::string(what) + ": " + ToText(socket.errorString()));
}

// Hands every byte of the data connection to consume until the server closes it.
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

class Progress {
public:
    Progress(const ProgressHandler& handler, std::int64_t total)
        : handler_(handler), total_(total) {
        if (handler_)
            handler_(0, total_);
    }
    void add(std::int64_t bytes) {
        done_ += bytes;
        if (handler_ && done_ - reported_ >= kProgressStep)
            report();
    }
    void finish() {
        if (handler_ && reported_ != done_)
            report();
    }

private:
    void report() {
        reported_ = done_;
        handler_(done_, total_);
    }
    const ProgressHandler& handler_;
    std::int64_t total_;
    std::int64_t done_ = 0;
    std::int64_t reported_ = 0;
};

} // namespace

struct ClientSession::Impl {
    ClientOptions options;
    TransferType type = TransferType::Binary;
    ProgressHandler progress;
    ControlChannel control;
    Reply last;

    Reply command(std::string_view verb, std::string_view argument = {}) {
        control.send(verb, argument);
        last = control.readReply();
        return last;
    }

    // A reply outside the expected class (2 = done, 3 = more needed) is a failure.
    Reply expect(int replyClass, std::string_view verb, std::string_view argument = {}) {
        Reply reply = command(verb, argument);
        if (reply.code / 100 != replyClass)
            throw FtpError(reply.code, reply.text());
        return reply;
    }

    void requireConnected() {
        if (!control.isOpen())
            throw FtpError(0, "Not connected");
    }

    void sendType() { expect(2, "TYPE", type == TransferType::Ascii ? "A" : "I"); }

    // The data connection of one transfer.
    struct Data {
        std::unique_ptr<QTcpSocket> socket;
        std::unique_ptr<QTcpServer> listener;
    };

    Data openPassive();
    Data openActive();
    QTcpSocket& acceptActive(Data& data);

    using Body = std::function<void(QTcpSocket& socket, std::int64_t total)>;
    void transfer(std::string_view verb, std::string_view argument, const Body& body);
};

ClientSession::Impl::Data ClientSession::Impl::openPassive() {
    // The data connection goes to the control connection's peer, whatever address a 227 names:
    // a reply must not send the client to a third host.
    const QHostAddress peer = control.peerAddress();
    quint16 port = 0;
    if (IsIPv6(peer)) {
        const Reply reply = expect(2, "EPSV");
        const auto parsed = ParseEpsvReply(reply.text());
        if (!parsed)
            throw FtpError(reply.code, "Unreadable passive reply: " + reply.text());
        port = *parsed;
    } else {
        const Reply reply = expect(2, "PASV");
        const auto parsed = ParsePasvReply(reply.text());
        if (!parsed)
            throw FtpError(reply.code, "Unreadable passive reply: " + reply.text());
        port = parsed->port;
    }
    Data data;
    data.socket = std::make_unique<QTcpSocket>();
    // Unbuffered: blocks go straight between our buffer and the kernel, with no copy in between.
    data.socket->connectToHost(peer, port, QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (!data.socket->waitForConnected(-1))
        ThrowSocketError(*data.socket, "Data connection failed");
    return data;
}

ClientSession::Impl::Data ClientSession::Impl::openActive() {
    const QHostAddress local = control.localAddress();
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

    Data data;
    data.listener = std::make_unique<DataListener>();
    if (high == 0) {
        if (!data.listener->listen(bindTo, 0))
            throw FtpError(0, "Cannot listen for data: " + ToText(data.listener->errorString()));
    } else {
        for (int port = low; port <= high && !data.listener->isListening(); ++port)
            data.listener->listen(bindTo, quint16(port)); // a port in use is skipped
        if (!data.listener->isListening())
            throw FtpError(0, "No free data port between " + std::to_string(low) + " and " +
                                  std::to_string(high));
    }

    const quint16 port = data.listener->serverPort();
    bool announcedV4 = false;
    const quint32 v4 = announced.toIPv4Address(&announcedV4);
    if (announcedV4 && !controlV6) {
        const std::string arg = std::to_string(v4 >> 24) + "," + std::to_string((v4 >> 16) & 255) +
                                "," + std::to_string((v4 >> 8) & 255) + "," +
                                std::to_string(v4 & 255) + "," + std::to_string(port >> 8) + "," +
                                std::to_string(port & 255);
        expect(2, "PORT", arg);
    } else {
        const std::string address =
            announcedV4 ? ToText(QHostAddress(v4).toString()) : ToText(announced.toString());
        expect(2, "EPRT",
               std::string("|") + (announcedV4 ? "1" : "2") + "|" + address + "|" +
                   std::to_string(port) + "|");
    }
    return data;
}

QTcpSocket& ClientSession::Impl::acceptActive(Data& data) {
    const QHostAddress server = control.peerAddress();
    for (;;) {
        if (data.listener->hasPendingConnections() ||
            data.listener->waitForNewConnection(kAcceptSliceMs)) {
            std::unique_ptr<QTcpSocket> socket(data.listener->nextPendingConnection());
            if (!socket)
                continue;
            // Only the server may hand us data; anyone else who finds the port is turned away.
            if (!SameHost(socket->peerAddress(), server)) {
                socket->abort();
                continue;
            }
            socket->setParent(nullptr);
            data.listener->close();
            data.socket = std::move(socket);
            return *data.socket;
        }
        if (control.replyWaiting()) {
            last = control.readReply();
            throw FtpError(last.code, last.text());
        }
    }
}

void ClientSession::Impl::transfer(std::string_view verb, std::string_view argument,
                                   const Body& body) {
    ControlChannel::CheckArgument(argument);
    requireConnected();
    Data data = options.passive ? openPassive() : openActive();

    const Reply started = command(verb, argument);
    if (started.code / 100 != 1 && started.code / 100 != 2)
        throw FtpError(started.code, started.text());
    // A server may skip the preliminary reply and answer at once.
    const bool answered = started.code / 100 == 2;
    const std::int64_t total = ParseTransferSize(started.text()).value_or(-1);

    QTcpSocket& socket = options.passive ? *data.socket : acceptActive(data);
    try {
        body(socket, total);
    } catch (const LocalStreamError&) {
        socket.abort();
        if (!answered) {
            try {
                last = control.readReply();
            } catch (const FtpError&) {
            }
        }
        throw;
    } catch (const FtpError&) {
        socket.abort();
        if (!answered) {
            // The server's word on a broken data connection says more than the socket's.
            last = control.readReply();
            if (last.code >= 400)
                throw FtpError(last.code, last.text());
        }
        throw;
    }
    if (!answered) {
        last = control.readReply();
        if (last.code / 100 != 2)
            throw FtpError(last.code, last.text());
    }
}

// ---------------------------------------------------------------------------------------------

ClientSession::ClientSession() : d(std::make_unique<Impl>()) {}
ClientSession::~ClientSession() = default;

const ClientOptions& ClientSession::options() const {
    return d->options;
}
void ClientSession::setOptions(const ClientOptions& options) {
    d->options = options;
}

TransferType ClientSession::transferType() const {
    return d->type;
}

void ClientSession::setTransferType(TransferType type) {
    d->type = type;
    if (d->control.isOpen())
        d->sendType();
}

void ClientSession::setProgressHandler(ProgressHandler handler) {
    d->progress = std::move(handler);
}

const Reply& ClientSession::lastReply() const {
    return d->last;
}

void ClientSession::connectToServer(const std::string& host, const std::string& user,
                                    const std::string& password) {
    d->control.close();
    d->last = {};
    for (const auto* text : {&host, &user, &password})
        ControlChannel::CheckArgument(*text);
    if (d->options.port < 1 || d->options.port > 65535)
        throw FtpError(0, "Invalid control port " + std::to_string(d->options.port));

    d->control.open(QString::fromLatin1(host.data(), qsizetype(host.size())),
                    quint16(d->options.port));
    try {
        Reply reply = d->control.readReply();
        while (reply.code == 120) // "service ready in nnn minutes"
            reply = d->control.readReply();
        d->last = reply;
        if (reply.code != 220)
            throw FtpError(reply.code, reply.text());
        reply = d->command("USER", user);
        if (reply.code == 331)
            reply = d->command("PASS", password);
        if (reply.code / 100 != 2)
            throw FtpError(reply.code, reply.text());
        d->sendType();
    } catch (...) {
        d->control.close();
        throw;
    }
}

void ClientSession::quit() {
    if (d->control.isOpen()) {
        try {
            d->control.send("QUIT", {});
            d->last = d->control.readReply();
        } catch (const FtpError&) {
        }
    }
    d->control.close();
}

void ClientSession::close() {
    d->control.close();
}

bool ClientSession::connected() const {
    return d->control.isOpen();
}

void ClientSession::changeDirectory(const std::string& directory) {
    d->requireConnected();
    d->expect(2, "CWD", directory);
}

std::string ClientSession::currentDirectory() {
    d->requireConnected();
    const Reply reply = d->expect(2, "PWD");
    auto path = ParseQuotedPath(reply.lines.front());
    if (reply.code != 257 || !path)
        throw FtpError(reply.code, "Unreadable directory reply: " + reply.text());
    return *path;
}

Listing ClientSession::list(const std::string& path) {
    std::string data;
    d->transfer("LIST", path, [&](QTcpSocket& socket, std::int64_t) {
        ReadUntilClosed(socket, [&](const char* bytes, qint64 n) {
            if (data.size() + std::size_t(n) > kMaxListingBytes)
                throw FtpError(0, "Listing too long");
            data.append(bytes, std::size_t(n));
        });
    });
    Listing listing;
    listing.lines = SplitListingLines(data);
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& line : listing.lines)
        if (auto entry = ParseUnixListLine(line, now))
            listing.entries.push_back(std::move(*entry));
    return listing;
}

std::int64_t ClientSession::size(const std::string& name) {
    d->requireConnected();
    const Reply reply = d->command("SIZE", name);
    if (reply.code != 213)
        return -1;
    return ParseSizeReply(reply.lines.front()).value_or(-1);
}

QDateTime ClientSession::modificationTime(const std::string& name) {
    d->requireConnected();
    const Reply reply = d->command("MDTM", name);
    if (reply.code != 213)
        return {};
    return ParseMdtmReply(reply.lines.front()).value_or(QDateTime());
}

void ClientSession::remove(const std::string& name) {
    d->requireConnected();
    d->expect(2, "DELE", name);
}

void ClientSession::rename(const std::string& from, const std::string& to) {
    ControlChannel::CheckArgument(to); // before RNFR, so nothing half-done is left
    d->requireConnected();
    d->expect(3, "RNFR", from);
    d->expect(2, "RNTO", to);
}

void ClientSession::makeDirectory(const std::string& name) {
    d->requireConnected();
    d->expect(2, "MKD", name);
}

void ClientSession::retrieve(const std::string& name, QIODevice& target) {
    d->transfer("RETR", name, [&](QTcpSocket& socket, std::int64_t total) {
        Progress progress(d->progress, total);
        ReadUntilClosed(socket, [&](const char* bytes, qint64 n) {
            if (target.write(bytes, n) != n)
                throw LocalStreamError("Cannot write the local file: " +
                                       ToText(target.errorString()));
            progress.add(n);
        });
        progress.finish();
    });
}

void ClientSession::store(QIODevice& source, const std::string& name) {
    d->transfer("STOR", name, [&](QTcpSocket& socket, std::int64_t) {
        const std::int64_t total = source.isSequential() ? -1 : source.size() - source.pos();
        Progress progress(d->progress, total);
        std::vector<char> buffer(static_cast<std::size_t>(kTransferChunk));
        for (;;) {
            const qint64 n = source.read(buffer.data(), kTransferChunk);
            if (n < 0)
                throw LocalStreamError("Cannot read the local file: " +
                                       ToText(source.errorString()));
            if (n == 0)
                break;
            if (socket.write(buffer.data(), n) != n)
                ThrowSocketError(socket, "Transfer failed");
            // What the kernel did not take at once is flushed before the next block, so that
            // the next write goes straight to the kernel again.
            while (socket.bytesToWrite() > 0)
                if (!socket.waitForBytesWritten(-1))
                    ThrowSocketError(socket, "Transfer failed");
            progress.add(n);
        }
        while (socket.bytesToWrite() > 0)
            if (!socket.waitForBytesWritten(-1))
                ThrowSocketError(socket, "Transfer failed");
        socket.disconnectFromHost();
        if (socket.state() != QAbstractSocket::UnconnectedState)
            socket.waitForDisconnected(-1);
        progress.finish();
    });
}

} // namespace korvel::ftp
