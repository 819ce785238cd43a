/*
 * Ends blocked connections when the server stops. A Watch adds its descriptor to the shared list
 * under the mutex and removes it when it goes away. stop() sets the flag and calls shutdown on
 * each listed descriptor, which wakes blocked waits without closing the descriptor.
 */
#include "ftp/server/connection_stop.h"

#include <algorithm>
#include <sys/socket.h>

namespace korvel::ftp::server {

void ConnectionStop::stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (qintptr descriptor : descriptors_)
        ::shutdown(static_cast<int>(descriptor), SHUT_RDWR);
}

ConnectionStop::Watch::Watch(ConnectionStop& owner, qintptr descriptor)
    : owner_(owner), descriptor_(descriptor) {
    std::lock_guard lock(owner_.mutex_);
    owner_.descriptors_.push_back(descriptor_);
    // A stop that came before the socket opened must still end it.
    if (owner_.stopping_)
        ::shutdown(static_cast<int>(descriptor_), SHUT_RDWR);
}

ConnectionStop::Watch::~Watch() {
    std::lock_guard lock(owner_.mutex_);
    auto& list = owner_.descriptors_;
    list.erase(std::find(list.begin(), list.end(), descriptor_));
}

} // namespace korvel::ftp::server
