// TeskRefObj: the (virtual) base of every reference-counted object, and TeskRefPtr<T>, the
// counted-reference holder.
//
// Contract
// - A new object has count 0; whoever keeps it takes a reference (addref, or a TeskRefPtr).
// - addref/release are thread-safe and may be called from any thread. A reference is made only
//   from a reference held (or by the one thread that can reach an object of count 0), so a holder
//   that finds the count at 1 is the only one: its release then needs no locked instruction.
//   The release that brings the count to 0 calls destroy(), which deletes the object through its virtual destructor (an
//   object of a TeskMessagePool is given back to its pool instead, to be taken again).
// - The count is not copied: a copied object starts at 0, and assignment keeps the target's count.
// - TeskRefPtr is a plain value: one holder is not shared between threads without a lock, but
//   holders of the same object on different threads are fine.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "tesk/TeskExport.h"

namespace tesk {

class TeskStr;

class TESK_API TeskRefObj {
public:
    TeskRefObj() noexcept : m_nRefCount(0) {}
    TeskRefObj(const TeskRefObj&) noexcept : m_nRefCount(0) {}
    TeskRefObj& operator=(const TeskRefObj&) noexcept { return *this; }

    // Returns the new count.
    int32_t addref() noexcept { return m_nRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    // addref() for a caller that alone can reach the object while its count is 0 (it made it, or
    // took it from a pool): the first reference is then set without a locked instruction.
    int32_t addref_first() noexcept {
        if (m_nRefCount.load(std::memory_order_relaxed) == 0) {
            m_nRefCount.store(1, std::memory_order_relaxed);
            return 1;
        }
        return addref();
    }
    // Returns the new count; at 0 the object has been destroyed and must not be touched.
    int32_t release() noexcept;
    int32_t refcount() const noexcept { return m_nRefCount.load(std::memory_order_acquire); }

    // Describes the object ("<type>@<address> refs=<n>") for diagnostics.
    virtual void GetObjInfo(TeskStr* pInfo) const;

protected:
    virtual ~TeskRefObj();
    // Called by the release that reaches 0; deletes the object.
    virtual void destroy();

private:
    std::atomic<int32_t> m_nRefCount;
};

// Holds one counted reference to a T (T derives from TeskRefObj, virtually or not).
template <class T>
class TeskRefPtr {
public:
    TeskRefPtr() noexcept = default;
    TeskRefPtr(std::nullptr_t) noexcept {}
    TeskRefPtr(T* p) noexcept : m_p(p) { if (m_p) m_p->addref(); }
    TeskRefPtr(const TeskRefPtr& o) noexcept : m_p(o.m_p) { if (m_p) m_p->addref(); }
    TeskRefPtr(TeskRefPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    template <class U>
    TeskRefPtr(const TeskRefPtr<U>& o) noexcept : m_p(o.get()) { if (m_p) m_p->addref(); }
    ~TeskRefPtr() { reset(); }

    TeskRefPtr& operator=(T* p) noexcept {
        if (p != m_p) {
            if (p) p->addref();
            T* old = m_p;
            m_p = p;
            if (old) old->release();
        }
        return *this;
    }
    TeskRefPtr& operator=(const TeskRefPtr& o) noexcept { return *this = o.m_p; }
    TeskRefPtr& operator=(TeskRefPtr&& o) noexcept {
        if (this != &o) {
            T* old = m_p;
            m_p = o.m_p;
            o.m_p = nullptr;
            if (old) old->release();
        }
        return *this;
    }
    TeskRefPtr& operator=(std::nullptr_t) noexcept { reset(); return *this; }

    void reset() noexcept {
        T* old = m_p;
        m_p = nullptr;
        if (old) old->release();
    }
    // Gives up the reference without releasing it; the caller now owns it.
    T* detach() noexcept { T* p = m_p; m_p = nullptr; return p; }

    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    friend bool operator==(const TeskRefPtr& a, const TeskRefPtr& b) noexcept { return a.m_p == b.m_p; }
    friend bool operator!=(const TeskRefPtr& a, const TeskRefPtr& b) noexcept { return a.m_p != b.m_p; }
    friend bool operator==(const TeskRefPtr& a, const T* b) noexcept { return a.m_p == b; }
    friend bool operator!=(const TeskRefPtr& a, const T* b) noexcept { return a.m_p != b; }
    friend bool operator==(const TeskRefPtr& a, std::nullptr_t) noexcept { return a.m_p == nullptr; }
    friend bool operator!=(const TeskRefPtr& a, std::nullptr_t) noexcept { return a.m_p != nullptr; }
    friend bool operator<(const TeskRefPtr& a, const TeskRefPtr& b) noexcept { return a.m_p < b.m_p; }

private:
    T* m_p = nullptr;
};

}  // namespace tesk
