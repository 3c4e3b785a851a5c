// Inside the engine: the intake's copy rules, the queue messages, the tables' node arena, the
// camera and session indexes, and Init's failure paths that the public interface cannot reach.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <chrono>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TestSync.h"
#include "engine/CVoxlane.h"
#include "plexa/PlexaTime.h"
#include "tesk/TeskTimer.h"

namespace Orvo {

class CVoxlaneTestPeer {
public:
    static void SetRegetPeriod(CVoxlane& engine, int32_t nPeriod) { engine.m_nRegetStreamTime = nPeriod; }
    // Holds the broadcast list's lock on the calling thread (re-entrant there), with the
    // connection lock taken first, as the engine's lock order wants of a thread that goes on to
    // call the operations.
    static void LockBroadCastList(CVoxlane& engine) TESK_NO_THREAD_SAFETY_ANALYSIS {
        engine.m_ConnectMutex.Lock();
        engine.m_BroadCastMutex.Lock();
    }
    static void UnlockBroadCastList(CVoxlane& engine) TESK_NO_THREAD_SAFETY_ANALYSIS {
        engine.m_BroadCastMutex.Unlock();
        engine.m_ConnectMutex.Unlock();
    }
    // Holds the connection lock on the calling thread, as an application thread inside StopTalk.
    static void LockConnections(CVoxlane& engine) TESK_NO_THREAD_SAFETY_ANALYSIS { engine.m_ConnectMutex.Lock(); }
    static void UnlockConnections(CVoxlane& engine) TESK_NO_THREAD_SAFETY_ANALYSIS { engine.m_ConnectMutex.Unlock(); }
    // Whether a thread (the worker, an application thread) waits for the connection lock.
    static bool ConnectionsHaveWaiters(CVoxlane& engine) { return engine.m_ConnectMutex.HasWaiters(); }
    // The queue message the intake makes for a platform message (the caller holds it).
    static tesk::TeskRefPtr<TalkCallbackInfo> Intake(CVoxlane& engine, const Plexa::PlexaCBMessage& msg) {
        return tesk::TeskRefPtr<TalkCallbackInfo>(engine.MakeCallbackInfo(9, msg));
    }
};

}  // namespace Orvo

namespace {

using Orvo::TalkCallbackInfo;
using Orvo::TalkConnectInfo;
using tesk::TeskRefPtr;

TEST(Intake, CopyRulesFollowTheCommandNumber) {
    Plexa::StartTalkMsg start;
    start.m_nReserved = 12;
    start.m_sequence = 7;
    start.m_retVal = 0;
    start.m_nTalkType = 24;
    std::memset(start.m_szReserved, 'x', sizeof(start.m_szReserved));
    start.m_nAudioType = 124;
    start.m_nBitsPerSam = 128;
    start.m_nSamPerSec = 132;
    TeskRefPtr<TalkCallbackInfo> pStart(new TalkCallbackInfo(402, &start));
    auto* pStartCopy = dynamic_cast<Plexa::StartTalkMsg*>(pStart->m_pCBMessage);
    ASSERT_NE(pStartCopy, nullptr);
    EXPECT_EQ(pStart->GetType(), 402);
    EXPECT_EQ(pStartCopy->m_cmd, 402);
    EXPECT_EQ(pStartCopy->m_nReserved, 12);
    EXPECT_EQ(pStartCopy->m_sequence, 7);
    EXPECT_EQ(pStartCopy->m_nTalkType, 24);
    EXPECT_EQ(pStartCopy->m_szReserved[0], 0);  // not a copied field
    EXPECT_EQ(pStartCopy->m_nAudioType, 124);
    EXPECT_EQ(pStartCopy->m_nBitsPerSam, 128);
    EXPECT_EQ(pStartCopy->m_nSamPerSec, 132);

    Plexa::TalkExpctionMsg exception;
    exception.m_nScope = 1;
    exception.sessionId = 92;
    exception.m_nErrorCode = 96;
    std::memset(exception.m_szDevice, 'd', sizeof(exception.m_szDevice));  // no terminator at all
    std::memset(exception.m_szDescription, 'e', sizeof(exception.m_szDescription) - 1);
    TeskRefPtr<TalkCallbackInfo> pException(new TalkCallbackInfo(406, &exception));
    auto* pExceptionCopy = dynamic_cast<Plexa::TalkExpctionMsg*>(pException->m_pCBMessage);
    ASSERT_NE(pExceptionCopy, nullptr);
    EXPECT_EQ(pExceptionCopy->m_nScope, 1);
    EXPECT_EQ(pExceptionCopy->sessionId, 92);
    EXPECT_EQ(pExceptionCopy->m_nErrorCode, 96);
    EXPECT_EQ(std::string(pExceptionCopy->m_szDevice), std::string(63, 'd'));
    EXPECT_EQ(std::string(pExceptionCopy->m_szDescription), std::string(1023, 'e'));

    Plexa::StopTalkMsg stop;
    stop.sessionId = 4;
    stop.m_retVal = 12;
    Plexa::VideoRtspDisconnectMsg cut;
    cut.sessionId = 5;
    cut.m_nReason = 28;
    Plexa::PlexaCBMessage other;
    other.m_cmd = 500;
    other.m_sequence = 16;
    TeskRefPtr<TalkCallbackInfo> pStop(new TalkCallbackInfo(403, &stop));
    TeskRefPtr<TalkCallbackInfo> pCut(new TalkCallbackInfo(83, &cut));
    TeskRefPtr<TalkCallbackInfo> pOther(new TalkCallbackInfo(500, &other));
    ASSERT_NE(dynamic_cast<Plexa::StopTalkMsg*>(pStop->m_pCBMessage), nullptr);
    EXPECT_EQ(static_cast<Plexa::StopTalkMsg*>(pStop->m_pCBMessage)->sessionId, 4);
    EXPECT_EQ(pStop->m_pCBMessage->m_retVal, 12);
    auto* pCutCopy = dynamic_cast<Plexa::VideoRtspDisconnectMsg*>(pCut->m_pCBMessage);
    ASSERT_NE(pCutCopy, nullptr);
    EXPECT_EQ(pCutCopy->m_cmd, 83);
    EXPECT_EQ(pCutCopy->sessionId, 5);
    EXPECT_EQ(pCutCopy->m_nReason, 28);
    EXPECT_EQ(pOther->GetType(), 500);
    EXPECT_EQ(pOther->m_pCBMessage->m_cmd, 500);
    EXPECT_EQ(pOther->m_pCBMessage->m_sequence, 16);

    // A message that is not of the class its number promises is copied as a plain message.
    Plexa::PlexaCBMessage liar;
    liar.m_cmd = 402;
    TeskRefPtr<TalkCallbackInfo> pLiar(new TalkCallbackInfo(402, &liar));
    ASSERT_NE(pLiar->m_pCBMessage, nullptr);
    EXPECT_EQ(dynamic_cast<Plexa::StartTalkMsg*>(pLiar->m_pCBMessage), nullptr);
}

// The intake's recycled messages carry the copy of their command's class inside, by the same
// rules; one that comes back carries nothing of what it carried before.
TEST(Intake, RecycledMessagesFollowTheCopyRules) {
    TeskRefPtr<Orvo::CVoxlane> pEngine(new Orvo::CVoxlane());
    Plexa::StartTalkMsg start;
    start.m_sequence = 7;
    start.m_nAudioType = 124;
    std::memset(start.m_szReserved, 'x', sizeof(start.m_szReserved));
    {
        TeskRefPtr<TalkCallbackInfo> pInfo = Orvo::CVoxlaneTestPeer::Intake(*pEngine, start);
        ASSERT_TRUE(pInfo);
        EXPECT_EQ(pInfo->GetType(), 402);
        EXPECT_EQ(pInfo->m_nCbParam, 9);
        EXPECT_EQ(pInfo->m_pQueue, pEngine.get());
        auto* pCopy = dynamic_cast<Plexa::StartTalkMsg*>(pInfo->m_pCBMessage);
        ASSERT_NE(pCopy, nullptr);
        EXPECT_NE(pCopy, &start);
        EXPECT_EQ(pCopy->m_sequence, 7);
        EXPECT_EQ(pCopy->m_nAudioType, 124);
        EXPECT_EQ(pCopy->m_szReserved[0], 0);  // not a copied field
    }

    Plexa::TalkExpctionMsg exception;
    exception.m_nScope = 1;
    std::memset(exception.m_szDescription, 'e', sizeof(exception.m_szDescription) - 1);
    const TalkCallbackInfo* pFirst = nullptr;
    {
        TeskRefPtr<TalkCallbackInfo> pInfo = Orvo::CVoxlaneTestPeer::Intake(*pEngine, exception);
        pFirst = pInfo.get();
    }
    std::memset(exception.m_szDescription, 0, sizeof(exception.m_szDescription));
    std::strcpy(exception.m_szDescription, "short");
    TeskRefPtr<TalkCallbackInfo> pAgain;
    for (int i = 0; i < 64 && pAgain.get() != pFirst; ++i) pAgain = Orvo::CVoxlaneTestPeer::Intake(*pEngine, exception);
    ASSERT_EQ(pAgain.get(), pFirst) << "the message came back to its pool";
    auto* pCopy = dynamic_cast<Plexa::TalkExpctionMsg*>(pAgain->m_pCBMessage);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(std::string(pCopy->m_szDescription), "short");
    EXPECT_EQ(pCopy->m_szDescription[6], 0) << "nothing of the longer text before it";
    EXPECT_EQ(pCopy->m_szDescription[1022], 0);

    // A command the engine does not handle, and a message not of its command's class.
    Plexa::PlexaCBMessage other;
    other.m_cmd = 500;
    EXPECT_EQ(Orvo::CVoxlaneTestPeer::Intake(*pEngine, other)->GetType(), 500);
    Plexa::PlexaCBMessage liar;
    liar.m_cmd = 402;
    TeskRefPtr<TalkCallbackInfo> pLiar = Orvo::CVoxlaneTestPeer::Intake(*pEngine, liar);
    ASSERT_TRUE(pLiar);
    EXPECT_EQ(dynamic_cast<Plexa::StartTalkMsg*>(pLiar->m_pCBMessage), nullptr);
}

TEST(Intake, NullUserPointerIsLoggedAndFreed) {
    vtest::LogCapture capture;
    Plexa::StopTalkMsg stop;
    stop.m_sequence = 3;
    stop.m_retVal = -2;
    EXPECT_EQ(Orvo::CVoxlane::PlexaCallback(0, &stop, nullptr), 0);
    EXPECT_TRUE(capture.Has("Enter PlexaCallback,cbMsg->m_cmd =403,m_retVal = -2,m_sequence = 3", 4));
    const auto lines = capture.Find("Enter PlexaCallback,cbMsg->m_cmd =403,m_retVal = -2,m_sequence = 3");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].function, "Orvo::CVoxlane::PlexaCallback");
    EXPECT_EQ(lines[0].file, "CVoxlaneIntake.cpp");
}

TEST(Intake, ConnectRecordDefaults) {
    TeskRefPtr<TalkConnectInfo> pInfo(new TalkConnectInfo());
    EXPECT_EQ(pInfo->GetType(), 6001);
    EXPECT_EQ(pInfo->m_nSessionId, 0);
    EXPECT_EQ(pInfo->m_nStreamType, 0);
    EXPECT_EQ(pInfo->m_nMediaProtocol, 0);
    EXPECT_EQ(pInfo->m_nAudioType, 1);
    EXPECT_EQ(pInfo->m_nCallbackState, -1);
    EXPECT_EQ(pInfo->m_nStartTime, 0);
    EXPECT_EQ(pInfo->m_strCameraId, "");
    EXPECT_EQ(pInfo->m_nFoo, 0);
    EXPECT_EQ(pInfo->m_nUser, 0);
    EXPECT_EQ(pInfo->m_bConfirmed, 0);
}

// A table filed and emptied round after round (a broadcast's) takes its nodes in the order of
// the first round again, whatever order the erasures gave them back in; while a node is in use
// the free list serves, and it returns the latest node given back.
TEST(NodeArena, AnEmptiedTableTakesItsNodesInTheirFirstOrderAgain) {
    using Table = std::map<int, int, std::less<int>, Orvo::VoxlaneArenaAllocator<std::pair<const int, int>>>;
    Orvo::VoxlaneNodeArena arena;
    Table table{Table::allocator_type(&arena)};
    constexpr int kNodes = 600;  // more than one chunk
    auto fill = [&table] {
        std::vector<const int*> vec;
        for (int i = 0; i < kNodes; ++i) vec.push_back(&table.emplace_hint(table.end(), i, i)->second);
        return vec;
    };
    const std::vector<const int*> vecFirst = fill();
    std::vector<int> vecKeys(kNodes);
    for (int i = 0; i < kNodes; ++i) vecKeys[static_cast<size_t>(i)] = i;
    std::shuffle(vecKeys.begin(), vecKeys.end(), std::mt19937(7));
    for (int nKey : vecKeys) table.erase(nKey);
    EXPECT_EQ(fill(), vecFirst);

    table.erase(5);
    table.erase(9);
    EXPECT_EQ(&table.emplace(-1, 0).first->second, vecFirst[9]);
    table.clear();
    arena.ReleaseUnused();
    EXPECT_EQ(fill().size(), static_cast<size_t>(kNodes));  // carved from new chunks
}

// The broadcast list's camera index against a plain map, through random listings and erasures:
// with the real hash, and with hashes forced into three neighbouring places at the end of the
// table (long runs that wrap around to its start, so that an erasure must shift slots back across
// the end, and slots whose own place lies behind the hole must stay).
TEST(CamIndex, FindsEveryListedIdThroughListingsAndErasuresInAnyOrder) {
    using List = std::list<Orvo::BroadCastCamInfo>;
    using Index = Orvo::VoxlaneCamIndex<List::iterator>;
    const std::vector<std::function<uint32_t(const std::string&, int)>> vecHashes = {
        [](const std::string& strId, int) { return Index::Hash(strId); },
        [](const std::string&, int nId) { return 0x80000000u | static_cast<uint32_t>(13 + nId % 3); },
    };
    for (size_t nCase = 0; nCase < vecHashes.size(); ++nCase) {
        std::mt19937 rng(static_cast<unsigned>(17 + nCase));
        List list;
        Index index;
        std::map<std::string, List::iterator> reference;
        const int nIds = nCase == 0 ? 200 : 12;  // the forced case stays within the first 16 slots
        for (int nStep = 0; nStep < 4000; ++nStep) {
            const int nId = static_cast<int>(rng() % static_cast<unsigned>(nIds));
            const std::string strId = "cam-" + std::to_string(nId);
            const uint32_t nHash = vecHashes[nCase](strId, nId);
            if (rng() % 2 == 0) {
                if (index.Find(strId, nHash) == nullptr) {
                    index.ReserveOneMore();
                    reference[strId] = list.insert(list.end(), Orvo::BroadCastCamInfo{strId, nId, -1});
                    index.Put(nHash, reference[strId]);
                }
            } else {
                List::iterator it;
                const bool bErased = index.Erase(strId, nHash, &it);
                ASSERT_EQ(bErased, reference.count(strId) == 1) << nCase << " " << strId;
                if (bErased) {
                    EXPECT_EQ(it, reference[strId]);
                    list.erase(it);
                    reference.erase(strId);
                }
            }
            ASSERT_EQ(index.Size(), reference.size());
            for (int n = 0; n < nIds; ++n) {
                const std::string strOther = "cam-" + std::to_string(n);
                List::iterator* pFound = index.Find(strOther, vecHashes[nCase](strOther, n));
                const auto itRef = reference.find(strOther);
                ASSERT_EQ(pFound != nullptr, itRef != reference.end()) << nCase << " step " << nStep << " " << strOther;
                if (pFound != nullptr) {
                    ASSERT_EQ(*pFound, itRef->second);
                }
            }
        }
        const size_t nSlots = index.Slots();
        index.Clear();
        EXPECT_EQ(index.Slots(), nSlots);  // the room is kept
        EXPECT_EQ(index.Find("cam-1", vecHashes[nCase]("cam-1", 1)), nullptr);
        index.Release();
        EXPECT_EQ(index.Slots(), 0u);
    }
}

// The due index against a plain ordered set: entries mostly going last (the clock moves on) and
// now and then before the last (into the tree beside the run), leaving in any order and in long
// runs from the front (the run's room taken back and reused, its places kept), and the run left
// empty between rounds.
TEST(DueSet, WalksItsEntriesInOrderThroughInsertionsAndErasuresInAnyOrder) {
    Orvo::VoxlaneNodeArena arena;
    Orvo::VoxlaneDueSet due(&arena);
    std::mt19937 rng(29);
    std::vector<char> vecTags(4096);  // the entries' records: only their addresses are kept
    using Entry = Orvo::VoxlaneDueEntry;
    std::map<std::pair<int64_t, uint64_t>, Orvo::VoxlaneDueSet::Place> reference;
    int64_t nClock = 0;
    uint64_t nSeq = 0;
    auto check = [&](int nStep) {
        std::vector<std::pair<int64_t, uint64_t>> vecWalked;
        due.Walk([&](const Entry& entry) {
            vecWalked.emplace_back(entry.nFrom, entry.nSeq);
            return true;
        });
        std::vector<std::pair<int64_t, uint64_t>> vecExpected;
        for (const auto& entry : reference) {
            vecExpected.push_back(entry.first);
            // Every entry's place still leads to it.
            const auto* pEntry = static_cast<const Entry*>(due.Address(entry.second));
            ASSERT_EQ(pEntry->nSeq, entry.first.second) << "step " << nStep;
        }
        ASSERT_EQ(vecWalked, vecExpected) << "step " << nStep;
        ASSERT_EQ(due.Empty(), reference.empty());
        if (!reference.empty()) {
            ASSERT_EQ(due.Front().nFrom, reference.begin()->first.first);
            ASSERT_EQ(due.Front().nSeq, reference.begin()->first.second);
        }
    };
    for (int nStep = 0; nStep < 6000; ++nStep) {
        const unsigned nOp = rng() % 10;
        if (nOp < 5 && reference.size() < vecTags.size()) {
            // Mostly a later time, one in eight an earlier one.
            nClock += rng() % 3;
            const int64_t nFrom = rng() % 8 == 0 ? nClock - static_cast<int64_t>(rng() % 20) : nClock;
            const Entry entry{nFrom, ++nSeq, reinterpret_cast<TalkConnectInfo*>(&vecTags[nSeq % vecTags.size()])};
            reference[{entry.nFrom, entry.nSeq}] = due.Insert(entry);
        } else if (!reference.empty()) {
            // Some at random, the rest from the front (as a broadcast's stops end).
            auto it = reference.begin();
            if (nOp < 8) std::advance(it, static_cast<long>(rng() % reference.size()));
            due.Erase(it->second);
            reference.erase(it);
        }
        check(nStep);
        if (nStep % 1500 == 1499) {
            // A round ends with every entry gone.
            while (!reference.empty()) {
                due.Erase(reference.begin()->second);
                reference.erase(reference.begin());
            }
            check(nStep);
        }
    }
    due.Clear();
    EXPECT_TRUE(due.Empty());
}

// The connection table's session index against a plain map: ids filed in ascending runs (as the
// platform gives them) and erased in any order, ids far apart whose folded places collide
// (multiples of 65536 and their neighbours), and a table that never empties, whose erased slots
// must be made free again without growing it for good.
TEST(SessionIndex, FindsEveryFiledIdThroughFilingsAndErasuresInAnyOrder) {
    using Index = Orvo::VoxlaneSessionIndex<int>;  // the "entry" is the id's own value here
    std::mt19937 rng(23);
    const std::vector<std::function<int32_t(int)>> vecIds = {
        [](int n) { return n; },
        [](int n) { return (n / 2) * 65536 + n % 2; },
        [](int n) { return -n * 3; },
    };
    for (size_t nCase = 0; nCase < vecIds.size(); ++nCase) {
        Index index;
        std::map<int32_t, int> reference;
        constexpr int kIds = 300;
        for (int nStep = 0; nStep < 6000; ++nStep) {
            const int nId = nStep < kIds ? nStep : static_cast<int>(rng() % kIds);
            const int32_t nKey = vecIds[nCase](nId);
            if (nStep < kIds || rng() % 2 == 0) {
                if (index.Find(nKey) == nullptr) {
                    index.ReserveOneMore();
                    index.Put(nKey, nId);
                    reference[nKey] = nId;
                }
            } else {
                index.Erase(nKey);
                reference.erase(nKey);
            }
            ASSERT_EQ(index.Size(), reference.size());
            if (nStep % 7 == 0 || nStep < kIds) {
                for (int n = 0; n < kIds; ++n) {
                    const int* pFound = index.Find(vecIds[nCase](n));
                    const auto itRef = reference.find(vecIds[nCase](n));
                    ASSERT_EQ(pFound != nullptr, itRef != reference.end()) << nCase << " step " << nStep << " id " << n;
                    if (pFound != nullptr) {
                        ASSERT_EQ(*pFound, itRef->second);
                    }
                }
            }
        }
        EXPECT_LE(index.Slots(), 1024u);  // at most half full of what was ever filed at once
        for (int n = 0; n < kIds; ++n) index.Erase(vecIds[nCase](n));
        EXPECT_EQ(index.Size(), 0u);
        EXPECT_EQ(index.Marks(), 0u) << nCase;  // emptied: no mark is left to walk
    }
    // One id kept while others come and go for long: the slots stay as many.
    Index index;
    index.ReserveOneMore();
    index.Put(-1, -1);
    for (int32_t nId = 0; nId < 100000; ++nId) {
        index.ReserveOneMore();
        index.Put(nId, nId);
        index.Erase(nId);
    }
    EXPECT_EQ(index.Slots(), 64u);
    ASSERT_NE(index.Find(-1), nullptr);
    index.Erase(-1);
    EXPECT_EQ(index.Size(), 0u);
    EXPECT_EQ(index.Find(-1), nullptr);
    EXPECT_EQ(index.Marks(), 0u);
}

// The failed starts' codes against a plain map, with blocks of four so that sessions arriving in
// every order split blocks often: ascending (the usual), descending, shuffled, with repeats.
TEST(ResultTable, KeepsEveryCodeInWhateverOrderTheSessionsCome) {
    std::mt19937 rng(11);
    std::vector<int32_t> vecAscending(300);
    for (size_t i = 0; i < vecAscending.size(); ++i) vecAscending[i] = static_cast<int32_t>(i * 3);
    std::vector<int32_t> vecDescending(vecAscending.rbegin(), vecAscending.rend());
    std::vector<int32_t> vecShuffled = vecAscending;
    std::shuffle(vecShuffled.begin(), vecShuffled.end(), rng);
    std::vector<int32_t> vecRepeats;
    for (int i = 0; i < 600; ++i) vecRepeats.push_back(static_cast<int32_t>(rng() % 50) - 25);
    for (const std::vector<int32_t>* pOrder : {&vecAscending, &vecDescending, &vecShuffled, &vecRepeats}) {
        Orvo::VoxlaneResultTable table(4);
        std::map<int32_t, int32_t> reference;
        int32_t nCode = -1;
        for (int32_t nSession : *pOrder) {
            ASSERT_TRUE(table.Note(nSession, --nCode));
            reference[nSession] = nCode;
        }
        EXPECT_EQ(table.Size(), reference.size());
        for (int32_t nSession = -30; nSession < 905; ++nSession) {
            int32_t nResult = 0;
            const auto it = reference.find(nSession);
            ASSERT_EQ(table.Find(nSession, &nResult), it != reference.end()) << nSession;
            if (it != reference.end()) {
                EXPECT_EQ(nResult, it->second) << nSession;
            }
        }
        table.Clear();
        int32_t nResult = 0;
        EXPECT_FALSE(table.Find(pOrder->front(), &nResult));
        EXPECT_EQ(table.BytesReserved(), 0u);
    }
}

// Growing session ids fill whole blocks: 8 bytes an entry whatever the count, no doubling (just
// past a power of two, a doubling vector would hold 16).
TEST(ResultTable, KeepsEightBytesAnEntryWhenSessionsGrow) {
    Orvo::VoxlaneResultTable table;
    for (int32_t nSession = 0; nSession < 1100000; ++nSession) {
        ASSERT_TRUE(table.Note(nSession, -12));
        if (nSession == 1048576 || nSession == 1099999) {
            // 8 bytes an entry, and the last block not yet full.
            EXPECT_LE(static_cast<double>(table.BytesReserved()) / (nSession + 1), 8.2) << nSession + 1 << " entries";
        }
    }
}

TEST(EngineInit, FailuresUndoEverythingSoARetryBinds) {
    Sim::SimPlatform sim;
    TeskRefPtr<Orvo::CVoxlane> pEngine(new Orvo::CVoxlane());
    vtest::LogCapture capture;
    EXPECT_EQ(pEngine->Init(nullptr), -7001);
    EXPECT_TRUE(capture.Has("Init failed,reason: PlexaInterface = NULL", 6));
    EXPECT_EQ(pEngine->RunStatus(), -7002);

    // The timer cannot start: bound halfway, then undone.
    Orvo::CVoxlaneTestPeer::SetRegetPeriod(*pEngine, 0);
    EXPECT_EQ(pEngine->Init(&sim), -7002);
    EXPECT_TRUE(capture.Has("Init failed,reason: StartTimer function failed", 6));
    EXPECT_EQ(sim.CallbackCount(), 0u);
    EXPECT_EQ(pEngine->GetSdkAudioUser(), nullptr);
    EXPECT_FALSE(pEngine->IsRunning());

    Orvo::CVoxlaneTestPeer::SetRegetPeriod(*pEngine, 5000);
    EXPECT_EQ(pEngine->Init(&sim), 0);
    EXPECT_EQ(pEngine->RunStatus(), 0);
    EXPECT_EQ(sim.CallbackCount(), 1u);
    EXPECT_EQ(pEngine->DetachComponent(), 0);
}

// An engine bound to a simulated platform, with both clocks manual: the timer manager's and the
// platform's (at 100000). Each test detaches it before its listeners go; it is released before
// the clocks are given back.
class EngineWatchdog : public ::testing::Test {
protected:
    void SetUp() override {
        tesk::TeskManualTime::Install(0);
        Plexa::PlexaTime::SetClock(&clock);
        pEngine = new Orvo::CVoxlane();
        ASSERT_EQ(pEngine->Init(&sim), 0);
    }
    void TearDown() override {
        pEngine = nullptr;
        Plexa::PlexaTime::SetClock(nullptr);
        tesk::TeskManualTime::Uninstall();
    }

    Plexa::PlexaManualClock clock{100000};
    Sim::SimPlatform sim;
    TeskRefPtr<Orvo::CVoxlane> pEngine;
};

// Found by the stress test: a re-get pass still queued when DetachComponent stopped the worker
// went undispatched, and the next binding's ticks took it for still pending: that binding's
// watchdog never ran, and its unconfirmed talks stayed for good.
TEST_F(EngineWatchdog, APassLeftQueuedByADetachDoesNotStopTheNextBindingsWatchdog) {
    // The worker is held inside a start result while a tick queues a pass behind it, and
    // the detach stops the queue before the worker is let go.
    std::atomic<bool> bHold{true};
    std::atomic<bool> bInside{false};
    vtest::RecordingListener holder;
    holder.m_onEvent = [&](const vtest::ListenerEvent&) {
        bInside = true;
        while (bHold) std::this_thread::yield();
    };
    ASSERT_EQ(pEngine->AddListen(&holder, -1), 0);
    const int nFirst = pEngine->StartTalk("cam", 1, 1, 0, 0);
    ASSERT_GE(nFirst, 0);
    sim.DeliverStartResult(nFirst, 0);
    while (!bInside) std::this_thread::yield();
    tesk::TeskManualTime::Advance(5000);  // the pass, queued
    std::thread detacher([&] { EXPECT_EQ(pEngine->DetachComponent(), 0); });
    while (pEngine->IsRunning()) std::this_thread::yield();  // the stop is under way
    bHold = false;
    detacher.join();

    ASSERT_EQ(pEngine->Init(&sim), 0);
    vtest::RecordingListener listener;
    ASSERT_EQ(pEngine->AddListen(&listener, -1), 0);
    const int nSession = pEngine->StartTalk("cam", 1, 1, 0, 0);
    ASSERT_GE(nSession, 0);
    vtest::Settle();
    clock.Advance(10000);
    tesk::TeskManualTime::Advance(5000);
    vtest::Settle();
    const auto events = listener.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, vtest::EventKind::Timeout);
    EXPECT_EQ(events[0].sessionId, nSession);
    EXPECT_EQ(pEngine->RunStatus(), 0);
    EXPECT_EQ(pEngine->DetachComponent(), 0);
}

// DetachComponent stops the worker after the dispatch in progress and releases what is queued
// behind it undispatched: the worker is held in a start result until the detach is seen under
// way (the queue no longer running), with five stop results queued behind it; none of them
// reaches the listener, during the detach or after it.
TEST_F(EngineWatchdog, DetachDropsTheResultsQueuedBehindTheDispatchInProgress) {
    vtest::RecordingListener listener;
    std::atomic<bool> bInside{false};
    std::atomic<bool> bDetached{false};
    std::atomic<int> nLate{0};
    listener.m_onEvent = [&](const vtest::ListenerEvent&) {
        if (bDetached) ++nLate;
        if (bInside.exchange(true)) return;
        EXPECT_TRUE(tesk_test::WaitUntil([&] { return !pEngine->IsRunning(); }));  // the stop is under way
    };
    ASSERT_EQ(pEngine->AddListen(&listener, -1), 0);
    const int nSession = pEngine->StartTalk("cam", 1, 1, 0, 0);
    ASSERT_GE(nSession, 0);
    vtest::Settle();
    sim.DeliverStartResult(nSession, 0);
    ASSERT_TRUE(tesk_test::WaitUntil([&] { return bInside.load(); }));
    for (int i = 0; i < 5; ++i) sim.DeliverStopResult(nSession, 0);  // queued behind it
    std::thread detacher([&] {
        EXPECT_EQ(pEngine->DetachComponent(), 0);
        bDetached = true;
    });
    detacher.join();
    const auto events = listener.Events();
    ASSERT_EQ(events.size(), 1u) << "a result queued behind the dispatch in progress was dispatched";
    EXPECT_EQ(events[0].kind, vtest::EventKind::Start);
    EXPECT_EQ(nLate.load(), 0);
}

// A re-get pass with nothing overdue takes no lock: an application thread holding the connection
// lock (a StopTalk waiting on the platform) never holds up the worker's passes, and the passes
// never hold up the application, however many records are filed. Once a record is overdue the
// pass takes the lock for it.
TEST_F(EngineWatchdog, APassWithNothingOverdueTakesNoLock) {
    vtest::RecordingListener listener;
    ASSERT_EQ(pEngine->AddListen(&listener, -1), 0);
    const int nConfirmed = pEngine->StartTalk("cam", 1, 1, 0, 0);
    sim.DeliverStartResult(nConfirmed, 0);
    vtest::Settle();  // heard before its talk ends
    sim.PushResult(Sim::SimRequestKind::StopTalk, -1);
    ASSERT_EQ(pEngine->StopTalk("cam", 1), -1);
    const int nSession = pEngine->StartTalk("cam", 1, 1, 0, 0);  // unconfirmed, not yet overdue
    ASSERT_GE(nSession, 0);
    vtest::Settle();

    struct Case {
        const char* name;
        int64_t nAge;     // the talk's age at the pass
        bool bWaits;      // the pass waits for the lock
    };
    for (const Case& c : {Case{"nothing overdue", 9999, false}, Case{"one overdue", 10000, true}}) {
        SCOPED_TRACE(c.name);
        clock.Set(100000 + c.nAge);
        Orvo::CVoxlaneTestPeer::LockConnections(*pEngine);
        tesk::TeskManualTime::Advance(5000);  // the pass is queued
        std::atomic<bool> bIdle{false};
        std::thread waiter([&] {
            vtest::Settle();
            bIdle = true;
        });
        if (c.bWaits) {
            // The pass is seen waiting for the lock, and so the queue is not idle.
            EXPECT_TRUE(tesk_test::WaitUntil([&] { return Orvo::CVoxlaneTestPeer::ConnectionsHaveWaiters(*pEngine); }));
            EXPECT_FALSE(bIdle.load());
        } else {
            // The pass ends, and the queue goes idle, while the lock is held here.
            EXPECT_TRUE(tesk_test::WaitUntil([&] { return bIdle.load(); }));
            EXPECT_FALSE(Orvo::CVoxlaneTestPeer::ConnectionsHaveWaiters(*pEngine));
        }
        Orvo::CVoxlaneTestPeer::UnlockConnections(*pEngine);
        waiter.join();
    }
    const auto events = listener.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].kind, vtest::EventKind::Timeout);
    EXPECT_EQ(events[1].sessionId, nSession);
    EXPECT_EQ(pEngine->DetachComponent(), 0);
}

// Found by the stress test: a StartBroadCast whose broadcast a StopBroadCast ended between its
// claim and its reading of the list read a list edited after that end, and started (and stopped
// at once) a camera listed for the next broadcast; its listeners heard a stop result for it
// before that broadcast began. A broadcast ended before it read its list starts nothing.
TEST(EngineBroadcast, AStartBroadCastEndedBeforeItReadsItsListStartsNothing) {
    Sim::SimPlatform sim;
    TeskRefPtr<Orvo::CVoxlane> pEngine(new Orvo::CVoxlane());
    ASSERT_EQ(pEngine->Init(&sim), 0);
    vtest::RecordingListener listener;
    ASSERT_EQ(pEngine->AddListen(&listener, -1), 0);
    ASSERT_EQ(pEngine->AddBroadCastCam("first", 1), 0);
    sim.ClearRequests();

    // The starter claims the broadcast, then waits for the list's lock, held here.
    Orvo::CVoxlaneTestPeer::LockBroadCastList(*pEngine);
    int nStarted = -99;
    std::thread starter([&] { nStarted = pEngine->StartBroadCast(1, 0, 0); });
    while (pEngine->RunStatus() != 2) std::this_thread::yield();  // claimed
    // Meanwhile the broadcast is stopped, and a camera is listed for the next one.
    EXPECT_EQ(pEngine->StopBroadCast(), 0);
    EXPECT_EQ(pEngine->AddBroadCastCam("next", 1), 0);
    Orvo::CVoxlaneTestPeer::UnlockBroadCastList(*pEngine);
    starter.join();
    vtest::Settle();

    EXPECT_EQ(nStarted, 0);
    EXPECT_TRUE(sim.Requests(Sim::SimRequestKind::StartTalk).empty());
    EXPECT_TRUE(sim.Requests(Sim::SimRequestKind::StopTalk).empty());
    EXPECT_TRUE(listener.Events().empty());
    EXPECT_EQ(pEngine->RunStatus(), 0);
    // The next broadcast starts the camera listed for it.
    ASSERT_EQ(pEngine->StartBroadCast(1, 0, 0), 0);
    const auto vecStarts = sim.Requests(Sim::SimRequestKind::StartTalk);
    ASSERT_EQ(vecStarts.size(), 1u);
    EXPECT_EQ(vecStarts[0].id, "next");
    EXPECT_EQ(pEngine->DetachComponent(), 0);
}

}  // namespace

// Results flooding in keep the worker in runs of results, each run holding the connection and
// listener locks from one result to the next. An application thread asking for the connection
// lock meanwhile gets it at the end of the run in progress: taking the locks again at once for
// the next run, the worker would win them most of the time while results keep coming. Here the
// worker is held inside a run in the middle of a backlog of forty runs until the application
// thread is seen waiting for the lock; that thread's call then comes right after the run in
// progress (65 results heard here). The hand-over lasts a while at most (the worker gives way
// until the thread it woke has the locks, or a thousand times), so a thread the scheduler keeps
// from running misses it: on a loaded machine under ThreadSanitizer a call came only at the end
// of the queue's batch. So the scene is played 21 times and its median is what counts; taking
// the locks back at once, the worker let most calls in only at the end of a batch of the queue's
// (after 321 to 2,561 results), a few at once.
//
// Linux only: under wine a thread woken from a lock wait takes longer to run than the worker's
// thousand yields last, so the hand-over is missed in most scenes (157 to 588 results heard, the
// median 280).
TEST(EngineResultRuns, AnApplicationThreadGetsTheLocksWhileResultsFlood) {
#if defined(_WIN32)
    GTEST_SKIP() << "the hand-over's window is shorter than a woken thread's start under wine";
#endif
    constexpr int kBacklog = 40 * 64;
    constexpr int kScenes = 21;
    constexpr int kHeldAt[2] = {0, 12};  // the results the worker is held in (by the count heard before)
    // One scene on a fresh engine; returns the results heard once the application's call returned.
    auto scene = [&]() -> int {
        Sim::SimLiveConfig config;
        config.deliverOnCaller = true;  // the deliveries below reach the intake on this thread, at once
        Sim::SimPlatform sim(Sim::SimPlatform::Mode::Scripted, config);
        TeskRefPtr<Orvo::CVoxlane> pEngine(new Orvo::CVoxlane());
        EXPECT_EQ(pEngine->Init(&sim), 0);
        std::atomic<int> nHeard{0};
        std::atomic<int> nHolding{-1};   // the result the worker is held in, while it is
        std::atomic<int> nReleased{-1};  // the last hold let go
        vtest::RecordingListener listener;
        listener.m_onEvent = [&](const vtest::ListenerEvent&) {
            const int n = nHeard.load();
            if (n == kHeldAt[0] || n == kHeldAt[1]) {
                nHolding = n;
                EXPECT_TRUE(tesk_test::WaitUntil([&] { return nReleased.load() == n; }));
            }
            ++nHeard;
        };
        EXPECT_EQ(pEngine->AddListen(&listener, -1), 0);
        const int nSession = pEngine->StartTalk("cam", 1, 1, 0, 0);
        EXPECT_GE(nSession, 0);
        sim.DeliverStartResult(nSession, 0);
        EXPECT_TRUE(tesk_test::WaitUntil([&] { return nHolding.load() == kHeldAt[0]; }));
        for (int i = 0; i < kBacklog; ++i) sim.DeliverStartResult(nSession, 0);
        nReleased = kHeldAt[0];  // on into the backlog, held again inside its first run
        EXPECT_TRUE(tesk_test::WaitUntil([&] { return nHolding.load() == kHeldAt[1]; }));
        std::atomic<int> nHeardByThen{-1};
        std::thread application([&] {
            int nResult = 0;
            pEngine->GetCurSoundTalkResult(nSession, &nResult);
            nHeardByThen = nHeard.load();
        });
        EXPECT_TRUE(tesk_test::WaitUntil([&] { return Orvo::CVoxlaneTestPeer::ConnectionsHaveWaiters(*pEngine); }));
        nReleased = kHeldAt[1];
        application.join();
        tesk::TeskMessageQueue::WaitAllIdle();
        EXPECT_EQ(nHeard.load(), kBacklog + 1);
        EXPECT_EQ(pEngine->DetachComponent(), 0);
        return nHeardByThen.load();
    };
    std::vector<int> vecHeard;
    for (int i = 0; i < kScenes && !HasFailure(); ++i) vecHeard.push_back(scene());
    ASSERT_EQ(vecHeard.size(), static_cast<size_t>(kScenes));
    std::sort(vecHeard.begin(), vecHeard.end());
    const int nMedian = vecHeard[kScenes / 2];
    RecordProperty("median_heard_before_the_call_returned", nMedian);
    // The held first result, the run in progress and one more, in most scenes.
    EXPECT_LE(nMedian, 1 + 2 * 64) << "the application's calls waited for many runs of results ("
                                   << ::testing::PrintToString(vecHeard) << ")";
}
