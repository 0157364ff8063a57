// The serial line as the devices see it: splits the received bytes into request frames,
// hands each to the addressed device (laser '!' and memory reads, dye module '%'),
// applies the injected line faults, and paces the replies at the line's byte rate.
// Pure: no I/O besides the optional frame log; time is passed in by the caller.
#pragma once

#include "DyeModel.h"
#include "FrameLog.h"
#include "LaserModel.h"

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <optional>
#include <random>

namespace lasersim {

struct LineConfig {
    const LaserProfile* laser = nullptr;  // required
    const DyeProfile* dye = nullptr;      // nullptr: no dye module on the line
    bool dyeTriggerGenerator = false;     // dye module reports its trigger generator
    uint32_t seed = 1;
    int baud = 9600;             // 0: no byte-time pacing and no turnaround
    Micros turnaround = 2000;    // controller reaction time before a reply (with pacing)
    Micros warmUp = 30'000'000;  // laser warm-up
    int64_t clockEpoch = 0;      // controller clock at time 0 (seconds since 1970)
};

// A period of a line fault: active from `from` until `until` (exclusive).
struct FaultWindow {
    static constexpr Micros kForever = std::numeric_limits<Micros>::max();
    Micros from = kForever;
    Micros until = kForever;
    bool active(Micros now) const { return now >= from && now < until; }
    // Starts at `now` for `duration` (0: until cleared).
    void start(Micros now, Micros duration) {
        from = now;
        until = duration > 0 ? now + duration : kForever;
    }
    void clear() { from = until = kForever; }
};

struct LineFaults {
    double corruptRate = 0.0;  // share of replies whose checksum is spoiled
    double dropRate = 0.0;     // share of replies never sent
    double garbageRate = 0.0;  // share of replies preceded by garbage bytes
    Micros extraDelay = 0;     // added to every reply's turnaround
    // Command letters of laser requests that are carried out but never answered (the reply
    // lost after the laser acted).
    std::string muted;
    FaultWindow silent;  // the line is dead (a pulled cable)
    FaultWindow boot;    // the laser controller sits in its boot loader
    FaultWindow closed;  // the pseudo-terminal is closed
};

class LineDevice {
public:
    LineDevice(const LineConfig& config, FrameLog* log);

    // Bytes received from the server at `now`.
    void receive(const uint8_t* data, std::size_t n, Micros now);
    // Moves the devices and the fault schedule to `now`.
    void advance(Micros now);
    // Copies the reply bytes due by `now` into `out`; returns their number.
    std::size_t takeDue(Micros now, uint8_t* out, std::size_t cap);
    // Earliest time after `now` at which something is due (output or a fault edge), or
    // FaultWindow::kForever.
    Micros nextEvent(Micros now) const;
    bool outputPending() const { return segCount_ > 0; }
    // Drops pending output and any half-received frame (the line was closed).
    void resetLine(Micros now);

    LineFaults& faults() { return faults_; }
    LaserModel& laser() { return laser_; }
    DyeModel* dye() { return dye_ ? &*dye_ : nullptr; }
    FrameLog* log() { return log_; }
    const LineConfig& config() const { return config_; }
    uint64_t requests() const { return requests_; }

private:
    void dispatch(Micros now);
    void send(const Reply& reply, const char* device, Micros now);
    bool roll(double rate);
    bool enqueue(const char* bytes, std::size_t n, Micros ready);
    Micros byteTime(std::size_t n) const;

    LineConfig config_;
    FrameLog* log_;
    LaserModel laser_;
    std::optional<DyeModel> dye_;
    LineFaults faults_;
    std::mt19937 faultRng_;
    Reply reply_;
    Micros now_ = 0;
    uint64_t requests_ = 0;

    // Frame being received.
    std::array<char, 600> in_{};
    std::size_t inLen_ = 0;
    bool discarding_ = false;  // an overlong frame is skipped up to its CR
    std::size_t garbageIn_ = 0;

    // Reply bytes waiting for the line, as segments in a byte ring.
    static constexpr std::size_t kRing = 1 << 16;
    static constexpr std::size_t kSegments = 512;
    struct Segment {
        Micros start;
        std::size_t len;
    };
    std::array<uint8_t, kRing> ring_{};
    std::size_t ringHead_ = 0, ringLen_ = 0;
    std::array<Segment, kSegments> seg_{};
    std::size_t segHead_ = 0, segCount_ = 0, segSent_ = 0;
    Micros lineFree_ = 0;  // when the last queued byte has left
};

}  // namespace lasersim
