#pragma once
// The control connection: sends command lines and reads replies within the reply limits. A broken
// stream (closed socket, over-long or malformed reply) closes the connection: after it no reply
// could be matched to its command any more.

#include "ftp/client/session.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <string>
#include <string_view>

namespace korvel::ftp {

class ControlChannel {
public:
    ControlChannel();

    void open(const QString& host, quint16 port);
    void close();
    bool isOpen();

    // Throws before anything is sent when text holds CR, LF or NUL.
    static void CheckArgument(std::string_view text);
    void send(std::string_view verb, std::string_view argument);
    Reply readReply(); // every reply read is kept as lastReply()
    // send() and readReply() in one.
    Reply command(std::string_view verb, std::string_view argument = {});
    // As command(); a reply outside replyClass (2 done, 3 more needed) is thrown as FtpError.
    Reply expect(int replyClass, std::string_view verb, std::string_view argument = {});
    const Reply& lastReply() const { return last_; }
    // True when reply bytes are waiting; never blocks. Throws when the connection has closed.
    bool replyWaiting();

    QHostAddress peerAddress() const { return socket_.peerAddress(); }
    QHostAddress localAddress() const { return socket_.localAddress(); }

private:
    std::string readLine();
    [[noreturn]] void fail(const std::string& text);

    QTcpSocket socket_;
    std::string buffer_;    // bytes read from the socket
    std::size_t start_ = 0; // where the lines not yet taken begin in buffer_
    Reply last_;
};

// Qt's texts are ASCII English; the program's texts are Windows-1252 bytes.
std::string ToText(const QString& text);

} // namespace korvel::ftp
