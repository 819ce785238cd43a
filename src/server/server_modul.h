#pragma once
// The built-in FTP server module: the server component with the program's settings, the login,
// the mapping from a user to a line and from the peer's paths to the line's directory, and the
// file-system events through which a peer works on a machine line.
//
// Threads: the module lives on the GUI thread, where StartServer, StopServer, RefreshLineNames and
// ApplyEdgeCamSetting run. The events run on the connection threads; they read the line names
// from a copy that the GUI thread refreshes, and their status texts and the reset prompt are
// queued to the GUI thread in the order the events produce them. No event waits for the GUI thread
// without a way out: StopServer wakes a store that waits for the reset prompt before it ends the
// connections, so switching off cannot hang on a box.
//
// The window's part: create the module on the GUI thread; from the start-up timer call
// StartServer(LocalIniFile, host) and then ApplyEdgeCamSetting(); after the settings dialog's OK,
// LoadBoxes and then StartServer again; RefreshLineNames() after any other refill of LokalBoks;
// StopServer() when the window closes. The watch module reads and clears FilesReceived.

#include "ftp/server/ftp_server.h"
#include "server/server_host.h"

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

class TServerModul : public QObject {
public:
    // Server off, DeliveryLine 2, both flags false.
    explicit TServerModul(QObject* parent = nullptr);
    ~TServerModul() override; // switches the server off

    TServerModul(const TServerModul&) = delete;
    TServerModul& operator=(const TServerModul&) = delete;

    // Reads the server settings, switches the server on or off to match [FTPServer] Aktiv and
    // clears FilesReceived and EdgeCamMode. A port that cannot be taken shows the box "Aktivere FTP
    // Server"; a passive port range the component refuses ends the call with its FtpError.
    void StartServer(const std::string& iniFile, ServerHost& host);
    // Switches the server off; open connections end, a waiting reset prompt included.
    void StopServer();
    // Takes a fresh copy of the line names; the window calls it whenever it refills LokalBoks.
    void RefreshLineNames();
    // The start-up step after StartServer: EdgeCamMode := [Program] EdgeCam of the ini file.
    void ApplyEdgeCamSetting();
    void SetEdgeCamMode(bool on);
    bool EdgeCamMode() const;

    bool IsActive() const;
    // The listening port (the one the system picked when the setting was 0).
    std::uint16_t ListeningPort() const;

    // Line mapping. Safe on any thread.
    std::int32_t LineOfUser(const std::string& user) const;
    std::string LineDirectory(std::int32_t line) const;
    std::string LocalPath(std::int32_t line, const std::string& serverPath, bool trailing) const;
    struct Extensions {
        std::string local;
        std::string server;
    };
    Extensions ExtensionsOfLine(std::int32_t line) const;
    struct LocalFile {
        std::string name; // the peer's name with the local extension
        std::string path; // full local program path
    };
    LocalFile LocalFilePath(std::int32_t line, const std::string& serverName) const;
    // Queues "   " + text for the status line.
    void ShowServerStatus(const std::string& text);

    const std::int32_t DeliveryLine = 2;
    // Set by a store on DeliveryLine; read and cleared by the watch module on the GUI thread.
    std::atomic<bool> FilesReceived{false};

    // The component's events (connection threads).
    void FTPServerConnect();
    void FTPServerDisconnect();
    void FTPServerException(const std::string& message);
    void FTPServerStatus(const std::string& text);
    bool FTPServerUserLogin(const std::string& user, const std::string& password);
    void FTPServerPASVReply(std::string& address);
    std::string FTPServerChangeDirectory(const std::string& directory);
    void FTPServerListDirectory(const std::string& user, const std::string& path,
                                std::vector<ftp::DirEntry>& listing);
    std::unique_ptr<QIODevice> FTPServerRetrieveFile(const std::string& user,
                                                     const std::string& fileName);
    std::unique_ptr<QIODevice> FTPServerStoreFile(const std::string& user,
                                                  const std::string& fileName, bool append);
    void FTPServerDeleteFile(const std::string& user, const std::string& fileName);
    void FTPServerRenameFile(const std::string& user, const std::string& oldName,
                             const std::string& newName);
    void FTPServerMakeDirectory(const std::string& user, const std::string& directory);
    void FTPServerRemoveDirectory(const std::string& user, const std::string& directory);
    std::int64_t FTPServerGetFileSize(const std::string& user, const std::string& fileName);

private:
    class Events;
    struct Prompt;

    std::string IniFile() const;
    // Whether a peer's path may be used on the line: plain names only, and the local path inside
    // the line's directory.
    bool PeerPathAllowed(std::int32_t line, const std::string& serverPath,
                         const std::string& localPath) const;
    // Shows the reset prompt on the GUI thread and waits until it is closed; false when the server
    // was switched off meanwhile.
    bool WaitForResetPrompt();
    void CancelPrompts();

    std::unique_ptr<Events> events_;
    std::unique_ptr<ftp::FtpServer> server_;
    ServerHost* host_ = nullptr; // GUI thread only

    mutable std::mutex mutex_; // guards the fields below, written on the GUI thread only
    std::string iniFile_;
    std::string routerAddress_;
    std::vector<std::string> lineNames_;
    std::atomic<bool> checkPassword_{true};
    std::atomic<bool> edgeCamMode_{false};

    std::mutex promptMutex_;
    std::condition_variable promptClosed_;
    bool promptsCancelled_ = false;
};

} // namespace korvel
