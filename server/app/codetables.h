// The server's two code tables: every client command code with whether it runs at once
// (system command), which laser state admits it and the shell's handler for it; and every
// event code with where its publication goes. Codes that are in no row are unknown commands
// and events that are published nowhere.
#pragma once

#include <cstdint>
#include <span>

#include "clientlib/lasdef/lasdef.h"

class TLASSHELL;

// Whether a command runs at once on intake instead of waiting in the queue.
enum class TSystemCommand : uint8_t {
    queued,            // waits in the queue for the line
    always,            // runs at once
    firmwareBelow185,  // runs at once while the laser's firmware is below 185, else queued
    firmwareAbove185,  // runs at once while the laser's firmware is above 185, else queued
};

// Which state admits a queued command when it comes out of the queue (else event 130).
enum class TAdmission : uint8_t {
    always,          // in every state, also offline
    dyeModule,       // while a dye-module client is registered
    online,          // while the laser is online, out of flash mode and answering
    laserReady,      // online, and ready, no loop, no check error
    laserOnIdle,     // online, and on without repetition, quantity or watch mode
    energyReleased,  // online, and ready with the energy released
    hvReleased,      // online, and ready with the high voltage released or in test mode
    testMode,        // online, and the laser in test mode
    testVersion,     // online, and the shell's test version set (kxcom_set_testmode)
};

// The arguments of one command's handler.
struct TCommandCall {
    const TCommandMsg& msg;
    town own;              // the requester
    const uint8_t* block;  // the command's data block (wDllSendBufferSize bytes)
    const tparam& p() const { return msg.command.param; }
};

// A handler answers 0 when done, below 0 when the protocol object is busy (tried again),
// TLASSHELL::kUnknown when the operation is not offered.
using TCommandHandler = int (*)(TLASSHELL& sh, const TCommandCall& call);

struct TCommandRow {
    uint16_t code;
    TSystemCommand system;
    TAdmission admission;
    // Runs while the laser's logger data transfer is active (the others are refused then).
    bool duringLoggerTransfer;
    // Empty: a known code whose operation the server does not offer (event 131).
    TCommandHandler handler;
};

// The row of a command code, or nullptr for an unknown code.
const TCommandRow* FindCommand(uint16_t code);

// Where the server publishes an event.
enum class TPublication : uint8_t {
    none,       // to nobody
    status,     // the laser status record to every client, with the event
    dyeStatus,  // the dye-module status record to every client, with the event
    all,        // the event to every client
    requester,  // the event to its requester only (none when it has no requester)
    dyeAll,     // the event to every dye-module client
};

struct TEventRow {
    uint8_t code;
    TPublication publication;
};

TPublication PublicationOf(uint8_t code);
std::span<const TEventRow> EventTable();

const char* SystemCommandName(TSystemCommand s);
const char* AdmissionName(TAdmission a);
const char* PublicationName(TPublication p);
