// kestranctl's command-line words and the exit codes of a failed registration.
#include "tools/kestranctl/cli.h"

#include "clientlib/lasdef/lasdef.h"
#include "tools/common/codes.h"

// Returns an empty string for a valid word list, else the first problem found. For example,
// {"send", known, "1", "2"} passes the name lookup and then fails on the fourth word.
std::string CheckArguments(const std::vector<std::string>& args) {
    if (args.empty()) return "no command given";
    const std::string& cmd = args[0];
    if (cmd == "status" || cmd == "watch" || cmd == "list") {
        if (args.size() > 1) return cmd + " takes no arguments: " + args[1];
        return "";
    }
    if (cmd != "send") return "unknown command " + cmd;
    if (args.size() < 2) return "send needs a command name or code";
    if (!FindCommand(args[1])) return "unknown command " + args[1] + " (see 'kestranctl list')";
    if (args.size() > 3) return "send takes one value, not " + args[3];
    return "";
}

// Only err_appl_register_full maps to kTableFull. Every other result, including codes with no
// special meaning here, gives kNoServer, with RegistrationText supplying the message.
TRegistrationFailure RegistrationFailure(uint16_t result) {
    return {result == err_appl_register_full ? kTableFull : kNoServer, RegistrationText(result)};
}
