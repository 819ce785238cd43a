#pragma once
// Every failure of the engine, a refused command included, is an FtpError whose text carries the
// server's reply (or the socket's error), so callers can show it as it stands.

#include <stdexcept>
#include <string>

namespace korvel::ftp {

class FtpError : public std::runtime_error {
public:
    // replyCode is the server's three-digit code, or 0 for a connection or local failure.
    FtpError(int replyCode, const std::string& text) : std::runtime_error(text), code_(replyCode) {}
    int replyCode() const { return code_; }

private:
    int code_;
};

} // namespace korvel::ftp
