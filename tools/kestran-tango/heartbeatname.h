// Events of a server without a TANGO database (-nodb, -file=) on libtango 9.3.4: the admin
// device tells subscribing clients a heartbeat channel name without "#dbase=no", but the
// heartbeats go out with it, so clients never see one and after 10 s their keep-alive thread
// reconnects (and, in 9.3.4, crashes). RepairHeartbeatName wraps the admin device's command
// ZmqEventSubscriptionChange so that it names the channel the heartbeats really use.
#pragma once

#include <string>

namespace kx::tango {

// The heartbeat channel name a client should subscribe to, from the one the admin device
// returned: with "#dbase=no" appended when the server runs without a database and the name
// lacks it; unchanged otherwise (a fixed TANGO, or a server with a database).
inline std::string HeartbeatChannelName(const std::string& returned, bool withoutDatabase) {
    const std::string mark = "#dbase=no";
    const bool marked = returned.size() >= mark.size() &&
                        returned.compare(returned.size() - mark.size(), mark.size(), mark) == 0;
    return withoutDatabase && !marked && !returned.empty() ? returned + mark : returned;
}

// Wraps the command once the server is initialised (after Tango::Util::server_init, before
// server_run); false when the command was not found. Does nothing with a database.
bool RepairHeartbeatName();

}  // namespace kx::tango
