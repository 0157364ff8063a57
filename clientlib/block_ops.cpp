// Structured operations on the shared block (see block_ops.h).
#include "clientlib/block_ops.h"

#include <cstring>

namespace kx::clientlib {

// These assertions stop the build when the layout of tdaten or tstatusrec changes without the
// sizes here changing too.
static_assert(sizeof(tdaten) + 10000 == kBlockSize);
// The published part is every byte of tstatusrec before InfoArray.
static_assert(offsetof(tstatusrec, InfoArray) == kPublishedSize);

bool ringRepair(tdllqueuerec& q) {
    // Both indexes must lie in 0..dllqueuesize-1. Otherwise the whole ring is zeroed, and its
    // pending commands are dropped.
    if (q.queuein >= 0 && q.queuein < dllqueuesize && q.queueout >= 0 &&
        q.queueout < dllqueuesize) {
        return false;
    }
    std::memset(&q, 0, sizeof q);
    return true;
}

int ringPending(const tdllqueuerec& q) {
    int n = q.queuein - q.queueout;
    // Wraps around. With 20 slots, queuein 2 and queueout 18 give 2 - 18 + 20 = 4 pending.
    if (n < 0) n += dllqueuesize;
    return n;
}

uint16_t ringAppend(tdaten& d, const TCommandMsg& c, const void* block) {
    tdllqueuerec& q = d.queue;
    ringRepair(q);
    // One slot always stays unused, so that equal indexes mean an empty ring and never a full one.
    if (ringPending(q) >= dllqueuesize - 1 || d.status.queuefill >= kxqueuegrenz) {
        return err_command_queue_full;
    }
    const int slot = q.queuein;
    std::memcpy(&q.commandqueue[slot], &c, sizeof c);
    if (c.command.commandID >= 0xC000) {
        if (block) {
            // RecBuf uses the same slot index as commandqueue, so the server finds a command's
            // data block beside it.
            std::memcpy(q.RecBuf[slot], block, wDllSendBufferSize);
        } else {
            std::memset(q.RecBuf[slot], 0, wDllSendBufferSize);
        }
    }
    // Advances with wrap: slot 19 of 20 goes to 0.
    q.queuein = static_cast<int16_t>(slot + 1 > dllqueuesize - 1 ? 0 : slot + 1);
    return 0;
}

void ringDrain(tdaten& d, tdllqueuerec& out) {
    ringRepair(d.queue);
    std::memcpy(&out, &d.queue, sizeof out);
    std::memset(&d.queue, 0, sizeof d.queue);
}

uint16_t registerHandle(tdaten& d, uint32_t h, bool dyx) {
    if (d.info.anzapp >= maxappl) return err_appl_register_full;
    // Stops at the first empty slot in slot order, where the handle is stored.
    for (int i = 0; i < maxappl; ++i) {
        if (d.appl[i] == h) return err_appl_already_registered;
        if (d.appl[i] == 0) {
            d.appl[i] = h;
            d.DyxFlag[i] = dyx ? 1 : 0;
            ++d.info.anzapp;
            if (dyx && d.info.anzappDyx < maxappl) ++d.info.anzappDyx;
            return 0;
        }
    }
    return err_appl_register_full;
}

uint16_t releaseHandle(tdaten& d, uint32_t h) {
    // With no registrations counted, no slot is scanned.
    if (d.info.anzapp == 0) return err_appl_register_wrongId;
    for (int i = 0; i < maxappl; ++i) {
        if (d.appl[i] != h) continue;
        freeSlot(d, i);
        return 0;
    }
    return err_appl_register_wrongId;
}

void freeSlot(tdaten& d, int i) {
    if (i < 0 || i >= maxappl) return;
    d.appl[i] = 0;
    if (d.info.anzapp > 0) --d.info.anzapp;
    if (d.DyxFlag[i] != 0 && d.info.anzappDyx > 0) --d.info.anzappDyx;
    d.DyxFlag[i] = 0;
}

void publishStatus(tdaten& d, const void* buf) {
    // Copies only kPublishedSize bytes; InfoArray and what follows it in the block stay unchanged.
    std::memcpy(&d.status, buf, kPublishedSize);
}

void markServerClosed(tdaten& d) {
    // Zeroing initstat and kxhand makes putCommand refuse commands until a server registers and
    // publishes again.
    d.status.initstat = 0;
    d.kxhand = 0;
    if (d.status.anzapp32 > 0) --d.status.anzapp32;
    if (d.status.anzdock32 > 0) --d.status.anzdock32;
}

}  // namespace kx::clientlib
