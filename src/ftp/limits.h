#pragma once
// Every limit on input from a peer, in one place. The line reader enforces them before any
// command handler sees a line.

#include <cstddef>

namespace korvel::ftp {

// Longest command line (verb, argument and CRLF) the server accepts.
inline constexpr std::size_t kMaxCommandLine = 4096;
// Longest name of one path component a peer may give the server.
inline constexpr std::size_t kMaxNameLength = 255;
// Longest absolute path the server hands to an event; also bounds the current directory, which
// relative CWDs would otherwise grow without end.
inline constexpr std::size_t kMaxPathLength = 1024;
// How long the server waits for a data connection to open (passive accept or active connect), and
// how long a running transfer may stall before it is abandoned.
inline constexpr int kDataConnectTimeoutMs = 30000;
inline constexpr int kDataStallTimeoutMs = 300000;
// Longest reply line the client reads; a longer line is a protocol error, not a memory sink.
inline constexpr std::size_t kMaxReplyLine = 64 * 1024;
// Most lines of one multi-line reply the client collects.
inline constexpr std::size_t kMaxReplyLines = 10000;
// Most bytes of one reply, all its lines together: the two limits above multiply to far more.
inline constexpr std::size_t kMaxReplyBytes = 1024 * 1024;
// Most bytes of one directory listing the client collects; listings are held in memory.
inline constexpr std::size_t kMaxListingBytes = 64 * 1024 * 1024;

} // namespace korvel::ftp
