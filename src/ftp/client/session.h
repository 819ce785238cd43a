#pragma once
// A blocking FTP client session. Every call returns when the server has answered (there is no
// read time-out) or throws FtpError; a closed connection always ends a wait with an error. Meant
// for one thread; the socket library stays out of this header.

#include "ftp/entry.h"
#include "ftp/error.h"

#include <QDateTime>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QIODevice;

namespace korvel::ftp {

enum class TransferType { Ascii, Binary };

struct ClientOptions {
    int port = 21;               // control port of the server
    bool passive = true;         // false: active mode (PORT/EPRT)
    int dataPortMin = 0;         // active mode: local data ports tried from min to max;
    int dataPortMax = 0;         // max 0 means any port
    std::string externalAddress; // active mode: IP announced instead of the local address
};

// One reply: its code and its lines as received (without CRLF).
struct Reply {
    int code = 0;
    std::vector<std::string> lines;
    std::string text() const; // the lines joined by "\n"
};

struct Listing {
    std::vector<std::string> lines; // every raw line, in order
    // The lines that parse as a Unix long listing, in order; their times are taken as listed, as
    // local time. Other lines (DOS style) are in lines only.
    std::vector<DirEntry> entries;
};

// Bytes moved so far and the total (-1 when unknown).
using ProgressHandler = std::function<void(std::int64_t done, std::int64_t total)>;

class ClientSession {
public:
    ClientSession();
    ~ClientSession(); // drops the connection without QUIT
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    const ClientOptions& options() const;
    void setOptions(const ClientOptions& options); // takes effect at the next connect/transfer

    // Transfer type is session state (binary at start); it is sent after each login and, when
    // connected, at once on change.
    TransferType transferType() const;
    void setTransferType(TransferType type);

    void setProgressHandler(ProgressHandler handler);

    // Connects to host on options().port and logs in (USER, PASS when asked). An open connection
    // is dropped first. On any failure the session is left disconnected.
    void connectToServer(const std::string& host, const std::string& user,
                         const std::string& password);
    // Sends QUIT when connected and closes; never throws (a failing goodbye changes nothing).
    void quit();
    // Closes without telling the server.
    void close();
    // True while the control connection stands (a server's close is noticed here).
    bool connected() const;

    // Names and paths are Windows-1252 bytes sent as they are; one holding CR, LF or NUL is
    // refused before anything is sent. A refused command throws FtpError with the server's reply
    // (replyCode() its code) and the session stays usable.
    void changeDirectory(const std::string& directory);          // CWD
    std::string currentDirectory();                              // PWD: the quoted path
    Listing list(const std::string& path = {});                  // LIST, in the current type
    std::int64_t size(const std::string& name);                  // SIZE; -1 when refused or none
    QDateTime modificationTime(const std::string& name);         // MDTM, local; invalid if none
    void remove(const std::string& name);                        // DELE
    void rename(const std::string& from, const std::string& to); // RNFR + RNTO
    void makeDirectory(const std::string& name);                 // MKD
    // RETR: streams into target as it arrives; after a failure target keeps what arrived.
    void retrieve(const std::string& name, QIODevice& target);
    // STOR: sends source from its position to its end; the server replaces a file of that name.
    void store(QIODevice& source, const std::string& name);

    // The last complete reply (e.g. to tell a 550 from a 502 after size() gave -1).
    const Reply& lastReply() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace korvel::ftp
