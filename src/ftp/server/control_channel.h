#pragma once
// The control connection: reads command lines within their limits and writes replies. Nothing
// past this class sees a line longer than kMaxCommandLine, and a peer cannot make it buffer more.

#include <QTcpSocket>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::ftp::server {

class ControlChannel {
public:
    explicit ControlChannel(QTcpSocket& socket);

    enum class Read { Line, TooLong, Closed };
    // Blocks until a whole line is in (CRLF or a bare LF ends it; both are stripped, as are the
    // Telnet interrupt sequences some clients send before ABOR). A line over the limit is read to
    // its end and dropped.
    Read readLine(std::string& line);

    // Pulls in what the peer has sent without waiting; true when a complete ABOR line is queued.
    // The queued lines stay and are read afterwards in order.
    bool abortQueued();

    bool reply(int code, std::string_view text);
    // "code-first", the middle lines as given (each should start with a blank), "code last".
    bool replyLines(int code, std::string_view first, const std::vector<std::string>& middle,
                    std::string_view last);

private:
    bool readAvailable(int timeoutMs);
    bool write(const std::string& data);

    QTcpSocket& socket_;
    std::string pending_;        // bytes read but not yet handed out as lines
    bool discarding_ = false;    // inside an over-long line
    bool overlongEnded_ = false; // an over-long line has ended; report it before what follows
};

// The verb of a command line, upper-cased ASCII, and its argument (everything after the first
// blank).
std::string VerbOf(const std::string& line);
std::string ArgumentOf(const std::string& line);

} // namespace korvel::ftp::server
