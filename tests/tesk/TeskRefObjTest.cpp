#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tesk/TeskRefObj.h"

namespace {

using tesk::TeskRefObj;
using tesk::TeskRefPtr;

struct Counted : public virtual TeskRefObj {
    explicit Counted(std::atomic<int>* pDtors) : m_pDtors(pDtors) {}
    int m_nValue = 0;  // written by another thread before its release
    std::thread::id* m_pDtorThread = nullptr;

protected:
    ~Counted() override {
        if (m_pDtorThread) *m_pDtorThread = std::this_thread::get_id();
        if (m_pSeenValue) *m_pSeenValue = m_nValue;
        m_pDtors->fetch_add(1);
    }

public:
    std::atomic<int>* m_pDtors;
    int* m_pSeenValue = nullptr;
};

struct Derived : Counted {
    using Counted::Counted;
};

TEST(TeskRefObj, LastReleaseOnAnotherThreadDestroysOnceAndSeesItsWrites) {
    std::atomic<int> nDtors{0};
    std::thread::id dtorThread;
    int nSeen = -1;
    auto* pObj = new Counted(&nDtors);
    pObj->m_pDtorThread = &dtorThread;
    pObj->m_pSeenValue = &nSeen;
    EXPECT_EQ(pObj->refcount(), 0);
    EXPECT_EQ(pObj->addref(), 1);

    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) pObj->addref();  // one reference handed to each thread
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([pObj] {
            for (int n = 0; n < 1000; ++n) {
                pObj->addref();
                pObj->release();
            }
        });
    }
    for (auto& t : threads) t.join();
    threads.clear();
    EXPECT_EQ(pObj->release(), kThreads);  // the creator lets go first

    // Each thread drops its reference at once; whichever is last destroys, and the destructor
    // sees the write made by thread 0 before its release.
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([pObj, i] {
            if (i == 0) pObj->m_nValue = 42;
            pObj->release();
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(nDtors.load(), 1);
    EXPECT_EQ(nSeen, 42);
    EXPECT_NE(dtorThread, std::this_thread::get_id());
}

TEST(TeskRefObj, CopyStartsAtZeroAndAssignmentKeepsTargetCount) {
    std::atomic<int> nDtors{0};
    TeskRefPtr<Counted> a(new Counted(&nDtors));
    TeskRefPtr<Counted> b(new Counted(&nDtors));
    b->addref();
    static_cast<TeskRefObj&>(*b) = static_cast<const TeskRefObj&>(*a);
    EXPECT_EQ(b->refcount(), 2);
    TeskRefObj* pCopy = new TeskRefObj(static_cast<const TeskRefObj&>(*a));
    // TeskRefObj's destructor is protected: hold the copy to release it.
    EXPECT_EQ(pCopy->refcount(), 0);
    TeskRefPtr<TeskRefObj> holdCopy(pCopy);
    EXPECT_EQ(pCopy->refcount(), 1);
    b->release();
}

TEST(TeskRefPtr, CopyMoveAssignCompareReset) {
    std::atomic<int> nDtors{0};
    Counted* pA = new Counted(&nDtors);
    Counted* pB = new Counted(&nDtors);
    {
        TeskRefPtr<Counted> a(pA);
        EXPECT_EQ(pA->refcount(), 1);

        TeskRefPtr<Counted> copy(a);
        EXPECT_EQ(pA->refcount(), 2);
        EXPECT_TRUE(copy == a);
        EXPECT_TRUE(copy == pA);

        TeskRefPtr<Counted> moved(std::move(copy));
        EXPECT_EQ(pA->refcount(), 2);
        EXPECT_TRUE(copy == nullptr);
        EXPECT_FALSE(copy);
        EXPECT_TRUE(moved);

        TeskRefPtr<Counted> b(pB);
        moved = b;  // copy-assign: A down, B up
        EXPECT_EQ(pA->refcount(), 1);
        EXPECT_EQ(pB->refcount(), 2);
        EXPECT_TRUE(moved != a);
        EXPECT_EQ(a < b, pA < pB);

        TeskRefPtr<Counted>& self = moved;  // through a reference, which clang does not flag as self-assignment
        moved = self;  // self-assignment keeps the count
        EXPECT_EQ(pB->refcount(), 2);
        moved = std::move(self);
        EXPECT_EQ(pB->refcount(), 2);
        EXPECT_TRUE(moved == pB);

        moved = std::move(b);  // move-assign onto the same object: B releases one
        EXPECT_EQ(pB->refcount(), 1);
        EXPECT_TRUE(b == nullptr);

        moved = pA;  // raw assignment
        EXPECT_EQ(nDtors.load(), 1);  // B went away with its last holder
        EXPECT_EQ(pA->refcount(), 2);

        Counted* pDetached = moved.detach();
        EXPECT_EQ(pDetached, pA);
        EXPECT_EQ(pA->refcount(), 2);
        EXPECT_EQ(pDetached->release(), 1);

        TeskRefPtr<Derived> d(new Derived(&nDtors));
        TeskRefPtr<Counted> base(d);  // converting copy
        EXPECT_EQ(d->refcount(), 2);
        base = nullptr;
        EXPECT_EQ(d->refcount(), 1);
        d.reset();
        EXPECT_EQ(nDtors.load(), 2);
        d.reset();  // reset of an empty holder is harmless
    }
    EXPECT_EQ(nDtors.load(), 3);
}

}  // namespace
