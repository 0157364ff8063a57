// kestran-tango: the laser as a TANGO device. Answers --help and --version itself (without
// TANGO, for people and for the man page); everything else is TANGO's own command line
// (instance name, -nodb, -dlist, -file=, -ORBendPoint, -v).
#include <tango.h>

#include <cstdio>
#include <cstring>

#include "tools/kestran-tango/heartbeatname.h"

namespace {

// Printed unchanged to standard output by -h and --help, before any TANGO call.
const char kHelp[] =
    "Usage: kestran-tango INSTANCE [TANGO OPTIONS]\n"
    "  or:  kestran-tango INSTANCE -nodb -dlist DEVICE[,DEVICE...] -ORBendPoint "
    "giop:tcp:HOST:PORT\n"
    "\n"
    "The laser as a TANGO device of class KestranLaser. Each device registers with the laser\n"
    "server kestran32 through libKestlib64 like any client (the registration starts the\n"
    "server) and shows the laser's State and Status, its values as attributes with change and\n"
    "archive events, and its commands: On, Off, StartRepetition, StartBurst, Stop,\n"
    "ExternalTrigger, ClearFaults and Send (any command of the protocol table by name).\n"
    "\n"
    "With the TANGO database (TANGO_HOST set), register the device once:\n"
    "  tango_admin --add-server kestran-tango/INSTANCE KestranLaser lab/laser/1\n"
    "and start 'kestran-tango INSTANCE'.\n"
    "\n"
    "Options (TANGO's own):\n"
    "  -nodb               run without the TANGO database\n"
    "  -dlist DEVICES      the devices to serve without a database, separated by commas\n"
    "  -file=FILE          take devices and properties from a file instead of the database\n"
    "  -ORBendPoint giop:tcp:HOST:PORT\n"
    "                      where clients reach the server (a fixed port for -nodb)\n"
    "  -v[LEVEL]           TANGO's trace level\n"
    "  -h, --help          show this help and exit\n"
    "  --version           show the version and exit\n"
    "\n"
    "Device properties:\n"
    "  ReadOnly            true (default): every command and write that changes the laser is\n"
    "                      refused; Off, Stop, closing the shutter and reading still work\n"
    "  CommandTimeout      milliseconds a command waits for its final answer (100..3000,\n"
    "                      default 2500)\n"
    "  DyeModule           true: follow the dye module (attributes DyeWavelength, DyeState)\n"
    "Without a database the properties keep their defaults; -file= sets them.\n"
    "\n"
    "Examples:\n"
    "  kestran-tango lab -nodb -dlist lab/laser/1 -ORBendPoint giop:tcp:127.0.0.1:45450\n"
    "  python3 -c \"import tango; "
    "print(tango.DeviceProxy('tango://127.0.0.1:45450/lab/laser/1#dbase=no').state())\"\n";

}  // namespace

int main(int argc, char** argv) {
    // Every argument is scanned before TANGO parses any, so the first -h, --help or --version
    // found anywhere decides. For example, 'lab --version -h' prints the version, and no ORB or
    // database is ever contacted.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            // KESTRAN_VERSION is a macro that the build must define; Tango::TgLibVers is the TANGO
            // library's own version string.
            std::printf("kestran-tango %s (TANGO %s)\n", KESTRAN_VERSION, Tango::TgLibVers);
            return 0;
        }
    }
    try {
        Tango::Util* tg = Tango::Util::init(argc, argv);
        // server_init(false) builds the device classes and devices without TANGO's server window;
        // the admin device's commands exist only from here on.
        tg->server_init(false);
        // The repair comes after server_init and before server_run, which is when clients can
        // start subscribing. False only means the command was not found, and the server runs
        // anyway.
        if (!kx::tango::RepairHeartbeatName())
            std::fprintf(stderr,
                         "kestran-tango: no ZmqEventSubscriptionChange to repair: without a "
                         "database, event clients may lose their heartbeat\n");
        // Flushed at once because standard output is block-buffered in a pipe, and a script
        // waiting for this line would otherwise see it late.
        std::printf("kestran-tango: ready to accept requests\n");
        std::fflush(stdout);
        // Blocks, serving requests, until the server is shut down.
        tg->server_run();
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "kestran-tango: out of memory\n");
        return 1;
    } catch (const CORBA::Exception& e) {
        Tango::Except::print_exception(e);
        return 1;
    }
    // Reached only when server_run returns; both error paths exit with 1 without this cleanup.
    Tango::Util::instance()->server_cleanup();
    return 0;
}
