// kestranctl's command line: the words after the options and the exit codes of a failed
// registration.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clientlib/lasdef/lasdef.h"
#include "tools/kestranctl/cli.h"

namespace {

// Each case pairs the words after the options with the exact message CheckArguments must return.
// An empty message marks a valid line, so misspelt commands, stray arguments and a missing command
// are all checked against their full text.
TEST(KestranctlCli, CommandLineWordsAreChecked) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // "" = valid
    };
    const Case cases[] = {
        {{"status"}, ""},
        {{"watch"}, ""},
        {{"list"}, ""},
        {{"send", "LASER_ON"}, ""},
        {{"send", "GASMODE", "1,2"}, ""},
        {{"status", "extra", "args"}, "status takes no arguments: extra"},
        {{"watch", "now"}, "watch takes no arguments: now"},
        {{"list", "all"}, "list takes no arguments: all"},
        {{"send"}, "send needs a command name or code"},
        {{"send", "0"}, "unknown command 0 (see 'kestranctl list')"},
        {{"send", "LASER_ONN"}, "unknown command LASER_ONN (see 'kestranctl list')"},
        {{"send", "SET_HV", "60", "70"}, "send takes one value, not 70"},
        {{"fire"}, "unknown command fire"},
        {{}, "no command given"},
    };
    for (const Case& c : cases) {
        // The first word is streamed with a failure so that it names the case. The empty list gets
        // an empty label, since args[0] would be out of range there.
        EXPECT_EQ(CheckArguments(c.args), c.error) << (c.args.empty() ? "" : c.args[0]);
    }
}

// Each case maps a registration result code to the exit code and message that RegistrationFailure
// must give. Only the full client table is expected to give kTableFull; the three other results
// all end as kNoServer, each with its own text.
TEST(KestranctlCli, RegistrationFailuresAreTold) {
    struct Case {
        uint16_t result;
        TExitCode exit;
        const char* text;
    };
    const Case cases[] = {
        {err_appl_register_full, kTableFull, "the server's client table is full (258)"},
        {err_dll_no_init, kNoServer,
         "no laser server: the shared block is not mapped or the server is not running (256)"},
        {err_appl_Mutextimeout, kNoServer, "the shared block's mutex timed out (261)"},
        {err_appl_register_wrongId, kNoServer, "not registered (259)"},
    };
    for (const Case& c : cases) {
        const TRegistrationFailure f = RegistrationFailure(c.result);
        EXPECT_EQ(f.exitCode, c.exit) << c.result;
        EXPECT_EQ(f.text, c.text) << c.result;
    }
}

}  // namespace
