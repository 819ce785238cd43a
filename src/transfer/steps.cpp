/*
 * Holds the steps the copy operations share. ProgressStatus installs a progress handler on the
 * window's FTP client for its own lifetime and writes throttled progress into the status line;
 * ProgressText formats the numbers. GetServerTable fetches the directory's index table when the
 * server has one, and PutLocalFile uploads a local file opened for shared reading, throwing on
 * failure.
 */
#include "transfer/steps.h"

#include "ftp/error.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "transfer/copy.h"

#include <QFileInfo>
#include <stdexcept>

namespace korvel::transfer_steps {
namespace {

// Repaints of the progress text at most this often: the status line paints at once.
constexpr qint64 kRepaintMs = 100;

// SIZE refused as not understood or not implemented, or answered without a number: the reply
// says nothing about the file.
bool SizeUnknown(int replyCode) {
    return replyCode == 500 || replyCode == 502 || replyCode == 504 || replyCode == 213;
}

} // namespace

ProgressStatus::ProgressStatus(TransferWindow& window, std::string statusText,
                               std::int64_t expectedTotal)
    : window_(window), statusText_(std::move(statusText)), expectedTotal_(expectedTotal) {
    clock_.start();
    window_.FTPClient().setProgressHandler(
        [this](std::int64_t done, std::int64_t total) { Report(done, total); });
}

ProgressStatus::~ProgressStatus() {
    // Clearing the handler on destruction keeps the client from calling into a ProgressStatus that
    // no longer exists.
    window_.FTPClient().setProgressHandler({});
}

void ProgressStatus::Report(std::int64_t done, std::int64_t total) {
    // An unknown total takes the listed size only while done has not passed it; with expected
    // 1000, done 400 shows 40 %, but done 1200 stays without a total.
    if (total < 0 && done <= expectedTotal_)
        total = expectedTotal_;
    const qint64 now = clock_.elapsed();
    // Transfers shorter than kProgressDelayMs never show progress.
    if (now < kProgressDelayMs)
        return;
    // The last report always shows, so a finished transfer never stands at 99 %.
    if (shownAt_ >= 0 && now - shownAt_ < kRepaintMs && done != total)
        return;
    shownAt_ = now;
    window_.ShowStatus(statusText_ + "   " + ProgressText(done, total));
}

std::string ProgressText(std::int64_t done, std::int64_t total) {
    std::string text = std::to_string(done);
    // Example: done 250, total 1000 gives "250 av 1000 byte (25 %)"; a total of 0 or less gives
    // "250 byte" and avoids dividing by zero.
    if (total > 0)
        text +=
            " av " + std::to_string(total) + " byte (" + std::to_string(done * 100 / total) + " %)";
    else
        text += " byte";
    return text;
}

bool GetServerTable(TransferWindow& window, const std::string& localPath) {
    ftp::ClientSession& client = window.FTPClient();
    const std::int64_t size = client.size(kServerTable);
    // A positive size means the table exists and is fetched; size 0 means an empty table and
    // counts as none.
    if (size > 0) {
        window.FetchToFile(kServerTable, localPath);
        return true;
    }
    if (size == 0 || !SizeUnknown(client.lastReply().code))
        return false;
    // SIZE said nothing, so the fetch itself decides: 550 means no table, other errors propagate.
    try {
        window.FetchToFile(kServerTable, localPath);
    } catch (const ftp::FtpError& error) {
        if (error.replyCode() == 550)
            return false;
        throw;
    }
    // Only a non-empty local copy counts as a table.
    return QFileInfo(platform::HostPath(localPath)).size() > 0;
}

void PutLocalFile(TransferWindow& window, const std::string& localPath, const std::string& remote) {
    platform::SharedFile file(localPath);
    // A file that cannot be opened throws with its path and the system's text, before anything is
    // sent.
    if (!file.open(platform::ShareOpen::ReadShared))
        throw std::runtime_error(localPath + ": " + file.errorText());
    window.FTPClient().store(file, remote);
}

} // namespace korvel::transfer_steps
