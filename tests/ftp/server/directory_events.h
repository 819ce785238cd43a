#pragma once
// Test-only events: the peer's tree is a directory on disk. Names steer the few behaviours the
// tests need to provoke: "nostream*" gets no stream, "throw*" makes the event throw, "atomic*" is
// stored all-or-nothing (QSaveFile), user "router"
// gets a passive reply address of 10.1.2.3. Only user "tester" with password "secret" (and
// "router" with the same password) may log in.

#include "ftp/server/ftp_server.h"

#include <QString>
#include <mutex>
#include <string>
#include <vector>

namespace korvel::ftp::test {

class DirectoryEvents : public ServerEvents {
public:
    explicit DirectoryEvents(QString root) : root_(std::move(root)) {}

    void connected(const SessionInfo&) override;
    void disconnected(const SessionInfo&) override;
    void exception(const SessionInfo&, const std::string& message) override;
    void status(const SessionInfo&, const std::string& text) override;
    bool login(const SessionInfo&, const std::string& user, const std::string& password) override;
    void passiveReply(const SessionInfo& session, std::string& address) override;
    void listDirectory(const SessionInfo&, const std::string& path,
                       std::vector<DirEntry>& entries) override;
    std::unique_ptr<QIODevice> retrieveFile(const SessionInfo&, const std::string& path) override;
    std::unique_ptr<QIODevice> storeFile(const SessionInfo&, const std::string& path,
                                         bool append) override;
    void deleteFile(const SessionInfo&, const std::string& path) override;
    void renameFile(const SessionInfo&, const std::string& oldPath,
                    const std::string& newPath) override;
    void makeDirectory(const SessionInfo&, const std::string& path) override;
    void removeDirectory(const SessionInfo&, const std::string& path) override;
    std::optional<std::int64_t> fileSize(const SessionInfo&, const std::string& path) override;

    // Every event as "name path" (or "name text"), in order, across all connections.
    std::vector<std::string> log() const;
    int connectedCount() const;
    int disconnectedCount() const;

private:
    QString local(const std::string& path) const;
    void record(const std::string& entry);

    QString root_;
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
    int connected_ = 0;
    int disconnected_ = 0;
};

} // namespace korvel::ftp::test
