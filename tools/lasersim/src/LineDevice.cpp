// The serial line as the devices see it (see LineDevice.h).
#include "LineDevice.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace lasersim {
namespace {

constexpr char kStx = 0x02;
constexpr char kCr = '\r';
constexpr int64_t kBitsPerByte = 10;         // start, 8 data, stop
constexpr std::size_t kTxBufferReplies = 8;  // replies the controller can hold unsent

}  // namespace

// The fault generator is seeded from the same seed as the laser, so a given seed repeats both the
// laser's noise and every fault roll.
LineDevice::LineDevice(const LineConfig& config, FrameLog* log)
    : config_(config),
      log_(log),
      laser_(*config.laser, config.seed, config.warmUp, config.clockEpoch),
      faultRng_(config.seed ^ 0x9E3779B9u) {
    // Without a dye profile dye_ stays empty, and '#%' frames then find no device.
    if (config.dye != nullptr) {
        dye_.emplace(*config.dye);
        dye_->setTriggerGenerator(config.dyeTriggerGenerator);
    }
}

Micros LineDevice::byteTime(std::size_t n) const {
    // Baud 0 turns pacing off, so bytes take no time. Otherwise the time rounds up: 10 bytes at
    // 9600 baud are 100 bits, 100,000,000 / 9600 = 10416.67, so 10417 µs.
    if (config_.baud <= 0) return 0;
    return (static_cast<Micros>(n) * kBitsPerByte * 1'000'000 + config_.baud - 1) / config_.baud;
}

// Rates at or beyond 0 and 1 decide without drawing, so they consume no random numbers and leave
// later rolls unchanged.
bool LineDevice::roll(double rate) {
    if (rate <= 0.0) return false;
    if (rate >= 1.0) return true;
    return std::uniform_real_distribution<double>(0.0, 1.0)(faultRng_) < rate;
}

void LineDevice::advance(Micros now) {
    // An earlier `now` is treated as the last time seen, so the models only ever move forward.
    if (now < now_) now = now_;
    now_ = now;
    // The laser changes into or out of boot only when the window's state differs from the laser's,
    // so each change is logged once.
    const bool boot = faults_.boot.active(now);
    if (boot && !laser_.inBoot()) {
        laser_.enterBoot();
        if (log_) log_->note(now, "laser enters boot mode");
    } else if (!boot && laser_.inBoot()) {
        laser_.leaveBoot();
        if (log_) log_->note(now, "laser leaves boot mode");
    }
    laser_.advance(now);
    // The dye module is pumped with the laser's last pulse energy only while the laser fires, so
    // it is advanced after the laser.
    if (dye_) {
        dye_->setPumpEnergy(laser_.firing() ? laser_.lastEnergy() : 0.0);
        dye_->advance(now);
    }
}

void LineDevice::receive(const uint8_t* data, std::size_t n, Micros now) {
    advance(now);
    for (std::size_t i = 0; i < n; ++i) {
        const char c = static_cast<char>(data[i]);
        // After an overlong frame, bytes are dropped up to and including its CR.
        if (discarding_) {
            if (c == kCr) discarding_ = false;
            continue;
        }
        // A frame can only start with '#' or STX, so dispatch never sees an empty frame. Lone CRs
        // between frames are not counted as noise.
        if (inLen_ == 0 && c != '#' && c != kStx) {
            // Noise between frames: counted and noted once per run.
            if (c != kCr) ++garbageIn_;
            continue;
        }
        if (c == kCr) {
            dispatch(now);
            inLen_ = 0;
            continue;
        }
        // A frame that fills all of in_ without a CR is dropped whole, and the rest up to its CR
        // is skipped.
        if (inLen_ == in_.size()) {
            if (log_) log_->note(now, "overlong request discarded");
            inLen_ = 0;
            discarding_ = true;
            continue;
        }
        in_[inLen_++] = c;
    }
}

void LineDevice::dispatch(Micros now) {
    const std::string_view frame(in_.data(), inLen_);
    if (garbageIn_ > 0 && log_) {
        char text[64];
        std::snprintf(text, sizeof text, "%zu stray bytes before request", garbageIn_);
        log_->note(now, text);
    }
    garbageIn_ = 0;
    ++requests_;

    const char* device = "---";
    bool toLaser = false, toDye = false;
    // STX and '#!' frames go to the laser; '#%' frames go to the dye module only when one is
    // fitted.
    if (frame[0] == kStx) {
        toLaser = true;
    } else if (frame.size() >= 2 && frame[1] == '!') {
        toLaser = true;
    } else if (frame.size() >= 2 && frame[1] == '%') {
        toDye = dye_.has_value();
    }
    if (toLaser) device = "LAS";
    // A '#%' frame is logged as DYE even with no dye module fitted; it then ends as noDevice
    // below.
    if (frame.size() >= 2 && frame[0] == '#' && frame[1] == '%') device = "DYE";

    // The frame holds at most sizeof in_ bytes, so the frame plus its restored CR always fits.
    char full[sizeof in_ + 1];
    std::copy(frame.begin(), frame.end(), full);
    full[frame.size()] = kCr;
    if (log_) log_->request(now, device, std::string_view(full, frame.size() + 1));

    if (!toLaser && !toDye) {
        if (log_) log_->state(now, FrameLog::State::noDevice, "no device answers this address");
        return;
    }
    // On a silent line the request is still logged, but no device handles it.
    if (faults_.silent.active(now)) {
        if (log_) log_->state(now, FrameLog::State::silent, "line silent: no reply");
        return;
    }
    if (log_) log_->endState(now, FrameLog::State::silent);
    // Counted on queued segments, so pending garbage segments take places too; the request is then
    // not handed to the laser model.
    if (toLaser && segCount_ >= kTxBufferReplies) {
        // The controller's transmit buffer is full: it can only say so.
        reply_.clear();
        reply_.line.raw("\x1B\x1B");
        reply_.line.put(kErrTxFull);
        reply_.line.put(kCr);
        reply_.kind = ReplyKind::Error;
    } else if (toLaser)
        laser_.handle(frame, reply_);
    else
        dye_->handle(frame, reply_);
    // The muted letter is matched against the fourth byte of a '#' laser frame, after the model
    // has already acted on it.
    if (toLaser && frame.size() > 3 && frame[0] == '#' &&
        faults_.muted.find(frame[3]) != std::string::npos) {
        if (log_) log_->note(now, "carried out, reply withheld");
        return;
    }
    send(reply_, device, now);
}

void LineDevice::send(const Reply& reply, const char* device, Micros now) {
    if (reply.kind == ReplyKind::None) return;
    // A dropped reply takes no time on the line, and the corruption and garbage rolls are skipped
    // for it.
    if (roll(faults_.dropRate)) {
        if (log_) log_->note(now, "reply dropped");
        return;
    }
    char out[ReplyBuffer::kCapacity];
    const std::size_t n = reply.line.size();
    std::copy_n(reply.line.data(), n, out);
    if (roll(faults_.corruptRate)) {
        // Spoil the checksum: its last digit of a data reply, the check of a short reply.
        std::size_t pos = 0;
        // pos stays 0 for other kinds or short replies, and then nothing is spoiled.
        if (reply.kind == ReplyKind::Data && n >= 3) pos = n - 2;
        if (reply.kind == ReplyKind::Short && n >= 7) pos = 6;
        if (pos != 0) {
            const int d = hexDigit(out[pos]);
            // The digit is replaced by the next hex digit, F wrapping to 0; '9' becomes 'A'.
            out[pos] = "0123456789ABCDEF"[(d + 1) & 0xF];
            if (log_) log_->note(now, "reply checksum corrupted");
        }
    }
    // Turnaround applies only with pacing; with baud 0 a reply is ready at once plus any extra
    // delay.
    Micros ready = now + faults_.extraDelay + (config_.baud > 0 ? config_.turnaround : 0);
    if (roll(faults_.garbageRate)) {
        char junk[8];
        // One to eight random bytes, with any CR replaced so the garbage holds none.
        const std::size_t count = 1 + faultRng_() % sizeof junk;
        for (std::size_t i = 0; i < count; ++i) {
            char b = static_cast<char>(faultRng_() & 0xFF);
            if (b == kCr) b = '?';
            junk[i] = b;
        }
        // The garbage is queued first with the same ready time, so the reply follows directly
        // after it on the line.
        const Micros junkStart = std::max(ready, lineFree_);
        if (enqueue(junk, count, ready) && log_)
            log_->reply(junkStart, "---", std::string_view(junk, count));
    }
    const Micros start = std::max(ready, lineFree_);
    // If the queue is full the reply is lost, but garbage already queued stays.
    if (!enqueue(out, n, ready)) {
        if (log_) log_->note(now, "reply lost: output queue full");
        return;
    }
    if (log_) log_->reply(start, device, std::string_view(out, n));
}

bool LineDevice::enqueue(const char* bytes, std::size_t n, Micros ready) {
    // All or nothing: bytes are stored only when they and a segment slot both fit, so ring and
    // segments stay in step.
    if (segCount_ == kSegments || ringLen_ + n > kRing) return false;
    for (std::size_t i = 0; i < n; ++i)
        ring_[(ringHead_ + ringLen_ + i) % kRing] = static_cast<uint8_t>(bytes[i]);
    ringLen_ += n;
    // Each segment starts when it is ready or when the previous one has left, whichever is later.
    const Micros start = std::max(ready, lineFree_);
    seg_[(segHead_ + segCount_) % kSegments] = {start, n};
    ++segCount_;
    lineFree_ = start + byteTime(n);
    return true;
}

std::size_t LineDevice::takeDue(Micros now, uint8_t* out, std::size_t cap) {
    std::size_t copied = 0;
    while (segCount_ > 0 && copied < cap) {
        const Segment& s = seg_[segHead_];
        // Only the oldest segment is sent from, so output keeps its queued order.
        if (now < s.start) break;
        std::size_t due = s.len - segSent_;
        if (config_.baud > 0) {
            const auto elapsed = static_cast<int64_t>(now - s.start);
            // A byte is due once its start time has come: at 9600 baud a byte lasts 1041.67 µs, so
            // one byte is due at elapsed 0 and two at elapsed 1042.
            const auto byBits =
                static_cast<std::size_t>(elapsed * config_.baud / (kBitsPerByte * 1'000'000)) + 1;
            due = std::min(due, byBits > segSent_ ? byBits - segSent_ : 0);
        }
        due = std::min(due, cap - copied);
        if (due == 0) break;
        for (std::size_t i = 0; i < due; ++i) out[copied + i] = ring_[(ringHead_ + i) % kRing];
        ringHead_ = (ringHead_ + due) % kRing;
        ringLen_ -= due;
        copied += due;
        segSent_ += due;
        // A finished segment frees its slot, and the next one starts from its first byte.
        if (segSent_ == s.len) {
            segHead_ = (segHead_ + 1) % kSegments;
            --segCount_;
            segSent_ = 0;
        }
    }
    return copied;
}

Micros LineDevice::nextEvent(Micros now) const {
    Micros next = FaultWindow::kForever;
    if (segCount_ > 0) {
        const Segment& s = seg_[segHead_];
        Micros t = s.start;
        // With pacing, the next byte is due at the segment start plus the rounded-up time of the
        // bytes already sent, matching takeDue.
        if (config_.baud > 0 && segSent_ > 0)
            t = s.start +
                (static_cast<Micros>(segSent_) * kBitsPerByte * 1'000'000 + config_.baud - 1) /
                    config_.baud;
        next = std::max(t, now);
    }
    // Only future edges count; a cleared window at kForever adds nothing.
    for (const FaultWindow* w : {&faults_.silent, &faults_.boot, &faults_.closed}) {
        if (w->from > now) next = std::min(next, w->from);
        if (w->until > now) next = std::min(next, w->until);
    }
    return next;
}

void LineDevice::resetLine(Micros now) {
    // Faults and device state are kept; new output may start at `now`.
    ringHead_ = ringLen_ = 0;
    segHead_ = segCount_ = segSent_ = 0;
    lineFree_ = now;
    inLen_ = 0;
    discarding_ = false;
    garbageIn_ = 0;
}

}  // namespace lasersim
