#pragma once
// Reading the values that replies carry. Each returns nullopt when the reply does not hold one.

#include <QDateTime>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::ftp {

struct HostPort {
    std::uint32_t ipv4 = 0; // the address the reply names (not used to connect)
    std::uint16_t port = 0;
};

// 227 "Entering Passive Mode (h1,h2,h3,h4,p1,p2)".
std::optional<HostPort> ParsePasvReply(std::string_view text);
// 229 "Entering Extended Passive Mode (|||port|)".
std::optional<std::uint16_t> ParseEpsvReply(std::string_view text);
// 257 "\"/a \"\"b\"\"\" is current": the quoted path with "" undoubled.
std::optional<std::string> ParseQuotedPath(std::string_view text);
// 213 "YYYYMMDDHHMMSS[.fff]", UTC, to local time.
std::optional<QDateTime> ParseMdtmReply(std::string_view text);
// 213 "12345".
std::optional<std::int64_t> ParseSizeReply(std::string_view text);
// 150 "... (12345 bytes)".
std::optional<std::int64_t> ParseTransferSize(std::string_view text);

} // namespace korvel::ftp
