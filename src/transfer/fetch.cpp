#include "config/helpers.h"
#include "index/index.h"
#include "platform/files.h"
#include "platform/text.h"
#include "transfer/copy.h"
#include "transfer/steps.h"

#include <optional>

namespace korvel {

using namespace transfer_steps;

namespace {

// The listed size of a file of the remote pane (-1 when not listed).
std::int64_t ListedSize(const TransferWindow& window, const std::string& name) {
    // Only files count; a directory of the same name is passed over, and a missing name gives -1
    // so the progress text shows no total.
    for (const RemotePaneItem& item : window.RemotePaneItems())
        if (!item.directory && item.name == name)
            return item.size;
    return -1;
}

// The comment the server's table gives a file of its current directory; empty without a table.
std::string ServerComment(TransferWindow& window, const std::string& serverName) {
    // The old temporary table is removed first so a failed fetch cannot leave a stale one to read
    // from.
    platform::DeleteFile(kTempIndexTable);
    if (!GetServerTable(window, kTempIndexTable))
        return {};
    return LookupComment(kTempIndexTable, serverName);
}

} // namespace

void FetchFile(TransferWindow& window) {
    const std::string localName = window.AnnetNavnText();
    // The name may come from the server's listing: it must stay a name in the local directory.
    if (!IsPlainLocalName(localName)) {
        window.ShowStatus("Kan ikke laste ned fil, ugyldig filnavn: " + localName);
        return;
    }
    // An existing local file is never overwritten; the fetch stops before connecting.
    if (platform::FileExists(window.LocalDir() + "\\" + localName)) {
        window.ShowStatus("Kan ikke laste ned fil, den eksisterer fra f\xF8r!");
        return;
    }
    if (!window.ConnectFirstLine(true))
        return;
    ftp::ClientSession& client = window.FTPClient();
    const AtExit done([&] {
        window.ShowStatus("Klar");
        client.quit();
    });
    const std::string serverName = window.FilNavnText();
    const std::string target = window.LocalDir() + "\\" + localName;
    const std::string status = "Henter " + serverName + " som " + target;
    window.ShowStatus(status);
    client.setTransferType(ftp::TransferType::Binary);
    // Clears any leftover at the target before writing.
    platform::DeleteFile(target);
    {
        // Scoped so the progress handler is removed before the table fetch below, which would
        // otherwise report under this file's status.
        const ProgressStatus progress(window, status, ListedSize(window, serverName));
        window.FetchToFile(serverName, target);
    }
    const std::string comment = ServerComment(window, serverName);
    MergeIndexEntry(window.LocalDir() + "\\index.tbl", serverName, comment);
    window.ListLocalDirectory();
    window.RememberTransferName(localName, serverName);
}

void FetchAll(TransferWindow& window) {
    const std::optional<std::string> directory = window.SelectedRemoteDirectory();
    if (!window.ConnectFirstLine(true))
        return;
    ftp::ClientSession& client = window.FTPClient();
    std::string errors;
    const AtExit done([&] {
        window.ShowStatus("Klar");
        if (!errors.empty())
            ShowMessageBox("Nedlasting av filer feilet", "Feilmeldinger:" + errors);
        client.quit();
    });
    if (directory)
        window.ListRemoteDirectory(*directory);
    const std::string targetDir = window.LokalKatalogText();
    for (const RemotePaneItem& item : window.RemotePaneItems()) {
        if (item.directory)
            continue;
        const std::string& name = item.name;
        // Any name containing ".TBL" in any case is skipped, index tables included, so they never
        // overwrite the local one.
        if (UpperText(name).find(".TBL") != std::string::npos)
            continue;
        // A listed name must not lead out of the local directory.
        if (!IsPlainLocalName(name)) {
            errors += "\r" + name + " ble ikke lastet ned, navnet er ikke et gyldig filnavn.";
            continue;
        }
        const std::string target = targetDir + "\\" + name;
        if (platform::FileExists(target)) {
            errors += "\r" + name + " ble ikke lastet ned da den eksisterer fra f\xF8r.";
            continue;
        }
        const std::string status = "Henter " + target;
        window.ShowStatus(status);
        client.setTransferType(ftp::TransferType::Binary);
        // A failed file is recorded and the loop goes on with the next; all errors are shown in
        // one box at the end, separated by "\r".
        try {
            {
                const ProgressStatus progress(window, status, item.size);
                window.FetchToFile(name, target);
            }
            const std::string comment = ServerComment(window, name);
            MergeIndexEntry(window.LocalDir() + "\\index.tbl", name, comment);
        } catch (const std::exception&) {
            const std::string text = "Nedlasting av " + name + " som " + target + " feilet";
            window.ShowStatus(text);
            errors += "\r" + text;
        }
    }
    window.ListLocalDirectory();
}

} // namespace korvel
