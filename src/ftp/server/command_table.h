#pragma once
// The dispatcher's policy in one table: which verbs exist, which need a login, which need an
// argument, and which handler serves them.

#include <string>
#include <string_view>
#include <vector>

namespace korvel::ftp::server {

class Session;

struct CommandRule {
    std::string_view verb;
    bool needsLogin;
    bool needsArgument;
    void (Session::*handler)(const std::string& arg);
};

// None for a verb the server does not know.
const CommandRule* FindCommand(std::string_view verb);
std::vector<std::string> CommandVerbs();

} // namespace korvel::ftp::server
