// The server's view of the protocol table: the shell's handler for every command code the
// server carries out, and where the server publishes every event code. How a command runs
// and what admits it come from the protocol table (kxprotocol.h); codes in no row are unknown
// commands and events that are published nowhere.
#pragma once

#include <cstdint>
#include <span>

#include "clientlib/lasdef/kxprotocol.h"
#include "clientlib/lasdef/lasdef.h"
#include "server/wire/sendresult.h"

class TLASSHELL;

// The arguments of one command's handler.
struct TCommandCall {
    const TCommandMsg& msg;
    town own;              // the requester
    const uint8_t* block;  // the command's data block (wDllSendBufferSize bytes)
    const tparam& p() const { return msg.command.param; }
};

// A handler answers with the result of the device operation it called, or taken when the shell
// answered the command itself (an acknowledgement, a refusal, local data); the shell turns
// the result into the queue's step and the requester's event in one place (TLASSHELL::settle).
using TCommandHandler = Wire::TSendResult (*)(TLASSHELL& sh, const TCommandCall& call);

struct TCommandRow {
    uint16_t code;
    // Empty: a known code whose operation the server does not offer (event 131).
    TCommandHandler handler;
    // The command's row of the protocol table: how it runs, what admits it, what it does.
    const kx_command_row& proto() const { return *kx_find_command(code); }
};

// The row of a command code the server carries out, or nullptr for an unknown code (also for
// the codes the client library handles itself).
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
// The events the server publishes (every event of the protocol table but those that stay in
// the server and the final one of the shutdown).
std::span<const TEventRow> EventTable();

const char* RunName(uint8_t run);              // kx_run
const char* AdmissionName(uint8_t admission);  // kx_admission
const char* PublicationName(TPublication p);
