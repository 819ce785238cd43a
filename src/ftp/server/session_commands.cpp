// Login, directory and file commands: everything that needs no data connection.

#include "ftp/server/command_table.h"
#include "ftp/server/paths.h"
#include "ftp/server/session.h"

#include <QDateTime>
#include <charconv>

namespace korvel::ftp::server {
namespace {

// Uppercases ASCII letters only; other bytes, including those of 0x80 and above, pass through
// unchanged, so "utf8 off" matches "UTF8 OFF" but accented letters are never folded.
std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// RFC 959: a quote inside a 257 reply's path is doubled.
std::string Quoted(const std::string& path) {
    // The path is wrapped in quotes, and each quote inside it is written twice; for example a"b
    // becomes "a""b".
    std::string out = "\"";
    for (char c : path) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + "\"";
}

} // namespace

// Every USER resets the current directory to "/", even when it names the same user again, and PASS
// must follow before the login holds.
void Session::cmdUser(const std::string& arg) {
    // A new USER starts a new login; the old one no longer holds.
    loggedIn_ = false;
    userGiven_ = true;
    info_.user = arg;
    info_.currentDir.assign(1, '/');
    reply(Reply::NeedPassword, "User name okay, need password.");
}

void Session::cmdPass(const std::string& arg) {
    if (!userGiven_) {
        reply(Reply::BadSequence, "Login with USER first.");
        return;
    }
    // A repeated PASS after a successful login is answered 230 without calling the login event
    // again.
    if (loggedIn_) {
        reply(Reply::LoggedIn, "Already logged in.");
        return;
    }
    // Whether the login holds is decided only by the login event's result; the user name comes
    // from the last USER.
    loggedIn_ = events_.login(info_, info_.user, arg);
    if (loggedIn_)
        reply(Reply::LoggedIn, "User logged in, proceed.");
    else
        reply(Reply::NotLoggedIn, text::kNotLoggedIn);
}

void Session::cmdQuit(const std::string&) {
    reply(Reply::ClosingControl, "Goodbye.");
    // The flag is set after the 221 reply, so the goodbye goes out before anything acts on it.
    quit_ = true;
}

void Session::cmdSyst(const std::string&) {
    reply(Reply::SystemType, text::kSystemType);
}

void Session::cmdFeat(const std::string&) {
    // No MLST: clients then list with LIST, whose format the program controls.
    control_->replyLines(static_cast<int>(Reply::SystemStatus), "Extensions supported:",
                         {" EPRT", " EPSV", " MDTM", " REST STREAM", " SIZE"}, "End.");
}

void Session::cmdOpts(const std::string& arg) {
    // Names travel as Windows-1252, so UTF-8 can be switched off but not on.
    const std::string option = Upper(arg);
    // Only the two spellings of switching UTF-8 off are accepted (in any letter case); every other
    // option gets 501.
    if (option == "UTF8 OFF" || option == "UTF-8 OFF")
        reply(Reply::CommandOkay, "UTF8 mode disabled.");
    else
        reply(Reply::ArgumentError, "Option not supported.");
}

void Session::cmdNoop(const std::string&) {
    reply(Reply::CommandOkay, "NOOP command successful.");
}

void Session::cmdHelp(const std::string&) {
    std::string line = " ";
    // Lists all verbs from the command table on one line, each followed by a blank, under reply
    // code 214.
    for (const std::string& verb : CommandVerbs())
        line += verb + " ";
    control_->replyLines(static_cast<int>(Reply::HelpMessage),
                         "The following commands are recognized:", {line}, "Help complete.");
}

void Session::cmdSite(const std::string&) {
    reply(Reply::SyntaxError, text::kUnknownSite);
}

void Session::cmdPwd(const std::string&) {
    reply(Reply::PathCreated, Quoted(info_.currentDir) + " is current directory.");
}

void Session::cmdCwd(const std::string& arg) {
    const std::optional<std::string> path = pathOf(arg);
    if (!path)
        return;
    const std::string chosen = events_.changeDirectory(info_, *path);
    // Whatever the event hands back, the current directory stays a clean absolute path.
    info_.currentDir = ResolvePath("/", chosen).value_or(*path);
    reply(Reply::FileActionOkay, text::kFileActionOkay);
}

void Session::cmdCdup(const std::string&) {
    // CDUP goes through CWD, so it takes the same path checks and the same directory event.
    cmdCwd("..");
}

void Session::cmdType(const std::string& arg) {
    // No conversion in either type: a CNC program arrives byte for byte as the peer sent it.
    const std::string type = Upper(arg);
    // "A N" and "L 8" are accepted as aliases; "E", "A T" or "L 7", for example, get 504 and leave
    // the type as it was.
    if (type == "A" || type == "A N") {
        type_ = 'A';
        reply(Reply::CommandOkay, "Type set to A.");
    } else if (type == "I" || type == "L 8") {
        type_ = 'I';
        reply(Reply::CommandOkay, "Type set to I.");
    } else {
        reply(Reply::ParameterNotImplemented, "Command not implemented for that parameter.");
    }
}

void Session::cmdMode(const std::string& arg) {
    if (Upper(arg) == "S")
        reply(Reply::CommandOkay, "Mode set to S.");
    else
        reply(Reply::ParameterNotImplemented, "Command not implemented for that parameter.");
}

void Session::cmdStru(const std::string& arg) {
    if (Upper(arg) == "F")
        reply(Reply::CommandOkay, "Structure set to F.");
    else
        reply(Reply::ParameterNotImplemented, "Command not implemented for that parameter.");
}

void Session::cmdAllo(const std::string&) {
    reply(Reply::Superfluous, "Command not implemented, superfluous at this site.");
}

void Session::cmdAbor(const std::string&) {
    // A transfer in progress has already been ended (and answered 426) by the time this runs.
    data_->reset();
    restartOffset_ = 0;
    reply(Reply::ClosingData, "ABOR command successful.");
}

void Session::cmdRest(const std::string& arg) {
    std::int64_t offset = -1;
    // from_chars accepts digits with an optional minus sign only, so "", "+5", " 5" and "12abc"
    // all fail, "-5" is caught by the sign check, and "100" stores 100.
    const auto [end, error] = std::from_chars(arg.data(), arg.data() + arg.size(), offset);
    if (error != std::errc() || end != arg.data() + arg.size() || offset < 0) {
        reply(Reply::ArgumentError, text::kBadArgument);
        return;
    }
    // The offset waits here until the next RETR or STOR takes it.
    restartOffset_ = offset;
    reply(Reply::PendingFurtherInfo, "Restarting at " + arg + ". Send STORE or RETRIEVE.");
}

void Session::cmdSize(const std::string& arg) {
    const std::optional<std::string> path = pathOf(arg);
    if (!path)
        return;
    const std::optional<std::int64_t> size = events_.fileSize(info_, *path);
    if (size)
        reply(Reply::FileStatus, std::to_string(*size));
    else
        reply(Reply::FileUnavailable, "File not found.");
}

void Session::cmdMdtm(const std::string& arg) {
    const std::optional<std::string> path = pathOf(arg);
    if (!path)
        return;
    // There is no file-time event; the parent's listing holds the time.
    std::vector<DirEntry> entries;
    // The root has no parent to list, so MDTM on "/" always gets 550.
    if (*path != "/")
        events_.listDirectory(info_, ParentPath(*path), entries);
    const std::string name = BaseName(*path);
    for (const DirEntry& entry : entries) {
        // The first entry with exactly the same name, case included, that is not a directory and
        // has a valid time wins; its time is sent in UTC as yyyyMMddhhmmss.
        if (entry.name == name && entry.kind != EntryKind::Directory && entry.modified.isValid()) {
            reply(Reply::FileStatus,
                  entry.modified.toUTC().toString("yyyyMMddhhmmss").toStdString());
            return;
        }
    }
    reply(Reply::FileUnavailable, "File not found.");
}

void Session::cmdDele(const std::string& arg) {
    const std::optional<std::string> path = pathOf(arg);
    if (!path)
        return;
    // The 250 reply is sent once the event returns.
    events_.deleteFile(info_, *path);
    reply(Reply::FileActionOkay, text::kFileActionOkay);
}

void Session::cmdRnfr(const std::string& arg) {
    const std::optional<std::string> path = pathOf(arg);
    if (!path)
        return;
    renameFrom_ = *path;
    reply(Reply::PendingFurtherInfo, "Requested file action pending further information.");
}

void Session::cmdRnto(const std::string& arg) {
    if (!renameFrom_) {
        reply(Reply::BadSequence, "Bad sequence of commands.");
        return;
    }
    // The pending name is cleared before the new path is checked, so after an RNTO whose path is
    // rejected the client must send RNFR again.
    const std::string from = *std::exchange(renameFrom_, std::nullopt);
    const std::optional<std::string> path = pathOf(arg);
    if (!path)
        return;
    events_.renameFile(info_, from, *path);
    reply(Reply::FileActionOkay, text::kFileActionOkay);
}

void Session::cmdMkd(const std::string& arg) {
    const std::optional<std::string> path = pathOf(arg);
    if (!path)
        return;
    events_.makeDirectory(info_, *path);
    // Answers 257 with the created path quoted as PWD quotes it, once the event returns.
    reply(Reply::PathCreated, Quoted(*path) + " directory created.");
}

void Session::cmdRmd(const std::string& arg) {
    const std::optional<std::string> path = pathOf(arg);
    if (!path)
        return;
    events_.removeDirectory(info_, *path);
    reply(Reply::FileActionOkay, text::kFileActionOkay);
}

} // namespace korvel::ftp::server
