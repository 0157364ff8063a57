// The structured operations on the shared block that the library performs under its mutex:
// registration table, command ring, status publication, and the choice of notified clients.
// Pure functions over a tdaten; every count, index and handle read from the block is checked
// first, so that a block left inconsistent by a broken process is never used out of bounds.
#pragma once

#include "clientlib/lasdef/lasdef.h"

#include <cstddef>
#include <cstdint>

namespace kx::clientlib {

inline constexpr std::size_t kBlockSize = 1422058;   // tdaten plus 10,000 unused bytes
inline constexpr std::size_t kPublishedSize = 4796;  // tstatusrec from size through DYX
inline constexpr char kVersionText[] = "KESTLIB32.DLL Version 3.4";

// Resets a ring whose indexes lie outside 0..19 to the empty state; true when it did.
bool ringRepair(tdllqueuerec& q);

// Number of commands pending (0..19); the ring must have been repaired.
int ringPending(const tdllqueuerec& q);

// Appends `c`; for a command code 0xC000 or above also copies 140 bytes from `block` (zeros
// when `block` is null). Returns 0, or err_command_queue_full when 19 commands are pending
// or the server's own queue holds kxqueuegrenz or more.
uint16_t ringAppend(tdaten& d, const TCommandMsg& c, const void* block);

// Copies the whole ring into `out` and leaves the shared ring empty and zeroed.
void ringDrain(tdaten& d, tdllqueuerec& out);

// Registers handle `h` (nonzero): 0, err_appl_already_registered or err_appl_register_full.
uint16_t registerHandle(tdaten& d, uint32_t h, bool dyx);

// Releases handle `h` (nonzero): 0 or err_appl_register_wrongId.
uint16_t releaseHandle(tdaten& d, uint32_t h);

// Empties slot `i` (0..maxappl-1) as a release does; the counters never go below zero.
void freeSlot(tdaten& d, int i);

// Frees every registration whose handle `stale(h)` reports as stale (its client has ended
// without releasing it); returns how many were freed.
template <class Stale>
int releaseStale(tdaten& d, Stale&& stale) {
    int freed = 0;
    for (int i = 0; i < maxappl; ++i) {
        if (d.appl[i] != 0 && stale(d.appl[i])) {
            freeSlot(d, i);
            ++freed;
        }
    }
    return freed;
}

// Copies the published part of the status from `buf`.
void publishStatus(tdaten& d, const void* buf);

// Operation 7 after its publication: no server any more, one process and client fewer.
void markServerClosed(tdaten& d);

// Who an operation notifies.
enum class Targets { all, dyx, one };

// Calls post(handle) for each notified client, in slot order. For Targets::one, `handle` is
// the requester (a negative or zero value matches no slot).
template <class Post>
void forEachTarget(const tdaten& d, Targets which, int32_t handle, Post&& post) {
    for (int i = 0; i < maxappl; ++i) {
        const uint32_t h = d.appl[i];
        if (h == 0) continue;
        if (which == Targets::dyx && d.DyxFlag[i] == 0) continue;
        if (which == Targets::one) {
            if (handle <= 0 || h != static_cast<uint32_t>(handle)) continue;
            post(h);
            return;
        }
        post(h);
    }
}

// lParam of the clients' message: msg + 256 * low byte of dat + 65536 * own.command.
constexpr uint32_t clientLParam(const Tkxmsg& m) {
    return static_cast<uint32_t>(m.msg) + 256u * (m.dat & 0xffu) +
           65536u * static_cast<uint32_t>(m.own.command);
}

}  // namespace kx::clientlib
