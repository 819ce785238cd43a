/*
 * Runs a blocking FTP control connection over one QTcpSocket. send() formats and writes a command
 * line, readLine() cuts CRLF-ended lines out of buffer_, and readReply() assembles them into a
 * Reply; command() and expect() pair the two. buffer_ and start_ hold bytes read past the current
 * line and are shared by readLine() and replyWaiting(). close() resets them, and fail() always
 * closes before throwing, so a half-read reply can never be taken as the answer to a later
 * command. open() must succeed before send() is called.
 */
#include "ftp/client/control.h"

#include "ftp/limits.h"

namespace korvel::ftp {

std::string ToText(const QString& text) {
    return text.toLatin1().toStdString();
}

std::string Reply::text() const {
    std::string joined;
    for (const auto& line : lines) {
        if (!joined.empty())
            joined += '\n';
        joined += line;
    }
    return joined;
}

ControlChannel::ControlChannel() {
    // Qt may buffer no more than one reply line ahead of us.
    socket_.setReadBufferSize(qint64(kMaxReplyLine) + 2);
}

// close() runs first so a reconnect never sees bytes or a last reply left over from the previous
// session. waitForConnected(-1) blocks with no timeout, and the error text is copied before
// abort() is called.
void ControlChannel::open(const QString& host, quint16 port) {
    close();
    last_ = {};
    socket_.connectToHost(host, port);
    if (!socket_.waitForConnected(-1)) {
        const std::string text = ToText(socket_.errorString());
        socket_.abort();
        throw FtpError(0, text);
    }
}

void ControlChannel::close() {
    socket_.abort();
    buffer_.clear();
    start_ = 0;
}

bool ControlChannel::isOpen() {
    if (socket_.state() != QAbstractSocket::ConnectedState)
        return false;
    // A close by the server is only seen when the socket is looked at.
    socket_.waitForReadyRead(0);
    return socket_.state() == QAbstractSocket::ConnectedState;
}

// The explicit length 3 puts the NUL into the search set; a view built from the literal alone
// would stop at the NUL.
void ControlChannel::CheckArgument(std::string_view text) {
    if (text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        throw FtpError(0, "Name or argument contains a line break or NUL; nothing was sent");
}

void ControlChannel::send(std::string_view verb, std::string_view argument) {
    CheckArgument(argument);
    if (socket_.state() != QAbstractSocket::ConnectedState)
        throw FtpError(0, "Not connected");
    std::string line(verb);
    // USER and PASS always get a space, so an empty password goes out as "PASS \r\n"; other verbs
    // with no argument are sent bare, such as "PWD\r\n".
    if (!argument.empty() || verb == "USER" || verb == "PASS") {
        line += ' ';
        line += argument;
    }
    line += "\r\n";
    // A short write ends the connection through fail(), because the server may already hold part
    // of the line.
    if (socket_.write(line.data(), qint64(line.size())) != qint64(line.size()))
        fail(ToText(socket_.errorString()));
    socket_.flush();
}

std::string ControlChannel::readLine() {
    for (;;) {
        const auto lf = buffer_.find('\n', start_);
        if (lf != std::string::npos) {
            std::string line = buffer_.substr(start_, lf - start_);
            start_ = lf + 1;
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // The length is checked after the CR is removed, so a line of exactly kMaxReplyLine
            // characters plus CRLF is accepted.
            if (line.size() > kMaxReplyLine)
                fail("Reply line too long");
            return line;
        }
        // Only an unfinished line is kept; lines taken are dropped now rather than one by one.
        buffer_.erase(0, start_);
        start_ = 0;
        // Without a LF, kMaxReplyLine + 1 bytes is the most a legal line can hold (its text plus
        // the CR); anything longer cannot end in time.
        if (buffer_.size() > kMaxReplyLine + 1)
            fail("Reply line too long");
        // Blocks until data arrives. A false result with nothing available means the socket closed
        // or failed.
        if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(-1) &&
            socket_.bytesAvailable() == 0) {
            fail(socket_.error() == QAbstractSocket::RemoteHostClosedError
                     ? std::string("Connection closed by the server")
                     : ToText(socket_.errorString()));
        }
        // Here buffer_ holds at most kMaxReplyLine + 1 bytes, so room is at least 1, and buffer_
        // never grows past kMaxReplyLine + 2.
        const qint64 room = qint64(kMaxReplyLine + 2 - buffer_.size());
        const QByteArray chunk = socket_.read(std::min(socket_.bytesAvailable(), room));
        buffer_.append(chunk.constData(), std::size_t(chunk.size()));
    }
}

// The first line must be three digits followed by a space, a hyphen or nothing. A hyphen starts a
// multi-line reply, which ends at a line that begins with the same code followed by a space or
// nothing. For example, "211-Features", " MDTM", "211 End" gives three lines with code 211. Line
// and byte limits are checked before each further line is read; the byte count leaves out the
// CRLFs.
Reply ControlChannel::readReply() {
    Reply reply;
    std::string line = readLine();
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (line.size() < 3 || !isDigit(line[0]) || !isDigit(line[1]) || !isDigit(line[2]) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
        fail("Malformed reply: " + line.substr(0, 200));
    reply.code = std::stoi(line.substr(0, 3));
    const std::string code = line.substr(0, 3);
    const bool multiLine = line.size() > 3 && line[3] == '-';
    std::size_t bytes = line.size();
    reply.lines.push_back(std::move(line));
    while (multiLine) {
        if (reply.lines.size() >= kMaxReplyLines)
            fail("Reply has too many lines");
        line = readLine();
        bytes += line.size();
        if (bytes > kMaxReplyBytes)
            fail("Reply too long");
        const bool last = line.compare(0, 3, code) == 0 && (line.size() == 3 || line[3] == ' ');
        reply.lines.push_back(std::move(line));
        if (last)
            break;
    }
    // last_ changes only when a complete reply has been read; a failure leaves the previous reply
    // in place.
    last_ = reply;
    return reply;
}

Reply ControlChannel::command(std::string_view verb, std::string_view argument) {
    send(verb, argument);
    return readReply();
}

Reply ControlChannel::expect(int replyClass, std::string_view verb, std::string_view argument) {
    Reply reply = command(verb, argument);
    // The first digit decides: 226 / 100 is 2.
    if (reply.code / 100 != replyClass)
        throw FtpError(reply.code, reply.text());
    return reply;
}

bool ControlChannel::replyWaiting() {
    // A line already in buffer_ counts as waiting even when the socket is idle.
    if (buffer_.size() > start_ || socket_.bytesAvailable() > 0)
        return true;
    if (socket_.state() == QAbstractSocket::ConnectedState)
        socket_.waitForReadyRead(0);
    if (socket_.bytesAvailable() > 0)
        return true;
    if (socket_.state() != QAbstractSocket::ConnectedState)
        fail("Connection closed by the server");
    return false;
}

void ControlChannel::fail(const std::string& text) {
    close();
    throw FtpError(0, text);
}

} // namespace korvel::ftp
