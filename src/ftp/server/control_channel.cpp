/*
 * Reads command lines from the control socket into pending_ and writes replies back. readLine
 * takes complete lines out of pending_ and tops it up through readAvailable. Once 4096 bytes pile
 * up with no line end, it switches to discarding_. readAvailable then drops input up to the next
 * LF and sets overlongEnded_, which readLine reports as TooLong before any later line. abortQueued
 * looks at queued lines without taking them, and the reply functions flatten every text into
 * single lines before writing.
 */
#include "ftp/server/control_channel.h"

#include "ftp/limits.h"

#include <algorithm>

namespace korvel::ftp::server {
namespace {

constexpr unsigned char kIac = 0xFF;
constexpr unsigned char kInterruptProcess = 0xF4;
constexpr unsigned char kDataMark = 0xF2;
constexpr int kReplyWriteTimeoutMs = 60000;

// Telnet IAC IP / IAC DM go; IAC IAC is one 0xFF. A lone 0xFF is kept: it is 'ÿ' in Windows-1252
// and some clients do not double it.
std::string StripTelnet(const std::string& line) {
    std::string out;
    out.reserve(line.size());
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto c = static_cast<unsigned char>(line[i]);
        // Example: IAC IP IAC DM followed by ABOR gives ABOR, and IAC IAC gives one 0xFF. An IAC
        // that is the last byte, or that comes before any other byte, is copied as it is.
        if (c == kIac && i + 1 < line.size()) {
            const auto next = static_cast<unsigned char>(line[i + 1]);
            if (next == kInterruptProcess || next == kDataMark) {
                ++i;
                continue;
            }
            if (next == kIac)
                ++i;
        }
        out += line[i];
    }
    return out;
}

// Turns CR, LF and NUL into blanks so that a text cannot end a reply early or split it into extra
// lines.
std::string OneLine(std::string_view text) {
    std::string out(text);
    std::replace_if(
        out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n' || c == 0; }, ' ');
    return out;
}

} // namespace

ControlChannel::ControlChannel(QTcpSocket& socket) : socket_(socket) {
    // Qt's own buffer is bounded too, so a flood waits in the kernel, not in our memory.
    socket_.setReadBufferSize(static_cast<qint64>(kMaxCommandLine));
}

// Reads at most 4096 bytes per call. A time-out of -1 waits without end and 0 does not wait. It
// returns false on a time-out, a close or a read error.
bool ControlChannel::readAvailable(int timeoutMs) {
    if (socket_.bytesAvailable() == 0 && !socket_.waitForReadyRead(timeoutMs))
        return false;
    char chunk[4096];
    const qint64 n = socket_.read(chunk, sizeof chunk);
    if (n <= 0)
        return false;
    if (discarding_) {
        // Nothing is queued while an over-long line is being dropped; what follows its end is.
        const std::string_view got(chunk, static_cast<std::size_t>(n));
        const std::size_t lf = got.find('\n');
        if (lf == std::string_view::npos)
            return true;
        discarding_ = false;
        overlongEnded_ = true;
        pending_.append(got.substr(lf + 1));
        return true;
    }
    pending_.append(chunk, static_cast<std::size_t>(n));
    return true;
}

ControlChannel::Read ControlChannel::readLine(std::string& line) {
    for (;;) {
        if (overlongEnded_) {
            overlongEnded_ = false;
            return Read::TooLong;
        }
        const std::size_t lf = pending_.find('\n');
        if (lf != std::string::npos) {
            std::string raw = pending_.substr(0, lf);
            pending_.erase(0, lf + 1);
            // The limit counts the LF: a 4095-byte raw line (CR included) passes, and a 4096-byte
            // one is TooLong.
            if (raw.size() + 1 > kMaxCommandLine)
                return Read::TooLong;
            if (!raw.empty() && raw.back() == '\r')
                raw.pop_back();
            line = StripTelnet(raw);
            return Read::Line;
        }
        // No LF yet and the limit is reached, so the partial line is thrown away and readAvailable
        // drops the rest of it. This keeps pending_ under twice the limit.
        if (pending_.size() >= kMaxCommandLine) {
            pending_.clear();
            discarding_ = true;
        }
        // Waits without a time-out; only a close or a read error ends the wait, with Closed.
        if (!readAvailable(-1))
            return Read::Closed;
    }
}

bool ControlChannel::abortQueued() {
    // Bounded, so a peer flooding the control connection cannot hold the transfer up.
    for (int reads = 0; reads < 16 && pending_.size() < 2 * kMaxCommandLine; ++reads) {
        if (!readAvailable(0))
            break;
    }
    std::size_t start = 0;
    // Scans the complete lines without erasing them, so readLine still returns them in order. A
    // partial last line is not examined.
    for (std::size_t lf; (lf = pending_.find('\n', start)) != std::string::npos; start = lf + 1) {
        std::string raw = pending_.substr(start, lf - start);
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        if (raw.size() < kMaxCommandLine && VerbOf(StripTelnet(raw)) == "ABOR")
            return true;
    }
    return false;
}

bool ControlChannel::write(const std::string& data) {
    if (socket_.state() != QAbstractSocket::ConnectedState)
        return false;
    if (socket_.write(data.data(), static_cast<qint64>(data.size())) < 0)
        return false;
    // Blocks until every byte is handed to the system; 60 s without progress counts as a failure.
    while (socket_.bytesToWrite() > 0) {
        if (!socket_.waitForBytesWritten(kReplyWriteTimeoutMs))
            return false;
    }
    return true;
}

bool ControlChannel::reply(int code, std::string_view text) {
    return write(std::to_string(code) + " " + OneLine(text) + "\r\n");
}

// Example: replyLines(211, "Features:", {" SIZE"}, "End") writes "211-Features:", " SIZE" and "211
// End", each ending in CRLF, in one write.
bool ControlChannel::replyLines(int code, std::string_view first,
                                const std::vector<std::string>& middle, std::string_view last) {
    std::string data = std::to_string(code) + "-" + OneLine(first) + "\r\n";
    for (const std::string& line : middle)
        data += OneLine(line) + "\r\n";
    data += std::to_string(code) + " " + OneLine(last) + "\r\n";
    return write(data);
}

// Example: "retr a b" gives RETR; a line with no blank is all verb.
std::string VerbOf(const std::string& line) {
    std::string verb = line.substr(0, line.find(' '));
    for (char& c : verb) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return verb;
}

// Everything after the first blank, with inner blanks kept: "STOR a b" gives "a b". "NOOP" and
// "STOR " both give an empty argument.
std::string ArgumentOf(const std::string& line) {
    const std::size_t blank = line.find(' ');
    return blank == std::string::npos ? std::string() : line.substr(blank + 1);
}

} // namespace korvel::ftp::server
