// The due index's entries and set (the engine's records that can time out, ordered by the time
// their timeout runs from; CVoxlaneDueIndex.cpp): declared apart from the engine so that a record
// can keep its own entry's position, and leaves the index without a search.
//
// Threading: as the engine's due index, under the connection lock.
#pragma once

#include <cstdint>
#include <set>

#include "engine/VoxlaneNodeArena.h"

namespace Orvo {

class TalkConnectInfo;

// Ordered by the time a timeout runs from, then by the order of indexing: entries of one time
// keep it, and as the clock only moves on, a new entry goes last.
struct VoxlaneDueEntry {
    int64_t nFrom;
    uint64_t nSeq;
    TalkConnectInfo* pInfo;
    bool operator<(const VoxlaneDueEntry& other) const {
        return nFrom != other.nFrom ? nFrom < other.nFrom : nSeq < other.nSeq;
    }
};

using VoxlaneDueSet = std::set<VoxlaneDueEntry, std::less<VoxlaneDueEntry>, VoxlaneArenaAllocator<VoxlaneDueEntry>>;

}  // namespace Orvo
