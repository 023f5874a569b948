#pragma once
// The server's handle table: clients see small numbers, never addresses.
//
// Every object that the table can hand out derives from CTovObject and is
// owned through std::shared_ptr. The table holds only weak references, so a
// number never keeps an object alive; whoever resolves a number receives a
// strong reference and may keep using the object after leaving the server
// lock, even while another thread deletes it. "Deleting" an object
// (MarkDeleted) removes its number at once and wakes every thread that waits
// on it; the memory goes with the last reference.

#include "common/TovTypes.h"
#include "platform/Clock.h"
#include "platform/Event.h"

#include <atomic>
#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

class CTovHandles;

class CTovObject : public std::enable_shared_from_this<CTovObject>
{
public:
    CTovObject() = default;
    CTovObject(const CTovObject&) = delete;
    CTovObject& operator=(const CTovObject&) = delete;
    virtual ~CTovObject();

    // Enters the object into the table under the given type and returns its
    // number, 0 when no number could be had. The object must already be owned
    // by a std::shared_ptr.
    std::int32_t Register(CTovHandles& handles, TovHandleType type);
    std::int32_t GetHandle() const { return m_lHandle.load(); }

    // Ends the object's life as clients see it: the number is deleted, the
    // object reports itself deleted, OnDeleted runs once and every waiter
    // wakes. Later calls do nothing. Runs inside the caller's locks.
    void MarkDeleted();
    bool IsDeleted() const { return m_bDeleted.load(); }
    // Waits up to ms milliseconds; true as soon as the object is deleted.
    // Loops that poll a peer wait here instead of sleeping, so they end
    // when their object goes away.
    bool WaitDeleted(std::uint32_t ms) const { return m_Deleted.Wait(ms); }

protected:
    // Called once by MarkDeleted after the number is gone, with the number
    // the object had (0 when it never had one): wakes the object's own waits.
    // Must not take the server lock.
    virtual void OnDeleted(std::int32_t /*lHandle*/) {}

private:
    void DeleteOwnHandle();

    std::atomic<CTovHandles*> m_pHandles{nullptr};
    std::atomic<std::int32_t> m_lHandle{0};
    std::atomic<bool> m_bDeleted{false};
    mutable platform::CEvent m_Deleted{true, false};
};

// A class that the table hands out by number names the handle types it
// answers to, so that a number of another type is simply not found.
template <class T>
concept CTovHandleClass = std::derived_from<T, CTovObject> && requires(TovHandleType type)
{
    {
        T::IsOfHandleType(type)
        } -> std::same_as<bool>;
};

// One entry of the table.
struct CTovHandle
{
    std::int32_t m_lNumber = 0;
    TovHandleType m_lType{};
    std::weak_ptr<CTovObject> m_pObject;
    // Address of the whole object, as a client context carries it; only compared.
    const void* m_pIdentity = nullptr;
    platform::SLocalTime m_CreationTime{};
    std::uint64_t m_ullSequence = 0; // order of creation
};

class CTovHandles
{
public:
    CTovHandles() = default;
    CTovHandles(const CTovHandles&) = delete;
    CTovHandles& operator=(const CTovHandles&) = delete;

    // Registers the object under the next free number; 0 when no number is
    // free or no memory is left.
    std::int32_t CreateHandle(TovHandleType type, const std::shared_ptr<CTovObject>& object);
    // Removes the entry; an unknown number is ignored.
    void DeleteHandle(std::int32_t lNumber);
    // Number of the first entry (in order of creation) of the object, 0 when
    // none. The address is only compared, so it may come from a context that
    // outlived its object.
    std::int32_t GetHandleOfObject(const void* pObject) const;
    // The object of the number whatever its type; null when none.
    std::shared_ptr<CTovObject> GetObjectOfHandle(std::int32_t lNumber) const;
    // The object of the number when its entry has a type that T answers to;
    // a number of another type counts as not found.
    template <CTovHandleClass T> std::shared_ptr<T> Find(std::int32_t lNumber) const
    {
        TovHandleType type{};
        std::shared_ptr<CTovObject> object = Lookup(lNumber, type);
        if (!object || !T::IsOfHandleType(type))
            return nullptr;
        return std::dynamic_pointer_cast<T>(object);
    }
    std::size_t GetCount() const;

private:
    std::int32_t NextFreeNumber();
    bool Insert(std::int32_t lNumber, TovHandleType type,
                const std::shared_ptr<CTovObject>& object);
    std::shared_ptr<CTovObject> Lookup(std::int32_t lNumber, TovHandleType& type) const;

    mutable std::mutex m_Lock;
    std::int32_t m_lCounter = 0;
    std::uint64_t m_ullSequence = 0;
    std::unordered_map<std::int32_t, CTovHandle> m_Entries;
    std::unordered_multimap<const void*, std::int32_t> m_NumbersOfObject;
};
