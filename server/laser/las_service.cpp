// TLas service requests: EEPROM word and block reads and writes, counter and gas operations,
// generic block transfers, and the logger read-out sequence.
#include <algorithm>
#include <cstring>

#include "server/laser/las.h"

namespace Laser {

namespace {

// Largest data count of a block transfer: the data field of tZRL_EE_SendData, which is also
// what fits into one request slot.
constexpr std::uint8_t dMaxBlockData = sizeof(tconv);
// Compilation stops if tconv changes size, so the 128-count limits checked in SendEE2 and
// SendLoggerService stay tied to the data field.
static_assert(dMaxBlockData == 128);

}  // namespace

// Every request here follows the same steps: accept the slot (busy if it is taken), build the
// frame into it, then commit it with its owner. Each pair gives a value and its field width: 2 for
// the byte values, 4 for the word value.
TSendResult TLas::SendEE(std::uint8_t pw, std::uint8_t address, std::uint16_t value, town own) {
    if (!accept(KWREE)) return TSendResult::busy;
    buildcharfields(slot(KWREE), 'a', 'W',
                    {{FAccess.wPWEEByte, 2}, {pw, 2}, {address, 2}, {value, 4}});
    return commit(KWREE, own);
}

TSendResult TLas::ReadEE(std::uint8_t address, town own) {
    if (!accept(KRDEE)) return TSendResult::busy;
    // The address is followed by a zero word of width 4.
    buildcharfields(slot(KRDEE), 'a', 'R', {{address, 2}, {0, 4}});
    return commit(KRDEE, own);
}

TSendResult TLas::ReadEE2(std::uint16_t address, std::uint16_t count, town own) {
    if (!accept(KRDEE)) return TSendResult::busy;
    // The access code depends on the firmware's capabilities, not on the caller.
    const std::uint16_t code = C.secondEECode ? FAccess.wPWEE2 : FAccess.wPWEE1;
    // The address goes low byte first, and only the low byte of count is sent. For example,
    // address 0x1234 with count 300 sends 0x34, 0x12 and 44.
    buildkomcharword3byte(slot(KRDEE), 'a', 'R', code, static_cast<std::uint8_t>(address & 0xFF),
                          static_cast<std::uint8_t>(address >> 8),
                          static_cast<std::uint8_t>(count & 0xFF));
    return commit(KRDEE, own);
}

TSendResult TLas::UpdateEECounter(std::uint8_t pw, town own) {
    if (!accept(KUPCEE)) return TSendResult::busy;
    buildcharfields(slot(KUPCEE), 'a', 'U',
                    {{FAccess.wPWEEByte, 2}, {pw, 2}, {FAccess.wPWServiceByte, 2}});
    return commit(KUPCEE, own);
}

// ResetServiceCount, ResetNewFillCount and SetGasSelect all use the KRESSERVICE slot. While one of
// them is pending, the other two return busy. They differ only in the sub-type letter, and
// SetGasSelect adds the gas byte.
TSendResult TLas::ResetServiceCount(std::uint16_t pw, town own) {
    if (!accept(KRESSERVICE)) return TSendResult::busy;
    buildcharfields(slot(KRESSERVICE), 'b', 'S', {{pw, 4}, {FAccess.wPWServiceByte, 2}});
    return commit(KRESSERVICE, own);
}

TSendResult TLas::ResetNewFillCount(std::uint16_t pw, town own) {
    if (!accept(KRESSERVICE)) return TSendResult::busy;
    buildcharfields(slot(KRESSERVICE), 'b', 'N', {{pw, 4}, {FAccess.wPWServiceByte, 2}});
    return commit(KRESSERVICE, own);
}

TSendResult TLas::SetGasSelect(std::uint16_t pw, std::uint8_t gas, town own) {
    if (!accept(KRESSERVICE)) return TSendResult::busy;
    buildcharfields(slot(KRESSERVICE), 'b', 'G', {{pw, 4}, {FAccess.wPWServiceByte, 2}, {gas, 2}});
    return commit(KRESSERVICE, own);
}

TSendResult TLas::GetEEBlock(town own) {
    if (!accept(KGETEEBLOCK)) return TSendResult::busy;
    // This read sends the fixed wPWEE1 code in the single-block slot that GetEEBlock2 also uses
    // without the energy monitor.
    buildKomCharWord(slot(KGETEEBLOCK), 'a', 'B', FAccess.wPWEE1);
    return commit(KGETEEBLOCK, own);
}

// Busy while any part of a read of the block is still to come, like every
// other request: a part pending or out, or a part answered whose follow-up the next status
// reply marks. A second read taken over the first would leave its requester without an answer.
TSendResult TLas::GetEEBlock2(std::uint16_t pw, town own) {
    // With the energy monitor, the block is read in three parts, L, M and N. Only part L is sent
    // now.
    if (C.pemData) {
        // These flags mark a follow-up part that a status reply has already asked for but that is
        // not yet queued.
        if (bDoSendGetEEBLOCK2 || bDoSendGetEEBLOCK3) return TSendResult::busy;
        for (tsendcom k : {KGETEEBLOCK1, KGETEEBLOCK2, KGETEEBLOCK3})
            if (sendenab[k] || fsendcom == k) return TSendResult::busy;
        // All three frames are built now with the same password, so the later parts need no
        // rebuilding when they are released.
        buildKomCharWord(slot(KGETEEBLOCK1), 'a', 'L', pw);
        buildKomCharWord(slot(KGETEEBLOCK2), 'a', 'M', pw);
        buildKomCharWord(slot(KGETEEBLOCK3), 'a', 'N', pw);
        // The later parts get the owner and terms now, so their answers reach the requester of
        // part L.
        comowner[KGETEEBLOCK2] = own;
        comowner[KGETEEBLOCK3] = own;
        fterms[KGETEEBLOCK2] = fterms[KGETEEBLOCK3] = TermsFor(own);
        return commit(KGETEEBLOCK1, own);
    }
    // Without the energy monitor, the whole block comes in one B request that carries the caller's
    // password.
    if (!accept(KGETEEBLOCK)) return TSendResult::busy;
    buildKomCharWord(slot(KGETEEBLOCK), 'a', 'B', pw);
    return commit(KGETEEBLOCK, own);
}

// Refused unless the count fits, the mode and (for the text kinds) every character can stand in
// a frame, and the kind is one of the five; checked before the slot, whose frame is built next.
TSendResult TLas::SendEE2(const tZRL_EE_SendData& data, town own) {
    const std::uint8_t n = data.count;
    const std::uint16_t pw = data.pw;
    const std::uint8_t* bytes = data.data.data;
    const char* chars = reinterpret_cast<const char*>(bytes);
    // n may be 0 to 128. sel picks one of five frame kinds, and any other value is refused.
    if (n > dMaxBlockData || !framesafe(data.mode) || data.sel < 1 || data.sel > 5)
        return TSendResult::refused;
    // Only kinds 2 and 4 send the data as characters, so only they need each of the n bytes
    // checked.
    if ((data.sel == 2 || data.sel == 4) && !std::all_of(chars, chars + n, framesafe))
        return TSendResult::refused;
    if (!accept(KSENDEE2)) return TSendResult::busy;
    // Kinds 1 and 5 send binary data, and kinds 2 and 4 send text. Kinds 1 and 2 use type 'a', and
    // kinds 4 and 5 use 'Q'. Kind 3 is a binary read with type 'a' and no com field.
    switch (data.sel) {
        case 1:
            BuildComEEBinData(slot(KSENDEE2), 'a', data.mode, pw, data.com, n, bytes);
            break;
        case 2:
            BuildComEEAscData(slot(KSENDEE2), 'a', data.mode, pw, data.com, n, chars);
            break;
        case 3:
            BuildComEEBinDataRead(slot(KSENDEE2), 'a', data.mode, pw, n, bytes);
            break;
        case 4:
            BuildComEEAscData(slot(KSENDEE2), 'Q', data.mode, pw, data.com, n, chars);
            break;
        case 5:
            BuildComEEBinData(slot(KSENDEE2), 'Q', data.mode, pw, data.com, n, bytes);
            break;
        default:
            return TSendResult::refused;
    }
    return commit(KSENDEE2, own);
}

TSendResult TLas::SendLoggerService(const tZRL_EE_SendData& data, town own) {
    // The data goes as binary with type 'c', so only the count and the mode are checked.
    if (data.count > dMaxBlockData || !framesafe(data.mode)) return TSendResult::refused;
    if (!accept(KSENDLOGGER)) return TSendResult::busy;
    BuildComEEBinDataRead(slot(KSENDLOGGER), 'c', data.mode, data.pw, data.count, data.data.data);
    return commit(KSENDLOGGER, own);
}

// ---- logger read-out ----

TSendResult TLas::StartGetLoggerData(town own) {
    // Firmware without the logger never takes it; a read-out running or the laser on keeps
    // the next one waiting.
    if (!C.logger) return TSendResult::refused;
    if (bLoggerDataActiv || S.LasOn) return TSendResult::busy;
    // Requests already queued are dropped before the read-out starts.
    DropRequests();
    // Requests left from an earlier read-out are stale now.
    sendenab[KGETLOG1] = false;
    sendenab[KGETLOG2] = false;
    // If the event count has reached the ring size, the whole ring of dLoggerRecords records is
    // read, starting at index e. Otherwise e+2 records are read from index 0: for example, 3
    // events give 5 records read from 0.
    const std::uint16_t e = S.LoggerEvents;
    if (e > dLoggerRecords - 1) {
        S.ActLogReadingCount = dLoggerRecords;
        ui_ActLogSendIdx = ui_ActLogReadingOffset = e;
    } else {
        S.ActLogReadingCount = static_cast<std::uint16_t>(e + 2);
        ui_ActLogSendIdx = ui_ActLogReadingOffset = 0;
    }
    bLoggerDataActiv = true;
    setStatusFlag(maskN_GetLogDataActiv, true);
    // The log area is cleared, so records that never arrive read as zero.
    std::memset(logarea(), 0, dLoggerAreaSize);
    // The read index starts at the first send index. The gap between the two indexes paces the
    // requests in CheckLoggerDataCommand.
    ui_ActReadedIdx = ui_ActLogSendIdx;
    // There are two counters. The error time-out is renewed each time a request is taken. The
    // record counter is the idle countdown that ends the read-out once nothing is left to request.
    ui_LoggerActiveTimeOutCounter = dLoggerErrorActiveTimeOut;
    ui_LoggerRecCount = dLoggerActiveTimeOut;
    // When only one record is left, the single-record request is used.
    return S.ActLogReadingCount > 1 ? BuildGetLoggerCom1(own) : BuildGetLoggerCom2(own);
}

// Two consecutive records are requested in one slot: the second frame is appended right after the
// first. Both indexes wrap at dLoggerRecords, so with the send index at dLoggerRecords-1 the pair
// is that index and 0, and the next send index is 1.
TSendResult TLas::BuildGetLoggerCom1(town own) {
    if (!accept(KGETLOG1)) return TSendResult::busy;
    TFrameText second{};
    const std::uint16_t k1 = ui_ActLogSendIdx;
    ui_ActLogSendIdx = static_cast<std::uint16_t>((ui_ActLogSendIdx + 1) % dLoggerRecords);
    const std::uint16_t k2 = ui_ActLogSendIdx;
    ui_ActLogSendIdx = static_cast<std::uint16_t>((ui_ActLogSendIdx + 1) % dLoggerRecords);
    buildkomcharbytewordword(slot(KGETLOG1), 'c', 'D', FAccess.dpw_LoggerEE2, k1);
    buildkomcharbytewordword(second, 'c', 'D', FAccess.dpw_LoggerEE2, k2);
    const std::size_t len1 = frameview(sendcomand[KGETLOG1]).size();
    const std::string_view f2 = frameview(second);
    // This copy overwrites the first frame's terminating zero, and the zero written after it ends
    // the combined pair.
    std::copy(f2.begin(), f2.end(), sendcomand[KGETLOG1].begin() + static_cast<long>(len1));
    sendcomand[KGETLOG1][len1 + f2.size()] = '\0';
    const std::uint16_t count = S.ActLogReadingCount;
    // The remaining count drops by two and never below zero, so a count of 1 ends at 0.
    S.ActLogReadingCount = static_cast<std::uint16_t>(count > 2 ? count - 2 : 0);
    return commit(KGETLOG1, own);
}

TSendResult TLas::BuildGetLoggerCom2(town own) {
    if (!accept(KGETLOG2)) return TSendResult::busy;
    buildkomcharbytewordword(slot(KGETLOG2), 'c', 'D', FAccess.dpw_LoggerEE2, ui_ActLogSendIdx);
    ui_ActLogSendIdx = static_cast<std::uint16_t>((ui_ActLogSendIdx + 1) % dLoggerRecords);
    const std::uint16_t count = S.ActLogReadingCount;
    // The count never goes below zero.
    if (count > 0) S.ActLogReadingCount = static_cast<std::uint16_t>(count - 1);
    return commit(KGETLOG2, own);
}

void TLas::stoplogger() {
    bLoggerDataActiv = false;
    setStatusFlag(maskN_GetLogDataActiv, false);
    // Only slots still enabled are dropped.
    for (tsendcom k : {KGETLOG1, KGETLOG2})
        if (sendenab[k]) dropslot(k);
}

void TLas::CheckLoggerDataCommand() {
    if (!bLoggerDataActiv) return;
    // Each call while active counts the error time-out down. Reaching zero aborts the read-out and
    // fires the error event.
    if (ui_LoggerActiveTimeOutCounter > 0) --ui_LoggerActiveTimeOutCounter;
    if (ui_LoggerActiveTimeOutCounter == 0) {
        stoplogger();
        fire(OnGetLoggerDataEe_Error);
        return;
    }
    // Nothing new is queued while a logger request is still pending.
    if (sendenab[KGETLOG1] || sendenab[KGETLOG2]) return;
    const std::uint16_t remaining = S.ActLogReadingCount;
    if (remaining > 0) {
        // The gap is the number of records requested but not yet read, taken modulo the ring. For
        // example, send index 10 and read index 6 give a gap of 4. Send index 2 with read index
        // dLoggerRecords-3 gives a gap of 5.
        const std::size_t gap = (ui_ActLogSendIdx % dLoggerRecords + dLoggerRecords -
                                 ui_ActReadedIdx % dLoggerRecords) %
                                dLoggerRecords;
        TSendResult queued = TSendResult::busy;
        // A gap below 5 allows a pair, or a single request if one record is left. A gap of 5 to 7
        // allows only a single request. Above 7, this call sends nothing.
        if (gap < 5)
            queued = remaining > 1 ? BuildGetLoggerCom1(nilown) : BuildGetLoggerCom2(nilown);
        else if (gap <= 7)
            queued = BuildGetLoggerCom2(nilown);
        // The error time-out is renewed only when a request was actually taken, so a stalled
        // read-out still times out.
        if (queued == TSendResult::taken) ui_LoggerActiveTimeOutCounter = dLoggerErrorActiveTimeOut;
        ui_LoggerRecCount = dLoggerActiveTimeOut;
        return;
    }
    // Once every record is requested, the idle countdown runs. When it reaches zero, the read-out
    // ends with the success event.
    if (--ui_LoggerRecCount <= 0) {
        bLoggerDataActiv = false;
        setStatusFlag(maskN_GetLogDataActiv, false);
        fire(OnGetLoggerDataEE);
    }
}

}  // namespace Laser
