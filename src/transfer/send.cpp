#include "config/helpers.h"
#include "index/index.h"
#include "platform/wait.h"
#include "transfer/copy.h"
#include "transfer/steps.h"

namespace korvel {

using namespace transfer_steps;

namespace {
// Gives the server time to settle the new job directory before files go into it.
constexpr int kJobDirectoryWaitMs = 2000;
} // namespace

void SendFile(TransferWindow& window) {
    if (!window.ConnectFirstLine(true))
        return;
    ftp::ClientSession& client = window.FTPClient();
    const AtExit done([&] {
        window.ShowStatus("Klar");
        client.quit();
    });
    const std::string fileName = window.FilNavnText();
    const std::string comment = window.AnnetNavnText();
    const std::string status = "Sender " + window.SelectedName() + " som " + comment;
    window.ShowStatus(status);
    client.setTransferType(ftp::TransferType::Binary);
    {
        const ProgressStatus progress(window, status);
        PutLocalFile(window, window.SelectedName(), fileName);
    }
    // An existing server table gains or updates the entry; without one a new table is started with
    // just this file.
    if (GetServerTable(window, kTempServerIndexTable))
        MergeIndexEntry(kTempServerIndexTable, fileName, comment);
    else
        NewIndexTable(fileName, comment);
    // The table goes back to the server under kServerTable in the current directory.
    PutLocalFile(window, kTempIndexTable, kServerTable);
    window.ListRemoteDirectory(client.currentDirectory());
    window.RememberTransferName(fileName, comment);
}

void SendAll(TransferWindow& window) {
    if (!window.ConnectFirstLine(true))
        return;
    ftp::ClientSession& client = window.FTPClient();
    const AtExit done([&] {
        // A table left half-written must not stay open: the next operation deletes or rewrites it.
        EndIndexTable();
        client.quit();
    });
    const std::string jobDir = window.AnnetNavnText();
    const std::string sourceDir = window.LokalKatalogText();
    // The job directory is always made under the root, whatever directory the session was in.
    client.changeDirectory("/");
    client.makeDirectory(jobDir);
    platform::FixedWait(kJobDirectoryWaitMs);
    window.ShowStatus(std::string("\xC5pner ") + kTempIndexTable);
    BeginIndexTable(true);
    // Each file's entry is written right after its upload, so a failed upload leaves no entry for
    // it.
    for (const std::string& fileName : window.CheckedLocalNames()) {
        const std::string localPath = sourceDir + "\\" + fileName;
        const std::string status = "Sender " + localPath;
        window.ShowStatus(status);
        client.setTransferType(ftp::TransferType::Binary);
        {
            const ProgressStatus progress(window, status);
            PutLocalFile(window, localPath, JoinFtpPath(jobDir, fileName));
        }
        window.ShowStatus("Oppdaterer index.tbl");
        WriteIndexEntry(fileName, LookupComment(window.LocalDir() + "\\index.tbl", fileName));
    }
    EndIndexTable();
    window.ShowStatus(std::string("Sender ") + kTempIndexTable);
    PutLocalFile(window, kTempIndexTable, JoinFtpPath(jobDir, kServerTable));
    window.ListRemoteDirectory("/");
    window.UncheckLocalItems();
}

} // namespace korvel
