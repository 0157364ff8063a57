// TDyx receive side of the tables: the table blocks ('a', 'X', 'Y', 'Z') as DecodeTableBlock read
// them applied to the tables TDyx keeps (no shared memory: the shell copies them),
// the block-by-block loaders and the once-a-second watch that starts, restarts and (after the
// module was away) repeats the loads.
#include <algorithm>
#include <cstring>

#include "server/dyemodule/dyx.h"

namespace Dyx {

namespace {

constexpr town nobody{0, 0, 0};

// Per table: first entry (wavelength for the SHG table, index else), last entry, block size.
struct TTableShape {
    int first;
    int last;
    int block;
};

constexpr TTableShape kShape[dTableCount] = {
    {dShgFirstWave, dShgLastWave, static_cast<int>(dShgBlock)},
    {1, static_cast<int>(dDyeEntries), static_cast<int>(dNameBlock)},
    {1, static_cast<int>(dDyeEntries), static_cast<int>(dPropBlock)},
    {1, static_cast<int>(dEnKorrEntries), static_cast<int>(dEnKorrBlock)},
};

}  // namespace

const TNotifyEvent& TDyx::tablenotification(TDyxTable t) const {
    switch (t) {
        case tShg:
            return OnGetSHGArray;
        case tDyeNames:
            return OnGetDyeNameArray;
        case tDyeProps:
            return OnGetDyePropertiesArray;
        case tEnKorr:
            break;
    }
    return OnGetEnergyKorrArray;
}

// The block's entries go into the tables as the decoder read them, also those before a bad
// entry; only a good block moves the loader on.
int TDyx::applytable(TDyxTable t, std::string_view payload) {
    fload[t].watch = dWatchBlock;
    const TDyxTablesDecoded x = DecodeTableBlock(payload, t, fPutAdr, fPutSize, T);
    T = x.tables;
    if (x.code != dErrNone) return x.code;
    fload[t].next += fPutSize;
    fBlock = t;
    return dErrNone;
}

void TDyx::blockdone(TDyxTable t) {
    TTableLoader& l = fload[t];
    if (l.next <= kShape[t].last) {
        requestblock(t);
        return;
    }
    l.watch = 0;
    bool all = false;
    switch (t) {
        case tShg:
            all = std::ranges::all_of(T.DYX_CheckArray, [](bool b) { return b; });
            break;
        case tDyeNames:
            all = std::ranges::all_of(T.DyeNameCheckArray, [](bool b) { return b; });
            break;
        case tDyeProps:
            all = std::ranges::all_of(T.DyePropCheckArray, [](bool b) { return b; });
            break;
        case tEnKorr:
            all = std::ranges::all_of(T.EnKorrCheckArray, [](bool b) { return b; });
            break;
    }
    if (all) {
        l.filled = true;
        fReport = &tablenotification(t);
    } else {
        StartLoading(t);  // gaps: again from the beginning
    }
}

// Blocks of the table size (the last one shorter), queued without handler or requester.
void TDyx::requestblock(TDyxTable t) {
    const int start = fload[t].next;
    const int count = std::min(kShape[t].block, kShape[t].last + 1 - start);
    switch (t) {
        case tShg:
            GetSHGArray(static_cast<std::uint16_t>(start), static_cast<std::uint16_t>(count),
                        nullptr, nobody);
            break;
        case tDyeNames:
            GetDyeNameArray(static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(count),
                            nullptr, nobody);
            break;
        case tDyeProps:
            GetDyePropertiesArray(static_cast<std::uint8_t>(start),
                                  static_cast<std::uint8_t>(count), nullptr, nobody);
            break;
        case tEnKorr:
            GetEnergyKorrArray(static_cast<std::uint8_t>(start), static_cast<std::uint8_t>(count),
                               nullptr, nobody);
            break;
    }
}

// Only firmware with the dye tables has the name, property and energy tables.
void TDyx::StartLoading(TDyxTable t) {
    TTableLoader& l = fload[t];
    if (l.watch > 0) return;
    l.watch = dWatchBlock;
    l.next = kShape[t].first;
    if (t == tShg || fcaps.dyeTables) requestblock(t);
}

void TDyx::SecondTick(bool active) {
    if (active) {
        for (std::size_t t = 0; t < dTableCount; ++t) {
            TTableLoader& l = fload[t];
            if (l.watch > 0 && --l.watch == 0) StartLoading(static_cast<TDyxTable>(t));
        }
        return;
    }
    if (ActivCounter > 0 && --ActivCounter == 0) {
        RequestSlot(kSendVersion);
        for (TTableLoader& l : fload) {
            l.filled = false;
            l.watch = dWatchReload;
        }
    }
}

}  // namespace Dyx
