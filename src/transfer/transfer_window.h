#pragma once
// What the transfers need of the main window. The window implements it; the transfers sit below
// the widgets and see only this. GUI thread only.

#include "ftp/client/session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

struct RemotePaneItem {
    std::string name;
    bool directory = false; // every other kind of entry counts as a file
    std::int64_t size = -1; // as listed; -1 when the listing gave none
};

class TransferWindow {
public:
    virtual ~TransferWindow() = default;

    // 0: send (the local pane had the focus last), 1: fetch.
    virtual int CopyDirectionTag() const = 0;
    virtual const std::string& LocalDir() const = 0;
    virtual const std::string& SelectedName() const = 0;
    virtual std::string FilNavnText() const = 0;
    virtual std::string AnnetNavnText() const = 0;
    virtual std::string LokalKatalogText() const = 0;

    // File names of the checked local programs, in the order of the check list.
    virtual std::vector<std::string> CheckedLocalNames() const = 0;
    virtual void UncheckLocalItems() = 0;
    // The remote pane from first to last item, and the selected directory item, if any.
    virtual std::vector<RemotePaneItem> RemotePaneItems() const = 0;
    virtual std::optional<std::string> SelectedRemoteDirectory() const = 0;

    virtual bool ConnectFirstLine(bool listRoot) = 0;
    virtual void FetchToFile(const std::string& serverName, const std::string& localPath) = 0;
    virtual void ListRemoteDirectory(const std::string& directory) = 0;
    virtual void RememberTransferName(const std::string& localName,
                                      const std::string& serverName) = 0;
    virtual void ListLocalDirectory() = 0;
    virtual void ShowStatus(const std::string& text) = 0;
    virtual ftp::ClientSession& FTPClient() = 0;
    // The hourglass while a copy runs; calls nest.
    virtual void SetBusyCursor(bool busy) = 0;
};

} // namespace korvel
