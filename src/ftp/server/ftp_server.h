#pragma once
// The built-in FTP server component: a listener, one thread per connection, and events through
// which the program above decides logins and maps the peer's paths onto its own files. The
// component owns no files; it speaks FTP and hands every path it gets as an absolute path.

#include "ftp/entry.h"

#include <QIODevice>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvel::ftp {

// What an event knows about the connection that raised it.
struct SessionInfo {
    std::string user;        // the name given with USER ("" before it)
    std::string peerAddress; // the peer's address as text ("127.0.0.1")
    std::string currentDir;  // absolute, "/" at first
};

// Events run on the connection's own thread and may block (a prompt on the GUI thread, say), but
// they must not wait for the thread that switches the server off. Paths are absolute: "." and ".."
// resolved, never above "/", backslashes read as slashes. An exception thrown by an event becomes
// the reply "500 <message>" and the exception event; the connection goes on.
class ServerEvents {
public:
    virtual ~ServerEvents() = default;

    virtual void connected(const SessionInfo&) {}
    virtual void disconnected(const SessionInfo&) {}
    virtual void exception(const SessionInfo&, const std::string& /*message*/) {}
    virtual void status(const SessionInfo&, const std::string& /*text*/) {}

    // Every login, anonymous names included, is decided here.
    virtual bool login(const SessionInfo&, const std::string& user,
                       const std::string& password) = 0;
    // May replace the dotted IPv4 address of a 227 reply; the port stays the component's.
    virtual void passiveReply(const SessionInfo&, std::string& /*address*/) {}

    // Returns the connection's new current directory.
    virtual std::string changeDirectory(const SessionInfo&, const std::string& path) {
        return path;
    }
    virtual void listDirectory(const SessionInfo&, const std::string& path,
                               std::vector<DirEntry>& entries) = 0;
    // A stream handed back is read or written by the component, which closes it when the transfer
    // ends; none refuses the command with 550.
    virtual std::unique_ptr<QIODevice> retrieveFile(const SessionInfo&,
                                                    const std::string& path) = 0;
    virtual std::unique_ptr<QIODevice> storeFile(const SessionInfo&, const std::string& path,
                                                 bool append) = 0;
    // The peer is told success whatever these do; they report through their own channels.
    virtual void deleteFile(const SessionInfo&, const std::string& path) = 0;
    virtual void renameFile(const SessionInfo&, const std::string& oldPath,
                            const std::string& newPath) = 0;
    virtual void makeDirectory(const SessionInfo&, const std::string& path) = 0;
    virtual void removeDirectory(const SessionInfo&, const std::string& path) = 0;
    // None refuses SIZE with 550.
    virtual std::optional<std::int64_t> fileSize(const SessionInfo&, const std::string& path) = 0;
};

class FtpServer {
public:
    explicit FtpServer(ServerEvents& events);
    ~FtpServer(); // switches off
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // The port setting (21 at first). The server takes it when it is first switched on (0: a free
    // port) and keeps listening on that port when switched off and on again; a later setting
    // applies only to a new FtpServer.
    void setPort(std::uint16_t port);
    std::uint16_t port() const;
    // The port the server listens on, or will again when switched on; 0 before the first start.
    std::uint16_t listeningPort() const;

    // Passive data ports; 0 and 0 means any free port. Throws FtpError when both are non-zero and
    // the lowest is not below the highest; the range stays as it was. Connections opened after
    // the call use the new range.
    void setPassivePortRange(std::uint16_t lowest, std::uint16_t highest);
    std::uint16_t passivePortLowest() const;
    std::uint16_t passivePortHighest() const;

    // Listens on every local address. Throws FtpError with the system's text when it cannot.
    void start();
    // Closes the listener and every open connection, and waits for their threads to end.
    void stop();
    bool isActive() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace korvel::ftp
