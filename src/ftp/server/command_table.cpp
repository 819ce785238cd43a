/*
 * Keeps the server's command policy in one constant table of CommandRule entries and looks verbs
 * up in it. Each rule gives a verb, whether it needs a login, whether it needs an argument, and
 * the Session member that serves it. The X-prefixed verbs reuse the handlers of their plain forms.
 * Only USER, PASS, QUIT, SYST, FEAT, OPTS, NOOP and HELP are marked as allowed without a login. Of
 * all 39 rules, LIST and NLST are among those that take no required argument.
 */
#include "ftp/server/command_table.h"

#include "ftp/server/session.h"

#include <array>

namespace korvel::ftp::server {
namespace {

using S = Session;

// Before a login only what a client needs to log in (or to learn what it talks to) is served.
constexpr std::array kCommands = {
    CommandRule{"USER", false, true, &S::cmdUser},  CommandRule{"PASS", false, false, &S::cmdPass},
    CommandRule{"QUIT", false, false, &S::cmdQuit}, CommandRule{"SYST", false, false, &S::cmdSyst},
    CommandRule{"FEAT", false, false, &S::cmdFeat}, CommandRule{"OPTS", false, true, &S::cmdOpts},
    CommandRule{"NOOP", false, false, &S::cmdNoop}, CommandRule{"HELP", false, false, &S::cmdHelp},
    CommandRule{"SITE", true, false, &S::cmdSite},  CommandRule{"PWD", true, false, &S::cmdPwd},
    CommandRule{"XPWD", true, false, &S::cmdPwd},   CommandRule{"CWD", true, true, &S::cmdCwd},
    CommandRule{"XCWD", true, true, &S::cmdCwd},    CommandRule{"CDUP", true, false, &S::cmdCdup},
    CommandRule{"XCUP", true, false, &S::cmdCdup},  CommandRule{"TYPE", true, true, &S::cmdType},
    CommandRule{"MODE", true, true, &S::cmdMode},   CommandRule{"STRU", true, true, &S::cmdStru},
    CommandRule{"ALLO", true, false, &S::cmdAllo},  CommandRule{"ABOR", true, false, &S::cmdAbor},
    CommandRule{"REST", true, true, &S::cmdRest},   CommandRule{"SIZE", true, true, &S::cmdSize},
    CommandRule{"MDTM", true, true, &S::cmdMdtm},   CommandRule{"DELE", true, true, &S::cmdDele},
    CommandRule{"RNFR", true, true, &S::cmdRnfr},   CommandRule{"RNTO", true, true, &S::cmdRnto},
    CommandRule{"MKD", true, true, &S::cmdMkd},     CommandRule{"XMKD", true, true, &S::cmdMkd},
    CommandRule{"RMD", true, true, &S::cmdRmd},     CommandRule{"XRMD", true, true, &S::cmdRmd},
    CommandRule{"PASV", true, false, &S::cmdPasv},  CommandRule{"EPSV", true, false, &S::cmdEpsv},
    CommandRule{"PORT", true, true, &S::cmdPort},   CommandRule{"EPRT", true, true, &S::cmdEprt},
    CommandRule{"LIST", true, false, &S::cmdList},  CommandRule{"NLST", true, false, &S::cmdNlst},
    CommandRule{"RETR", true, true, &S::cmdRetr},   CommandRule{"STOR", true, true, &S::cmdStor},
    CommandRule{"APPE", true, true, &S::cmdAppe},
};

} // namespace

// A linear scan with an exact, case-sensitive comparison, so the verb must already be upper-cased,
// as VerbOf does. The returned pointer points into the static table and stays valid for the
// program's life.
const CommandRule* FindCommand(std::string_view verb) {
    for (const CommandRule& rule : kCommands) {
        if (rule.verb == verb)
            return &rule;
    }
    return nullptr;
}

// All 39 verbs in table order, aliases included as separate strings.
std::vector<std::string> CommandVerbs() {
    std::vector<std::string> verbs;
    for (const CommandRule& rule : kCommands)
        verbs.emplace_back(rule.verb);
    return verbs;
}

} // namespace korvel::ftp::server
