// Commands waiting for their final event.
#include "tools/kestran-tango/commandtracker.h"

namespace kx::tango {

TCommandTracker::TSlot* TCommandTracker::find(uint16_t nr) {
    for (TSlot& s : fslots)
        if (s.used && s.nr == nr) return &s;
    return nullptr;
}

uint16_t TCommandTracker::Begin(const kx_command_row& row) {
    std::lock_guard lock(fm);
    for (TSlot& s : fslots) {
        if (s.used) continue;
        // A number that no waiting command has.
        do {
            fnext = static_cast<uint16_t>(fnext % 0x7FFF + 1);
        } while (find(fnext) != nullptr);
        s = TSlot{};
        s.used = true;
        s.nr = fnext;
        s.order = ++forder;
        s.row = &row;
        return s.nr;
    }
    return 0;
}

void TCommandTracker::OnEvent(uint8_t event, uint8_t datum, uint16_t msgnr, uint16_t command) {
    std::lock_guard lock(fm);
    const kx_event_row* e = kx_find_event(event);
    TSlot* slot = nullptr;
    if (event == event_getSDElement) {
        // The histogram entry carries its data where the command number would be: it answers
        // the oldest command waiting for it (it goes to the requester alone).
        for (TSlot& s : fslots) {
            if (!s.used || s.done || kx_command_outcome(s.row, event, datum) != kxo_ok) continue;
            if (slot == nullptr || s.order < slot->order) slot = &s;
        }
    } else {
        slot = find(msgnr);
        // An event that also goes to other clients carries their requester's number: it is
        // ours only with our command's code.
        if (slot != nullptr && (e == nullptr || e->delivery != kxdel_requester) &&
            command != slot->row->code)
            slot = nullptr;
    }
    if (slot == nullptr || slot->done) return;
    const auto r = ResultOfEvent(*slot->row, event, datum);
    if (!r) return;
    slot->result = *r;
    slot->done = true;
    fcv.notify_all();
}

void TCommandTracker::ServerGone(uint8_t event) {
    std::lock_guard lock(fm);
    for (TSlot& s : fslots) {
        if (!s.used || s.done) continue;
        s.result = TCommandResult{TResultKind::ServerGone, event, 0, {}};
        s.done = true;
    }
    fcv.notify_all();
}

TCommandResult TCommandTracker::Wait(uint16_t nr, std::chrono::milliseconds timeout) {
    std::unique_lock lock(fm);
    TSlot* slot = find(nr);
    if (slot == nullptr) return TCommandResult{TResultKind::Timeout, 0, 0, {}};
    fcv.wait_for(lock, timeout, [&] { return slot->done; });
    TCommandResult r = slot->done ? slot->result : TCommandResult{TResultKind::Timeout, 0, 0, {}};
    *slot = TSlot{};
    return r;
}

void TCommandTracker::Cancel(uint16_t nr) {
    std::lock_guard lock(fm);
    if (TSlot* s = find(nr)) *s = TSlot{};
}

std::size_t TCommandTracker::Pending() const {
    std::lock_guard lock(fm);
    std::size_t n = 0;
    for (const TSlot& s : fslots) n += s.used ? 1 : 0;
    return n;
}

}  // namespace kx::tango
