/*
 * Implements the blocking client session on top of the ControlChannel held in Impl, together with
 * the options, the transfer type and the progress handler. Plain commands call requireConnected
 * and then go straight through control.command or control.expect. LIST, RETR and STOR go through
 * Impl::transfer instead. It prepares the data connection, sends the verb, hands the data socket
 * to a body and then waits for the final reply. Progress wraps the session's handler inside the
 * retrieve and store bodies and cuts down how often it is called. connectToServer must succeed
 * first; on a closed session the commands throw "Not connected".
 */
#include "ftp/client/session.h"

#include "ftp/client/control.h"
#include "ftp/client/data.h"
#include "ftp/client/listing.h"
#include "ftp/client/replies.h"
#include "ftp/limits.h"

#include <QIODevice>

namespace korvel::ftp {

namespace {

// Progress is reported at most once per this many bytes (and at the end).
constexpr std::int64_t kProgressStep = 1024 * 1024;

// Cuts down calls to a progress handler: one call with zero at the start, one whenever at least
// kProgressStep new bytes have come in since the last call, and a final one for any remainder.
class Progress {
public:
    Progress(const ProgressHandler& handler, std::int64_t total)
        : handler_(handler), total_(total) {
        if (handler_)
            handler_(0, total_);
    }
    // Example with 600 KiB chunks: after the first chunk done_ is 600 KiB and nothing is reported;
    // after the second it is 1200 KiB, and 1200 KiB minus 0 is at least 1 MiB, so (1200 KiB,
    // total) goes out and reported_ becomes 1200 KiB.
    void add(std::int64_t bytes) {
        done_ += bytes;
        if (handler_ && done_ - reported_ >= kProgressStep)
            report();
    }
    // Reports only bytes not yet reported, so an empty transfer produces just the (0, total) call
    // from the constructor.
    void finish() {
        if (handler_ && reported_ != done_)
            report();
    }

private:
    void report() {
        reported_ = done_;
        handler_(done_, total_);
    }
    // A reference to the session's handler, not a copy, so a Progress must not outlive the
    // transfer body that creates it.
    const ProgressHandler& handler_;
    std::int64_t total_;
    std::int64_t done_ = 0;
    std::int64_t reported_ = 0;
};

} // namespace

// Only control lasts between calls; a data connection exists only inside one transfer.
struct ClientSession::Impl {
    ClientOptions options;
    TransferType type = TransferType::Binary;
    ProgressHandler progress;
    ControlChannel control;

    // Code 0 marks a local failure, not a server reply.
    void requireConnected() {
        if (!control.isOpen())
            throw FtpError(0, "Not connected");
    }

    void sendType() { control.expect(2, "TYPE", type == TransferType::Ascii ? "A" : "I"); }

    using Body = std::function<void(QTcpSocket& socket, std::int64_t total)>;
    void transfer(std::string_view verb, std::string_view argument, const Body& body);
};

// The argument is checked before anything is sent, and the DataConnection is made before the verb
// goes out. establish() is called only after a 1xx or 2xx first reply. total comes from a "(12345
// bytes)" note in that reply, else it is -1.
void ClientSession::Impl::transfer(std::string_view verb, std::string_view argument,
                                   const Body& body) {
    ControlChannel::CheckArgument(argument);
    requireConnected();
    DataConnection data(control, options);

    const Reply started = control.command(verb, argument);
    if (started.code / 100 != 1 && started.code / 100 != 2)
        throw FtpError(started.code, started.text());
    // A server may skip the preliminary reply and answer at once.
    const bool answered = started.code / 100 == 2;
    const std::int64_t total = ParseTransferSize(started.text()).value_or(-1);

    QTcpSocket& socket = data.establish();
    // After a failure the data connection is dropped and the server's reply to it still read, so
    // that the next command gets its own reply.
    const auto settle = [&](bool serverSpeaksFirst) {
        // Aborting drops the data connection at once instead of finishing it.
        socket.abort();
        // A 2xx first reply was already the final answer, and with no read time-out a further read
        // would wait for a reply that never comes.
        if (answered)
            return;
        Reply reply;
        try {
            reply = control.readReply();
        } catch (const FtpError&) {
            // After a server-side error, a failing control read replaces the body's error. After a
            // local error it is dropped so that the local error goes on.
            if (serverSpeaksFirst)
                throw;
            return;
        }
        // A 4xx or 5xx reply replaces the body's error; a lower code lets the body's error be
        // rethrown.
        if (serverSpeaksFirst && reply.code >= 400)
            throw FtpError(reply.code, reply.text());
    };
    try {
        body(socket, total);
    } catch (const LocalStreamError&) {
        // On a local write failure the server's reply is read only to keep replies in step, never
        // thrown.
        settle(false);
        throw;
    } catch (const FtpError&) {
        // The server's word on a broken data connection says more than the socket's.
        settle(true);
        throw;
    } catch (...) {
        settle(false); // e.g. from the progress handler
        throw;
    }
    // Example: 150 first, then the body, then 226 read here. A 150 followed by 125 loops once
    // more, and anything but a 2xx after the 1xx replies throws with the server's text.
    if (!answered) {
        Reply done = control.readReply();
        while (done.code / 100 == 1) // a second preliminary reply is no answer yet
            done = control.readReply();
        if (done.code / 100 != 2)
            throw FtpError(done.code, done.text());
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

// The new type is stored before TYPE is sent, so it is kept even if the server refuses, and it is
// sent again at the next login.
void ClientSession::setTransferType(TransferType type) {
    d->type = type;
    if (d->control.isOpen())
        d->sendType();
}

void ClientSession::setProgressHandler(ProgressHandler handler) {
    d->progress = std::move(handler);
}

const Reply& ClientSession::lastReply() const {
    return d->control.lastReply();
}

void ClientSession::connectToServer(const std::string& host, const std::string& user,
                                    const std::string& password) {
    // Closing comes before the argument checks, so a bad argument also leaves the session
    // disconnected.
    d->control.close();
    for (const auto* text : {&host, &user, &password})
        ControlChannel::CheckArgument(*text);
    // Checked because the quint16 cast below would wrap: 65536 would become 0.
    if (d->options.port < 1 || d->options.port > 65535)
        throw FtpError(0, "Invalid control port " + std::to_string(d->options.port));

    d->control.open(QString::fromLatin1(host.data(), qsizetype(host.size())),
                    quint16(d->options.port));
    try {
        Reply reply = d->control.readReply();
        while (reply.code == 120) // "service ready in nnn minutes"
            reply = d->control.readReply();
        if (reply.code != 220)
            throw FtpError(reply.code, reply.text());
        // 331 asks for a password. Any other 2xx to USER, such as 230, means the login needs no
        // PASS. Anything else fails.
        reply = d->control.command("USER", user);
        if (reply.code == 331)
            reply = d->control.command("PASS", password);
        if (reply.code / 100 != 2)
            throw FtpError(reply.code, reply.text());
        // Sent after every login so the server uses d->type from the start.
        d->sendType();
    } catch (...) {
        // Any failure, TYPE included, closes the connection so no half-logged-in session remains.
        d->control.close();
        throw;
    }
}

void ClientSession::quit() {
    if (d->control.isOpen()) {
        // Only FtpError from QUIT is swallowed; close() below runs whether QUIT was answered or
        // not.
        try {
            d->control.command("QUIT");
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
    d->control.expect(2, "CWD", directory);
}

std::string ClientSession::currentDirectory() {
    d->requireConnected();
    const Reply reply = d->control.expect(2, "PWD");
    // expect accepts any 2xx, but only a 257 whose first line holds a readable quoted path is
    // taken.
    auto path = ParseQuotedPath(reply.lines.front());
    if (reply.code != 257 || !path)
        throw FtpError(reply.code, "Unreadable directory reply: " + reply.text());
    return *path;
}

Listing ClientSession::list(const std::string& path) {
    std::string data;
    d->transfer("LIST", path, [&](QTcpSocket& socket, std::int64_t) {
        ReadUntilClosed(socket, [&](const char* bytes, qint64 n) {
            // Checked before appending, so data never goes past kMaxListingBytes. This FtpError
            // reaches transfer's settle(true), where a server refusal can take its place.
            if (data.size() + std::size_t(n) > kMaxListingBytes)
                throw FtpError(0, "Listing too long");
            data.append(bytes, std::size_t(n));
        });
    });
    Listing listing;
    listing.lines = SplitListingLines(data);
    // One now for all lines, so every entry is parsed against the same moment.
    const QDateTime now = QDateTime::currentDateTime();
    for (const auto& line : listing.lines)
        if (auto entry = ParseUnixListLine(line, now))
            listing.entries.push_back(std::move(*entry));
    return listing;
}

std::int64_t ClientSession::size(const std::string& name) {
    d->requireConnected();
    // command rather than expect, so a refusal returns -1 instead of throwing and lastReply()
    // keeps its code. A 213 with an unreadable number also gives -1.
    const Reply reply = d->control.command("SIZE", name);
    if (reply.code != 213)
        return -1;
    return ParseSizeReply(reply.lines.front()).value_or(-1);
}

QDateTime ClientSession::modificationTime(const std::string& name) {
    d->requireConnected();
    // Same pattern as size(): a refusal or an unreadable time gives an invalid QDateTime.
    const Reply reply = d->control.command("MDTM", name);
    if (reply.code != 213)
        return {};
    return ParseMdtmReply(reply.lines.front()).value_or(QDateTime());
}

void ClientSession::remove(const std::string& name) {
    d->requireConnected();
    d->control.expect(2, "DELE", name);
}

void ClientSession::rename(const std::string& from, const std::string& to) {
    ControlChannel::CheckArgument(to); // before RNFR, so nothing half-done is left
    d->requireConnected();
    // RNTO is sent only after RNFR gets a 3xx reply.
    d->control.expect(3, "RNFR", from);
    d->control.expect(2, "RNTO", to);
}

void ClientSession::makeDirectory(const std::string& name) {
    d->requireConnected();
    d->control.expect(2, "MKD", name);
}

void ClientSession::retrieve(const std::string& name, QIODevice& target) {
    d->transfer("RETR", name, [&](QTcpSocket& socket, std::int64_t total) {
        Progress progress(d->progress, total);
        ReadUntilClosed(socket, [&](const char* bytes, qint64 n) {
            // A short write throws LocalStreamError. transfer aborts the data socket and reads the
            // server's answer without throwing it, and the bytes already written stay in target.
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
        // Bytes from the current position to the end: a 10000-byte file at position 4000 gives
        // 6000. A sequential device has no known size, so -1.
        const std::int64_t total = source.isSequential() ? -1 : source.size() - source.pos();
        Progress progress(d->progress, total);
        // Each count handed to the callback is added to progress.
        SendAll(socket, source, [&](qint64 n) { progress.add(n); });
        progress.finish();
    });
}

} // namespace korvel::ftp
