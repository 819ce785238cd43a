/*
 * Gives names to the reply codes the session sends; each enum value is the wire code, which is
 * cast to int when a reply is written. The text namespace holds the fixed reply texts that go with
 * those codes.
 */
#pragma once
// Reply codes by name (RFC 959, 2428, 3659) and the fixed texts the peer sees.

namespace korvel::ftp::server {

// The first digit follows FTP's scheme: 1 is preliminary, 2 is complete, 3 needs more input, 4 is
// a transient failure and 5 is a permanent one.
enum class Reply : int {
    FileStatusOkay = 150,
    CommandOkay = 200,
    Superfluous = 202,
    SystemStatus = 211,
    FileStatus = 213,
    HelpMessage = 214,
    SystemType = 215,
    ServiceReady = 220,
    ClosingControl = 221,
    ClosingData = 226,
    EnteringPassive = 227,
    EnteringExtendedPassive = 229,
    LoggedIn = 230,
    FileActionOkay = 250,
    PathCreated = 257,
    NeedPassword = 331,
    PendingFurtherInfo = 350,
    CantOpenData = 425,
    TransferAborted = 426,
    ActionNotTaken = 450,
    LocalError = 451,
    SyntaxError = 500,
    ArgumentError = 501,
    NotImplemented = 502,
    BadSequence = 503,
    ParameterNotImplemented = 504,
    ProtocolNotSupported = 522,
    NotLoggedIn = 530,
    FileUnavailable = 550,
    InvalidRestart = 554,
};

namespace text {
// Sent with 220 as soon as a session starts; if that write fails, the session ends without reading
// a command.
inline constexpr const char* kGreeting = "Indy FTP Server ready.";
inline constexpr const char* kSystemType = "WIN32";
inline constexpr const char* kUnknownCommand = "Syntax error, command unrecognized.";
inline constexpr const char* kUnknownSite = "Invalid SITE command.";
inline constexpr const char* kNoStream = "Requested action aborted: local error in processing.";
inline constexpr const char* kNotLoggedIn = "Not logged in.";
inline constexpr const char* kLineTooLong = "Command line too long.";
inline constexpr const char* kBadArgument = "Syntax error in parameters or arguments.";
inline constexpr const char* kFileActionOkay = "Requested file action okay, completed.";
inline constexpr const char* kCantOpenData = "Can't open data connection.";
inline constexpr const char* kTransferAborted = "Connection closed; transfer aborted.";
inline constexpr const char* kTransferComplete = "Transfer complete.";
} // namespace text

} // namespace korvel::ftp::server
