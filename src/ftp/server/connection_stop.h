#pragma once
// Lets the thread that switches the server off end a connection whose thread sits in a blocking
// socket wait: the sockets it watches are shut down, which wakes every wait on them at once.

#include <QtGlobal>
#include <atomic>
#include <mutex>
#include <vector>

namespace korvel::ftp::server {

class ConnectionStop {
public:
    void stop();
    bool stopping() const { return stopping_.load(); }

    // A socket is watched from when it is open until just before it is closed, so that stop()
    // never shuts down a descriptor the system has handed out again.
    class Watch {
    public:
        Watch(ConnectionStop& owner, qintptr descriptor);
        ~Watch();
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;

    private:
        ConnectionStop& owner_;
        qintptr descriptor_;
    };

private:
    std::mutex mutex_;
    std::vector<qintptr> descriptors_;
    std::atomic<bool> stopping_{false};
};

} // namespace korvel::ftp::server
