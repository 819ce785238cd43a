#include "ftp/server/session.h"

#include "ftp/server/command_table.h"
#include "ftp/server/paths.h"

#include <sys/socket.h>
#include <unistd.h>

namespace korvel::ftp::server {
namespace {

// The listener is dual-stack, so IPv4 peers show as "::ffff:a.b.c.d"; data sockets and texts want
// the plain IPv4 form.
QHostAddress Plain(const QHostAddress& address) {
    bool isIPv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4) : address;
}

} // namespace

Session::Session(qintptr descriptor, ServerEvents& events, ConnectionStop& stop,
                 SessionConfig config)
    : descriptor_(descriptor), events_(events), stop_(stop),
      config_(config), info_{std::string(), std::string(), std::string(1, '/')} {}

void Session::run() {
    socket_ = std::make_unique<QTcpSocket>();
    if (!socket_->setSocketDescriptor(descriptor_)) {
        ::close(static_cast<int>(descriptor_));
        return;
    }
    // ABOR comes with urgent data from some clients; keep that byte in the stream so the line
    // arrives whole.
    const int on = 1;
    ::setsockopt(static_cast<int>(descriptor_), SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
    {
        ConnectionStop::Watch watch(stop_, descriptor_);
        peer_ = Plain(socket_->peerAddress());
        local_ = Plain(socket_->localAddress());
        info_.peerAddress = peer_.toString().toStdString();
        control_ = std::make_unique<ControlChannel>(*socket_);
        data_ = std::make_unique<DataChannel>(stop_, peer_, local_,
                                              [this](const std::string& text) { report(text); });
        notify([&] { events_.connected(info_); });
        // Nothing may escape the connection's thread; what does ends this connection only.
        try {
            serve();
        } catch (const std::exception& error) {
            notify([&] { events_.exception(info_, error.what()); });
        } catch (...) {
            notify([&] { events_.exception(info_, "Unknown Internal Error"); });
        }
        data_.reset();
    }
    socket_->abort();
    notify([&] { events_.disconnected(info_); });
}

void Session::serve() {
    if (!control_->reply(static_cast<int>(Reply::ServiceReady), text::kGreeting))
        return;
    std::string line;
    while (!quit_ && !stop_.stopping()) {
        switch (control_->readLine(line)) {
        case ControlChannel::Read::Closed:
            return;
        case ControlChannel::Read::TooLong:
            reply(Reply::SyntaxError, text::kLineTooLong);
            break;
        case ControlChannel::Read::Line:
            dispatch(line);
            break;
        }
    }
}

void Session::dispatch(const std::string& line) {
    // A CR or NUL left inside a line would reach the events' paths (or our replies) otherwise.
    if (line.find_first_of(std::string("\r\0", 2)) != std::string::npos) {
        reply(Reply::ArgumentError, text::kBadArgument);
        return;
    }
    const std::string verb = VerbOf(line);
    const std::string arg = ArgumentOf(line);
    const CommandRule* rule = FindCommand(verb);
    if (!loggedIn_ && (rule == nullptr || rule->needsLogin)) {
        reply(Reply::NotLoggedIn, text::kNotLoggedIn);
        return;
    }
    if (rule == nullptr) {
        reply(Reply::SyntaxError, text::kUnknownCommand);
        return;
    }
    // RNTO must follow RNFR directly.
    if (verb != "RNTO")
        renameFrom_.reset();
    if (rule->needsArgument && arg.empty()) {
        reply(Reply::ArgumentError, text::kBadArgument);
        return;
    }
    try {
        (this->*rule->handler)(arg);
    } catch (const std::exception& error) {
        // A transfer command that failed in its event uses up its data connection all the same.
        data_->reset();
        const std::string message = error.what();
        reply(Reply::SyntaxError, message);
        notify([&] { events_.exception(info_, message); });
    } catch (...) {
        data_->reset();
        reply(Reply::SyntaxError, "Unknown Internal Error");
        notify([&] { events_.exception(info_, "Unknown Internal Error"); });
    }
}

void Session::reply(Reply code, std::string_view text) {
    // A reply that cannot be written ends the session: the peer is gone.
    if (!control_->reply(static_cast<int>(code), text))
        quit_ = true;
}

void Session::report(const std::string& text) {
    notify([&] { events_.status(info_, text); });
}

std::optional<std::string> Session::pathOf(const std::string& arg) {
    std::optional<std::string> path = ResolvePath(info_.currentDir, arg);
    if (!path)
        reply(Reply::ArgumentError, "Path too long.");
    return path;
}

} // namespace korvel::ftp::server
