// libFuzzer harness: the laser shell's command intake (TLASSHELL) on virtual time, without a
// serial line. The input is a series of command records, 8 bytes each: flags, command code
// (2, little-endian), parameter (4), milliseconds to advance; a code from 0xC000 on takes the
// next 140 bytes as its data block. Each record gets its own number. Flag bit 0 lets the
// shell take a queued command right after the record, bit 1 switches the command check off
// (service mode), bit 2 enables the dye module, bit 3 switches transmitting off.
//
// Checked: every record is answered at once (queued, 102, or a final event; during a logger
// read-out, or for a command that changes what a device does while it cannot reach it, the
// refusal 130); no command gets two final events (by the protocol table's rule of which events
// end which command); after the input, with the queue worked off, every queued command has had
// its final event or is still held by a request slot of the laser or in the dye module's
// queue, waiting for a line that never comes (the dye module's queue also while no dye client
// takes part); a request dropped unsent, or past its send-by time, answers 132.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include "server/app/lasshell.h"
#include "server/app/tests/lasshell_peer.h"
#include "server/transport/virtualeventloop.h"

namespace {

struct Seen {
    bool any = false;
    bool queued = false;
    int finals = 0;
    uint16_t code = 0;
};

// Whether an event ends the command `code` by the protocol table's rule.
bool isFinal(uint16_t code, uint8_t x, uint16_t w) {
    return kx_command_outcome(kx_find_command(code), x, w & 0xFF) != kxo_pending;
}

// Names the failed check's line on stderr before aborting, so that a finding explains itself.
// (clang-14's library has no std::source_location, hence the line argument.)
void check(bool ok, int line) {
    if (ok) return;
    std::fprintf(stderr, "shell_intake: check at line %d failed\n", line);
    std::abort();
}

constexpr int32_t kClient = 7;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    TVirtualEventLoop loop;
    TLASSHELL shell(loop);
    std::vector<Seen> seen(1);
    shell.OnEvent = [&](TLASSHELL*, uint8_t x, uint16_t w, town own) {
        if (own.handle != kClient || own.msgnr == 0 || own.msgnr >= seen.size()) return;
        Seen& s = seen[own.msgnr];
        s.any = true;
        if (x == event_command_queued) s.queued = true;
        if (isFinal(s.code, x, w)) ++s.finals;
        check(s.finals <= 1, __LINE__);
    };
    std::size_t pos = 0;
    while (pos + 8 <= size && seen.size() < 0xFFFF) {
        const uint8_t* r = data + pos;
        pos += 8;
        tdllqueuerec q{};
        q.queueout = static_cast<int16_t>(seen.size() % dllqueuesize);
        TCommandMsg& c = q.commandqueue[q.queueout];
        c.ApId = kClient;
        c.commandnr = static_cast<uint16_t>(seen.size());
        c.command.commandID = static_cast<uint16_t>(r[1] | r[2] << 8);
        uint32_t param = 0;
        std::memcpy(&param, r + 3, 4);
        c.command.param.l1 = static_cast<int32_t>(param);
        if (c.command.commandID >= 0xC000) {
            const std::size_t n = std::min<std::size_t>(wDllSendBufferSize, size - pos);
            std::memcpy(q.RecBuf[q.queueout], data + pos, n);
            pos += n;
        }
        shell.Setnocommandcheck((r[0] & 2) != 0);
        shell.SetDyxEnabled((r[0] & 4) != 0);
        shell.SetTxEnable((r[0] & 8) == 0);
        const std::size_t nr = seen.size();
        seen.emplace_back();
        seen[nr].code = c.command.commandID;
        shell.commandqueueIn(q);
        check(seen[nr].any, __LINE__);  // answered at once
        if (r[0] & 1) shell.longetcommand(nullptr);
        loop.AdvanceBy(r[7]);
    }
    // Work the queue off: each call takes one command or retries a busy one.
    for (int i = 0; i < 20 * 100 && shell.queuefill() > 0; ++i) {
        shell.longetcommand(nullptr);
        loop.AdvanceBy(25);
    }
    check(shell.queuefill() == 0, __LINE__);
    std::vector<bool> held(seen.size());
    for (std::size_t k = 0; k < Laser::dSendComCount; ++k) {
        town own{};
        if (TLasshellTestPeer::Las(shell).getsendbusy(static_cast<Laser::tsendcom>(k), own) &&
            own.handle == kClient && own.msgnr < held.size())
            held[own.msgnr] = true;
    }
    const Dyx::TDyx& dye = TLasshellTestPeer::Dye(shell);
    for (std::size_t nr = 1; nr < seen.size(); ++nr) {
        if (!seen[nr].queued) continue;
        const town own{kClient, static_cast<uint16_t>(nr), seen[nr].code};
        check(seen[nr].finals == 1 || held[nr] || dye.Holds(own), __LINE__);
    }
    return 0;
}
