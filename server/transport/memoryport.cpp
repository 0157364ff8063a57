// The in-memory port.
#include "server/transport/memoryport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

TMemoryPort::TMemoryPort(TEventLoop& loop)
    : floop(loop),
      farrived(loop, [this] { OnArrived(); }),
      fsilencetimer(loop, [this] { OnSilence(); }) {}

// The settings are stored even when the port is unchanged; reselecting the current port returns Ok
// without reopening it or dropping bytes already received.
TLineStatus TMemoryPort::SelectPort(TPort p, const TLineSettings& s) {
    fsettings = s;
    if (p == fport) return {};
    fport = p;
    // A switch drops unread bytes and any pending silence hand-over of the old port.
    fopen = false;
    frx.clear();
    fsilencetimer.Stop();
    if (p == NoPort) return {};
    if (!fpresent) {
        // As a serial port with a missing device: selected, waited for (Restore opens it).
        if (flistener) flistener->LineDevice(false);
        return {TLineResult::OpenFailed, ENOENT};
    }
    fopen = true;
    return {};
}

TLineStatus TMemoryPort::WriteBytes(std::string_view bytes) {
    if (!fopen) return {TLineResult::NotOpen, 0};
    if (!fwritefail.Ok()) return fwritefail;
    ftx.append(bytes);
    return {};
}

std::size_t TMemoryPort::TakeBytes(char* dst, std::size_t n) {
    // Oldest bytes go first; `n` is clamped to what is queued, so an empty queue yields 0.
    n = std::min(n, frx.size());
    std::memcpy(dst, frx.data(), n);
    frx.erase(0, n);
    return n;
}

// Stamps the last byte's time for the silence measure and raises the signal, so the notice comes
// later on the loop and never inside Feed itself.
void TMemoryPort::Feed(std::string_view bytes) {
    if (!fopen || bytes.empty()) return;
    frx.append(bytes);
    flastbyte = floop.NowMs();
    ++fsignals;
    farrived.Raise();
}

std::string TMemoryPort::TakeWritten() {
    return std::exchange(ftx, std::string());
}

void TMemoryPort::Lose() {
    if (!fopen) return;
    fopen = false;
    frx.clear();
    fsilencetimer.Stop();
    if (flistener) flistener->LineDevice(false);
}

void TMemoryPort::Restore() {
    if (fopen || fport == NoPort) return;
    fopen = true;
    if (flistener) flistener->LineDevice(true);
}

void TMemoryPort::InjectErrors(uint16_t errors) {
    if (fopen && flistener) flistener->LineErrors(errors);
}

void TMemoryPort::OnArrived() {
    if (frx.empty()) return;
    // An event character anywhere in the queue hands over everything queued, not just up to that
    // byte.
    if (fsettings.receive &&
        frx.find(static_cast<char>(fsettings.eventbyte)) != std::string::npos) {
        fsilencetimer.Stop();
        if (flistener) flistener->LineReceived(TLineNotice::EventChar, frx.size());
        return;
    }
    // A running timer is left alone so that later bytes do not push it back; OnSilence measures
    // from the last byte instead. The +1 is needed because a hand-over needs silence strictly
    // longer than fsilence.
    if (!fsilencetimer.Active()) fsilencetimer.Start(fsilence + 1, false);
}

void TMemoryPort::OnSilence() {
    // Example with fsilence 200: bytes at 1000 start a 201 ms timer; a byte at 1100 makes it find
    // 101 ms at 1201, so it rearms for 100 and hands over at 1301.
    const uint32_t silent = floop.NowMs() - flastbyte;
    if (silent <= fsilence) {
        fsilencetimer.Start(fsilence + 1 - silent, false);  // bytes came in meanwhile
        return;
    }
    if (!frx.empty() && flistener) flistener->LineReceived(TLineNotice::Silence, frx.size());
}
