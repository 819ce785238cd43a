#include "ftp/server/command_table.h"

#include "ftp/server/session.h"

#include <array>

namespace korvel::ftp::server {
namespace {

using S = Session;

// Before a login only what a client needs to log in (or to learn what it talks to) is served.
constexpr std::array kCommands = {
    CommandSpec{"USER", false, true, &S::cmdUser},  CommandSpec{"PASS", false, false, &S::cmdPass},
    CommandSpec{"QUIT", false, false, &S::cmdQuit}, CommandSpec{"SYST", false, false, &S::cmdSyst},
    CommandSpec{"FEAT", false, false, &S::cmdFeat}, CommandSpec{"OPTS", false, true, &S::cmdOpts},
    CommandSpec{"NOOP", false, false, &S::cmdNoop}, CommandSpec{"HELP", false, false, &S::cmdHelp},
    CommandSpec{"SITE", true, false, &S::cmdSite},  CommandSpec{"PWD", true, false, &S::cmdPwd},
    CommandSpec{"XPWD", true, false, &S::cmdPwd},   CommandSpec{"CWD", true, true, &S::cmdCwd},
    CommandSpec{"XCWD", true, true, &S::cmdCwd},    CommandSpec{"CDUP", true, false, &S::cmdCdup},
    CommandSpec{"XCUP", true, false, &S::cmdCdup},  CommandSpec{"TYPE", true, true, &S::cmdType},
    CommandSpec{"MODE", true, true, &S::cmdMode},   CommandSpec{"STRU", true, true, &S::cmdStru},
    CommandSpec{"ALLO", true, false, &S::cmdAllo},  CommandSpec{"ABOR", true, false, &S::cmdAbor},
    CommandSpec{"REST", true, true, &S::cmdRest},   CommandSpec{"SIZE", true, true, &S::cmdSize},
    CommandSpec{"MDTM", true, true, &S::cmdMdtm},   CommandSpec{"DELE", true, true, &S::cmdDele},
    CommandSpec{"RNFR", true, true, &S::cmdRnfr},   CommandSpec{"RNTO", true, true, &S::cmdRnto},
    CommandSpec{"MKD", true, true, &S::cmdMkd},     CommandSpec{"XMKD", true, true, &S::cmdMkd},
    CommandSpec{"RMD", true, true, &S::cmdRmd},     CommandSpec{"XRMD", true, true, &S::cmdRmd},
    CommandSpec{"PASV", true, false, &S::cmdPasv},  CommandSpec{"EPSV", true, false, &S::cmdEpsv},
    CommandSpec{"PORT", true, true, &S::cmdPort},   CommandSpec{"EPRT", true, true, &S::cmdEprt},
    CommandSpec{"LIST", true, false, &S::cmdList},  CommandSpec{"NLST", true, false, &S::cmdNlst},
    CommandSpec{"RETR", true, true, &S::cmdRetr},   CommandSpec{"STOR", true, true, &S::cmdStor},
    CommandSpec{"APPE", true, true, &S::cmdAppe},
};

} // namespace

const CommandSpec* FindCommand(std::string_view verb) {
    for (const CommandSpec& spec : kCommands) {
        if (spec.verb == verb)
            return &spec;
    }
    return nullptr;
}

std::vector<std::string> CommandVerbs() {
    std::vector<std::string> verbs;
    for (const CommandSpec& spec : kCommands)
        verbs.emplace_back(spec.verb);
    return verbs;
}

} // namespace korvel::ftp::server
