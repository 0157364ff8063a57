// The heartbeat channel name a server without a database gives its event clients: the one its
// heartbeats really carry ("#dbase=no" at the end), whatever the library returned.
#include <gtest/gtest.h>

#include "tools/kestran-tango/heartbeatname.h"

namespace {

TEST(TangoHeartbeatName, WithoutADatabaseTheNameEndsInTheNoDatabaseMark) {
    struct Case {
        const char* returned;
        bool withoutDatabase;
        const char* expected;
    };
    const Case cases[] = {
        // TANGO 9.3.4 without a database: the mark is missing.
        {"tango://vm:45450/dserver/kestran-tango/lab", true,
         "tango://vm:45450/dserver/kestran-tango/lab#dbase=no"},
        // A library that already names it, and a server with a database: unchanged.
        {"tango://vm:45450/dserver/kestran-tango/lab#dbase=no", true,
         "tango://vm:45450/dserver/kestran-tango/lab#dbase=no"},
        {"tango://dbhost:10000/dserver/kestran-tango/lab", false,
         "tango://dbhost:10000/dserver/kestran-tango/lab"},
        {"", true, ""},
        {"#dbase=n", true, "#dbase=n#dbase=no"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kx::tango::HeartbeatChannelName(c.returned, c.withoutDatabase), c.expected)
            << c.returned;
}

}  // namespace
