// Data-connection commands: PASV/EPSV/PORT/EPRT set the connection up, LIST/NLST/RETR/STOR/APPE
// use it.

#include "ftp/server/listing.h"
#include "ftp/server/session.h"

#include <QBuffer>
#include <QFileDevice>
#include <QSaveFile>
#include <charconv>
#include <vector>

namespace korvel::ftp::server {
namespace {

// Keeps empty fields: "a,,b" gives three parts, a trailing separator gives an empty last part, and
// an empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

std::optional<unsigned> Number(const std::string& text, unsigned max) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Rejects empty text, signs, trailing bytes, values that overflow unsigned and values above
    // max; with max 255, "256" fails and "255" passes.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value > max)
        return std::nullopt;
    return value;
}

// LIST's switches ("-la") mean nothing to the events; a name follows them, if any.
std::string WithoutSwitches(std::string arg) {
    // Each leading word that starts with '-' is dropped: "-la foo" gives "foo", "-l -a x" gives
    // "x", and "-la" gives an empty name.
    while (!arg.empty() && arg.front() == '-') {
        const std::size_t blank = arg.find(' ');
        arg = blank == std::string::npos ? std::string() : arg.substr(blank + 1);
    }
    return arg;
}

// Ends a stream handed by an event: an all-or-nothing file is kept only when the transfer is.
bool Finish(QIODevice& device, bool complete) {
    // A QSaveFile replaces its target only on commit; an incomplete transfer cancels it so the old
    // file stays, and cancelling counts as success.
    if (auto* save = qobject_cast<QSaveFile*>(&device)) {
        if (complete)
            return save->commit();
        save->cancelWriting();
        return true;
    }
    // Other file devices are flushed before closing so a write error shows in the result; a
    // QBuffer just closes and reports true.
    bool flushed = true;
    if (auto* file = qobject_cast<QFileDevice*>(&device))
        flushed = file->flush();
    device.close();
    return flushed;
}

} // namespace

void Session::cmdPasv(const std::string&) {
    bool isIPv4 = false;
    const quint32 local = local_.toIPv4Address(&isIPv4);
    // PASV can only announce IPv4 addresses, so an IPv6 control connection gets 425 and must use
    // EPSV.
    if (!isIPv4) {
        reply(Reply::CantOpenData, "Passive mode needs IPv4; use EPSV.");
        return;
    }
    const std::optional<quint16> port =
        data_->listenPassive(config_.passiveLowest, config_.passiveHighest);
    if (!port) {
        reply(Reply::CantOpenData, "Can't open passive connection.");
        return;
    }
    std::string address = QHostAddress(local).toString().toStdString();
    events_.passiveReply(info_, address);
    QHostAddress announced;
    bool announcedIPv4 = false;
    // The address string as it stands after the event is parsed again; if it is not IPv4, the
    // local address is announced instead and the mismatch is reported.
    quint32 shown = announced.setAddress(QString::fromStdString(address))
                        ? announced.toIPv4Address(&announcedIPv4)
                        : 0;
    if (!announcedIPv4) {
        report("Passive reply address is not an IPv4 address: " + address);
        shown = local;
    }
    // Four address bytes, then the port as high and low byte: port 50000 gives "195,80", because
    // 195 * 256 + 80 = 50000.
    const std::string numbers =
        std::to_string(shown >> 24) + "," + std::to_string((shown >> 16) & 0xFF) + "," +
        std::to_string((shown >> 8) & 0xFF) + "," + std::to_string(shown & 0xFF) + "," +
        std::to_string(*port >> 8) + "," + std::to_string(*port & 0xFF);
    reply(Reply::EnteringPassive, "Entering Passive Mode (" + numbers + ").");
}

void Session::cmdEpsv(const std::string& arg) {
    // toIPv4Address() gives 0 for a non-IPv4 address, which selects protocol "2".
    const bool isIPv4 = local_.toIPv4Address() != 0;
    const std::string protocol = isIPv4 ? "1" : "2";
    // EPSV ALL is only acknowledged; nothing is prepared for a data connection.
    if (arg == "ALL" || arg == "all") {
        reply(Reply::CommandOkay, "EPSV ALL command successful.");
        return;
    }
    // An empty argument or the control connection's own protocol number is accepted; any other
    // value gets 522 naming the one to use.
    if (!arg.empty() && arg != protocol) {
        reply(Reply::ProtocolNotSupported,
              "Network protocol not supported, use (" + protocol + ")");
        return;
    }
    const std::optional<quint16> port =
        data_->listenPassive(config_.passiveLowest, config_.passiveHighest);
    if (!port) {
        reply(Reply::CantOpenData, "Can't open passive connection.");
        return;
    }
    // Only the port is sent; the client connects to the host it already reaches for the control
    // connection.
    reply(Reply::EnteringExtendedPassive,
          "Entering Extended Passive Mode (|||" + std::to_string(*port) + "|)");
}

// No FTP bounce: the data connection goes to the control connection's peer or nowhere.
void Session::acceptActive(const QHostAddress& address, quint16 port) {
    if (!SameHost(address, peer_)) {
        report("Refused data connection to foreign address " + address.toString().toStdString());
        reply(Reply::ArgumentError, "Rejected data connection to foreign address.");
        return;
    }
    data_->setActive(address, port);
    reply(Reply::CommandOkay, "Command okay.");
}

void Session::cmdPort(const std::string& arg) {
    const std::vector<std::string> parts = Split(arg, ',');
    std::vector<unsigned> numbers;
    for (const std::string& part : parts) {
        // Only valid parts are collected, so one bad part leaves fewer than six numbers and the
        // command is rejected below.
        if (const std::optional<unsigned> n = Number(part, 255))
            numbers.push_back(*n);
    }
    const quint16 port =
        numbers.size() == 6 ? static_cast<quint16>(numbers[4] << 8 | numbers[5]) : 0;
    if (parts.size() != 6 || numbers.size() != 6 || port == 0) {
        reply(Reply::ArgumentError, "Illegal PORT command.");
        return;
    }
    acceptActive(QHostAddress(numbers[0] << 24 | numbers[1] << 16 | numbers[2] << 8 | numbers[3]),
                 port);
}

void Session::cmdEprt(const std::string& arg) {
    // |proto|address|port|, with any printable delimiter.
    const std::vector<std::string> parts =
        arg.size() > 1 ? Split(arg, arg[0]) : std::vector<std::string>{};
    if (parts.size() != 5 || !parts[0].empty() || !parts[4].empty()) {
        reply(Reply::ArgumentError, "Illegal EPRT command.");
        return;
    }
    if (parts[1] != "1" && parts[1] != "2") {
        reply(Reply::ProtocolNotSupported, "Network protocol not supported, use (1,2)");
        return;
    }
    QHostAddress address;
    const std::optional<unsigned> port = Number(parts[3], 65535);
    const bool parsed = address.setAddress(QString::fromStdString(parts[2]));
    const auto wanted =
        parts[1] == "1" ? QAbstractSocket::IPv4Protocol : QAbstractSocket::IPv6Protocol;
    // The address must parse, its family must match the protocol number (1 for IPv4, 2 for IPv6),
    // and the port must be 1 to 65535.
    if (!parsed || address.protocol() != wanted || !port || *port == 0) {
        reply(Reply::ArgumentError, "Illegal EPRT command.");
        return;
    }
    acceptActive(address, static_cast<quint16>(*port));
}

void Session::transfer(QIODevice& device, bool sending, const std::string& opening) {
    // With no data connection a 425 reply is sent, and no 150 reply precedes it.
    std::unique_ptr<QTcpSocket> socket = data_->open();
    if (!socket) {
        reply(Reply::CantOpenData, text::kCantOpenData);
        return;
    }
    TransferResult result;
    {
        // The watch covers the data socket only while the stream runs and ends before the socket
        // is closed.
        ConnectionStop::Watch stopWatch(stop_, socket->socketDescriptor());
        reply(Reply::FileStatusOkay, opening);
        const TransferWatch watch{static_cast<int>(descriptor_),
                                  [this] { return stop_.stopping() || control_->abortQueued(); }};
        result =
            sending ? SendStream(*socket, device, watch) : ReceiveStream(*socket, device, watch);
    }
    socket->close();
    // Only a transfer that finished with Done can be downgraded: if keeping the file then fails,
    // the client gets 451 instead of 226.
    if (!Finish(device, result == TransferResult::Done) && result == TransferResult::Done)
        result = TransferResult::LocalFailed;
    switch (result) {
    case TransferResult::Done:
        reply(Reply::ClosingData, text::kTransferComplete);
        break;
    case TransferResult::LocalFailed:
        reply(Reply::LocalError, text::kNoStream);
        break;
    case TransferResult::PeerFailed:
    case TransferResult::Aborted:
        reply(Reply::TransferAborted, text::kTransferAborted);
        break;
    }
}

void Session::listing(const std::string& arg, bool namesOnly) {
    const std::string name = WithoutSwitches(arg);
    // With no name the current directory "." is listed; on a rejected path the prepared data
    // connection is dropped, and pathOf has already replied.
    const std::optional<std::string> path = pathOf(name.empty() ? "." : name);
    if (!path) {
        data_->reset();
        return;
    }
    std::vector<DirEntry> entries;
    events_.listDirectory(info_, *path, entries);
    // The whole listing is built in memory first and then sent from a buffer, like a retrieved
    // file.
    QByteArray text = QByteArray::fromStdString(
        namesOnly ? FormatNameList(entries) : FormatListing(entries, QDateTime::currentDateTime()));
    QBuffer buffer(&text);
    buffer.open(QIODevice::ReadOnly);
    transfer(buffer, true, "Opening ASCII mode data connection for file list.");
}

void Session::cmdList(const std::string& arg) {
    listing(arg, false);
}

void Session::cmdNlst(const std::string& arg) {
    listing(arg, true);
}

void Session::cmdRetr(const std::string& arg) {
    // REST applies only to this command: it is taken and cleared first, even when the command then
    // fails.
    const std::int64_t offset = std::exchange(restartOffset_, 0);
    const std::optional<std::string> path = pathOf(arg);
    if (!path) {
        data_->reset();
        return;
    }
    std::unique_ptr<QIODevice> stream = events_.retrieveFile(info_, *path);
    if (!stream || !stream->isOpen()) {
        data_->reset();
        reply(Reply::FileUnavailable, text::kNoStream);
        return;
    }
    // A restart needs a seekable stream and an offset no larger than its size: for a 1000-byte
    // file, REST 1000 sends nothing and completes, while REST 1001 gets 554.
    if (offset > 0 &&
        (stream->isSequential() || offset > stream->size() || !stream->seek(offset))) {
        data_->reset();
        reply(Reply::InvalidRestart, "Requested action not taken: invalid REST parameter.");
        return;
    }
    // The type only changes the wording of the 150 reply; the bytes are sent unconverted either
    // way.
    const char* mode = type_ == 'A' ? "ASCII" : "BINARY";
    transfer(*stream, true,
             std::string("Opening ") + mode + " mode data connection for " + arg + ".");
}

void Session::store(const std::string& arg, bool append) {
    const std::int64_t offset = std::exchange(restartOffset_, 0);
    const std::optional<std::string> path = pathOf(arg);
    // A restarted STOR keeps what the file holds up to the offset, so it must not be emptied.
    const bool resume = !append && offset > 0;
    if (!path) {
        data_->reset();
        return;
    }
    std::unique_ptr<QIODevice> stream = events_.storeFile(info_, *path, append || resume);
    if (!stream || !stream->isOpen()) {
        data_->reset();
        reply(Reply::FileUnavailable, text::kNoStream);
        return;
    }
    if (resume) {
        // A stream opened for appending cannot seek, so it is usable only when the offset equals
        // its current size: with 4096 bytes stored, REST 4096 works and REST 100 gets 554.
        const bool appendOnly = stream->openMode().testFlag(QIODevice::Append);
        const bool usable = !stream->isSequential() && offset <= stream->size() &&
                            (appendOnly ? offset == stream->size() : stream->seek(offset));
        if (!usable) {
            data_->reset();
            // The refused stream is ended as incomplete, so a QSaveFile is discarded and the
            // stored file is left as it was.
            Finish(*stream, false);
            reply(Reply::InvalidRestart, "Requested action not taken: invalid REST parameter.");
            return;
        }
    }
    const char* mode = type_ == 'A' ? "ASCII" : "BINARY";
    transfer(*stream, false,
             std::string("Opening ") + mode + " mode data connection for " + arg + ".");
}

void Session::cmdStor(const std::string& arg) {
    store(arg, false);
}

void Session::cmdAppe(const std::string& arg) {
    store(arg, true);
}

} // namespace korvel::ftp::server
