// The commands of one client that wait for their final event: each gets a command number
// before it is put into the ring; the thread that reads the client's events ends it with the
// event that answers it (kx_command_outcome), or all of them when the server ends; the
// caller waits for that at most its time-out. Fixed slots, no allocation; thread-safe.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "tools/kestran-tango/commandrules.h"

namespace kx::tango {

class TCommandTracker {
public:
    static constexpr std::size_t kSlots = 16;

    // Follows a command from now on: its number (1..0x7FFF), or 0 when every slot is taken.
    uint16_t Begin(const kx_command_row& row);
    // An event delivered to this client: ends the command whose number it carries (and, for an
    // event that also goes to other clients, whose code it carries) when it is that command's
    // final event. The histogram entry, which carries data where the number would be, ends
    // the oldest command it answers.
    void OnEvent(uint8_t event, uint8_t datum, uint16_t msgnr, uint16_t command);
    // The server has ended (event 112): every command ends with it.
    void ServerGone(uint8_t event);
    // Waits until the command has ended, at most `timeout`; its result (Timeout when none
    // came). The slot is free afterwards; an answer that comes later is ignored.
    TCommandResult Wait(uint16_t nr, std::chrono::milliseconds timeout);
    // Frees the slot of a command that was not sent after all.
    void Cancel(uint16_t nr);
    // Commands waiting.
    std::size_t Pending() const;

private:
    struct TSlot {
        bool used = false;
        bool done = false;
        uint16_t nr = 0;
        uint32_t order = 0;  // when it began
        const kx_command_row* row = nullptr;
        TCommandResult result;
    };
    TSlot* find(uint16_t nr);

    mutable std::mutex fm;
    std::condition_variable fcv;
    std::array<TSlot, kSlots> fslots{};
    uint16_t fnext = 0;
    uint32_t forder = 0;
};

}  // namespace kx::tango
