#pragma once
// Pieces the copy operations share (internal to the transfer layer).

#include "transfer/transfer_window.h"

#include <QElapsedTimer>
#include <cstdint>
#include <string>
#include <utility>

namespace korvel::transfer_steps {

inline constexpr char kServerTable[] = "index.tbl";

// Runs at the end of an operation however it ends: the operations' closing steps ("Klar",
// disconnect) must not be skipped by an error, and must not replace it.
template <class Action> class AtExit {
public:
    explicit AtExit(Action action) : action_(std::move(action)) {}
    ~AtExit() {
        try {
            action_();
        } catch (...) {
        }
    }
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;

private:
    Action action_;
};

// The transfer's progress in the status line while it runs: the status text the operation
// showed, then bytes and percent. Nothing for transfers quicker than kProgressDelayMs, so the
// status texts of short transfers stay as they are.
class ProgressStatus {
public:
    // expectedTotal: the size as listed, for servers that do not announce it (-1: unknown).
    ProgressStatus(TransferWindow& window, std::string statusText, std::int64_t expectedTotal = -1);
    ~ProgressStatus();
    ProgressStatus(const ProgressStatus&) = delete;
    ProgressStatus& operator=(const ProgressStatus&) = delete;

private:
    void Report(std::int64_t done, std::int64_t total);

    TransferWindow& window_;
    std::string statusText_;
    std::int64_t expectedTotal_;
    QElapsedTimer clock_;
    qint64 shownAt_ = -1;
};

// "1048576 av 3145728 byte (33 %)", or "1048576 byte" when the total is unknown.
std::string ProgressText(std::int64_t done, std::int64_t total);

// Gets the server's table of its current directory into localPath. False when the server has
// none or an empty one. A server that gives no sizes is asked for the table itself, and only its
// "no such file" counts as no table; any other failure ends the caller.
bool GetServerTable(TransferWindow& window, const std::string& localPath);

// STOR of a local file (read, shared with other readers) under a remote name or path.
void PutLocalFile(TransferWindow& window, const std::string& localPath, const std::string& remote);

} // namespace korvel::transfer_steps
