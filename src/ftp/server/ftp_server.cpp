// The listener and the connection threads: accepting, starting a session per connection,
// reaping finished ones, and ending them all when the server is switched off.

#include "ftp/server/ftp_server.h"

#include "ftp/error.h"
#include "ftp/server/connection_stop.h"
#include "ftp/server/session.h"

#include <QTcpServer>
#include <QThread>
#include <list>
#include <mutex>

namespace korvel::ftp {

using server::ConnectionStop;
using server::Session;
using server::SessionConfig;

namespace {

// Each session thread holds a pointer to this Connection's stop, so the entry is erased only after
// its thread has been waited for, in reapFinished or in stop.
struct Connection {
    ConnectionStop stop;
    std::unique_ptr<QThread> thread;
};

// Lives on the listener thread; hands each accepted descriptor on without touching it.
class Listener : public QTcpServer {
public:
    explicit Listener(std::function<void(qintptr)> accept) : accept_(std::move(accept)) {}

protected:
    // Overriding this stops QTcpServer from building a QTcpSocket on the listener thread; the raw
    // descriptor goes to the session thread, which creates its own socket.
    void incomingConnection(qintptr descriptor) override { accept_(descriptor); }

private:
    std::function<void(qintptr)> accept_;
};

} // namespace

struct FtpServer::Impl {
    explicit Impl(ServerEvents& e) : events(e) {}

    void accept(qintptr descriptor);
    void reapFinished();

    ServerEvents& events;
    std::uint16_t port = 21;
    std::uint16_t boundPort = 0; // taken at the first start, kept from then on
    std::uint16_t passiveLowest = 0;
    std::uint16_t passiveHighest = 0;

    std::unique_ptr<QThread> listenerThread;
    std::unique_ptr<Listener> listener;

    std::mutex mutex; // guards connections and the passive range that new sessions copy
    std::list<std::unique_ptr<Connection>> connections;
};

// Runs on the listener thread at each accept, so ended sessions are dropped before the list grows.
// Erasing destroys the thread and the ConnectionStop, which is only done once the thread's
// function has returned.
void FtpServer::Impl::reapFinished() {
    std::lock_guard lock(mutex);
    for (auto it = connections.begin(); it != connections.end();) {
        if ((*it)->thread->isFinished()) {
            (*it)->thread->wait();
            it = connections.erase(it);
        } else {
            ++it;
        }
    }
}

// Reads the passive range under the same lock that setPassivePortRange takes, so a new session
// copies either the old pair or the new pair, never a mix of the two.
void FtpServer::Impl::accept(qintptr descriptor) {
    reapFinished();
    std::lock_guard lock(mutex);
    auto connection = std::make_unique<Connection>();
    const SessionConfig config{passiveLowest, passiveHighest};
    ConnectionStop* stop = &connection->stop;
    ServerEvents* handler = &events;
    // The Session is built inside the new thread, so its sockets live on that thread. The
    // descriptor and config are copied; the events and the stop are shared by pointer.
    connection->thread.reset(QThread::create([descriptor, handler, stop, config] {
        Session session(descriptor, *handler, *stop, config);
        session.run();
    }));
    connection->thread->start();
    connections.push_back(std::move(connection));
}

FtpServer::FtpServer(ServerEvents& events) : impl_(std::make_unique<Impl>(events)) {}

FtpServer::~FtpServer() {
    stop();
}

void FtpServer::setPort(std::uint16_t port) {
    impl_->port = port;
}

std::uint16_t FtpServer::port() const {
    return impl_->port;
}

std::uint16_t FtpServer::listeningPort() const {
    return impl_->boundPort;
}

void FtpServer::setPassivePortRange(std::uint16_t lowest, std::uint16_t highest) {
    // Checked before the lock is taken, so a rejected pair leaves the range unchanged. For
    // example, 50000 and 50000 throws, while 0 and 60000 is accepted.
    if (lowest != 0 && highest != 0 && lowest >= highest)
        throw FtpError(0, "The lowest passive port (" + std::to_string(lowest) +
                              ") must be below the highest (" + std::to_string(highest) + ").");
    std::lock_guard lock(impl_->mutex);
    impl_->passiveLowest = lowest;
    impl_->passiveHighest = highest;
}

std::uint16_t FtpServer::passivePortLowest() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->passiveLowest;
}

std::uint16_t FtpServer::passivePortHighest() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->passiveHighest;
}

bool FtpServer::isActive() const {
    return impl_->listener != nullptr;
}

void FtpServer::start() {
    if (isActive())
        return;
    auto thread = std::make_unique<QThread>();
    auto listener =
        std::make_unique<Listener>([impl = impl_.get()](qintptr d) { impl->accept(d); });
    // The listener must belong to its own thread before listen runs there, so that
    // incomingConnection is called on that thread.
    listener->moveToThread(thread.get());
    thread->start();

    bool listening = false;
    QString error;
    std::uint16_t port = impl_->boundPort != 0 ? impl_->boundPort : impl_->port;
    Listener* l = listener.get();
    // Blocking, so the lambda's reference captures stay valid until it has run on the listener
    // thread.
    QMetaObject::invokeMethod(
        l,
        [&] {
            listening = l->listen(QHostAddress::Any, port);
            if (listening)
                port = l->serverPort();
            else
                error = l->errorString();
        },
        Qt::BlockingQueuedConnection);
    // On failure the thread is stopped before the listener it owns is destroyed at the end of
    // scope.
    if (!listening) {
        thread->quit();
        thread->wait();
        throw FtpError(0, error.toStdString());
    }
    impl_->boundPort = port;
    impl_->listenerThread = std::move(thread);
    impl_->listener = std::move(listener);
}

void FtpServer::stop() {
    if (!isActive())
        return;
    Listener* l = impl_->listener.get();
    // Once this blocking call returns, the listener accepts nothing more, so no accept can race
    // with the shutdown below.
    QMetaObject::invokeMethod(
        l, [l] { l->close(); }, Qt::BlockingQueuedConnection);
    impl_->listenerThread->quit();
    impl_->listenerThread->wait();
    impl_->listener.reset();
    impl_->listenerThread.reset();

    // No accept can come any more; end every connection and wait for its thread.
    std::list<std::unique_ptr<Connection>> connections;
    {
        std::lock_guard lock(impl_->mutex);
        connections.swap(impl_->connections);
    }
    // All stops are signalled before any wait, so the sessions wind down in parallel instead of
    // one after another.
    for (auto& connection : connections)
        connection->stop.stop();
    for (auto& connection : connections)
        connection->thread->wait();
}

} // namespace korvel::ftp
