// TDyx receive side of the tables: the table blocks ('a', 'X', 'Y', 'Z') decoded entry by entry
// into the tables TDyx keeps (no shared memory: the shell copies them), with their check marks,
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

int TDyx::decodeTable(TDyxTable t, Wire::TFieldReader& r) {
    fload[t].watch = dWatchBlock;
    const bool words = t == tShg;
    const int start = words ? r.nextword() : r.nextbyte();
    const int count = words ? r.nextword() : r.nextbyte();
    if (r.err) return dErrDecode;
    if (start != fPutAdr || count != fPutSize) return dErrHeader;
    for (int j = 1; j <= count; ++j) {
        // Index (1-based) of entry j in its table.
        const int idx = t == tShg ? start - dShgFirstWave + j : start + j - 1;
        const int size = t == tShg      ? static_cast<int>(dShgEntries)
                         : t == tEnKorr ? static_cast<int>(dEnKorrEntries)
                                        : static_cast<int>(dDyeEntries);
        if (idx < 1 || idx > size) return dErrRange;
        const auto k = static_cast<std::size_t>(idx - 1);
        switch (t) {
            case tShg: {
                const std::uint16_t v = r.nextword();
                if (r.err) return dErrDecode;
                T.DYX_SHG_DataArray[k] = v;
                T.DYX_CheckArray[k] = true;
                break;
            }
            case tDyeNames: {
                const std::string_view name = r.nexttext();
                if (r.err) return dErrDecode;
                char(&d)[32] = T.ax_DyeArray[k].Designator;
                std::memset(d, 0, sizeof d);
                std::memcpy(d, name.data(), std::min(name.size(), dDyeNameMax));
                T.DyeNameCheckArray[k] = true;
                break;
            }
            case tDyeProps: {
                tx_DyeDescData e{};
                e.uc_Used = r.nextbyte();
                e.ui_StartWave = r.nextword();
                e.ui_EndWave = r.nextword();
                e.ui_PeakWave = r.nextword();
                e.ui_SHGStartWave = r.nextword();
                e.ui_SHGEndWave = r.nextword();
                if (r.err) return dErrDecode;
                T.ax_DyeArray[k].Data = e;
                T.DyePropCheckArray[k] = true;
                break;
            }
            case tEnKorr: {
                const float f = r.nextsingle();
                if (r.err) return dErrDecode;
                T.EnergyKorrArray[k] = f;
                T.EnKorrCheckArray[k] = true;
                break;
            }
        }
    }
    fload[t].next += count;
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
