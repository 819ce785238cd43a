#pragma once
// What the widget tests share: the application object, bounded waits for the event loop, and
// recorders for the box and wait seams.

#include "platform/dialogs.h"
#include "platform/wait.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace korvel::test {

inline void EnsureGuiApp() {
    if (QApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "korvel-gui-test";
    static char* argv[] = {name, nullptr};
    // Left to the process's end: destroying it among the exit handlers would outlive Qt's own
    // globals (the test input devices).
    new QApplication(argc, argv);
}

// Runs the event loop until the condition holds or the time is up; returns the condition.
inline bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(5);
    }
    return true;
}

// Calls `act` with the next modal widget once one is open (polling, bounded).
inline void WhenModal(std::function<void(QWidget*)> act, int timeoutMs = 10000) {
    auto* poll = new QTimer();
    poll->setInterval(5);
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(poll, &QTimer::timeout, [poll, act = std::move(act), deadline] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            act(modal);
        } else if (deadline.hasExpired()) {
            poll->stop();
            poll->deleteLater();
        }
    });
    poll->start();
}

// Records the boxes asked for instead of showing them (they have only an OK button).
class BoxRecorder {
public:
    BoxRecorder() {
        previous_ = platform::SetBoxHandler([this](const platform::BoxRequest& box) {
            std::lock_guard lock(mutex_);
            boxes_.push_back(box);
        });
    }
    ~BoxRecorder() { platform::SetBoxHandler(previous_); }
    std::vector<platform::BoxRequest> boxes() const {
        std::lock_guard lock(mutex_);
        return boxes_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        boxes_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<platform::BoxRequest> boxes_;
    platform::BoxHandler previous_;
};

// Records the fixed waits instead of sleeping through them.
class WaitRecorder {
public:
    WaitRecorder() {
        previous_ = platform::SetWaitHandler([this](int ms) { waits_.push_back(ms); });
    }
    ~WaitRecorder() { platform::SetWaitHandler(previous_); }
    std::vector<int> waits() const { return waits_; }
    void clear() { waits_.clear(); }

private:
    std::vector<int> waits_;
    platform::WaitHandler previous_;
};

} // namespace korvel::test
