/*
 * Hands out small numbers for objects while keeping only weak references to them.
 * CTovObject::Register asks the table for a number through CreateHandle and records both the table
 * and the number in the object. MarkDeleted or the destructor gives that number back through
 * DeleteHandle. Under one mutex the table keeps two maps in step: number to entry, and object
 * address to its numbers. A number thus resolves to a strong reference, or to null once the object
 * is gone, and an address resolves back to its oldest number.
 */
#include "comserver/core/TovHandles.h"

#include "comserver/core/TovLog.h"

#include <new>

namespace
{
constexpr const char* kObject = "CTovObject::";
constexpr const char* kHandles = "CTovHandles::";
} // namespace

CTovObject::~CTovObject()
{
    // An object that was never marked deleted (a creator that gave up on it)
    // leaves no number behind.
    DeleteOwnHandle();
}

std::int32_t CTovObject::Register(CTovHandles& handles, TovHandleType type)
{
    LogMessage('T', kObject, "Register", this, "Entry");
    // Only an object owned by a shared_ptr can be handed out by number.
    std::shared_ptr<CTovObject> self = weak_from_this().lock();
    std::int32_t lHandle = self ? handles.CreateHandle(type, self) : 0;
    if (lHandle != 0)
    {
        // Stored only on success, so DeleteOwnHandle later has a number to give back; on failure
        // they stay null and 0.
        m_pHandles.store(&handles);
        m_lHandle.store(lHandle);
    }
    LogMessage('T', kObject, "Register", this, "Exit");
    return lHandle;
}

void CTovObject::DeleteOwnHandle()
{
    // Both are exchanged rather than read, so of MarkDeleted and the destructor only the first
    // deletes the entry; a second deletion could remove a number meanwhile handed to another
    // object.
    CTovHandles* pHandles = m_pHandles.exchange(nullptr);
    std::int32_t lHandle = m_lHandle.exchange(0);
    if (pHandles && lHandle != 0)
        pHandles->DeleteHandle(lHandle);
}

void CTovObject::MarkDeleted()
{
    // exchange returns the old flag, so only the first call gets past here.
    if (m_bDeleted.exchange(true))
        return;
    LogMessage('T', kObject, "MarkDeleted", this, "Entry");
    // Read before DeleteOwnHandle zeroes it, so OnDeleted still receives the old number.
    std::int32_t lHandle = m_lHandle.load();
    DeleteOwnHandle();
    OnDeleted(lHandle);
    // Set last, so a thread woken from WaitDeleted finds OnDeleted already run.
    m_Deleted.Set();
    LogMessage('T', kObject, "MarkDeleted", this, "Exit");
}

std::int32_t CTovHandles::CreateHandle(TovHandleType type,
                                       const std::shared_ptr<CTovObject>& object)
{
    LogMessage('T', kHandles, "CreateHandle", this, "Entry");
    // One lock over choosing and inserting, so two callers are never given the same free number.
    std::lock_guard<std::mutex> lock(m_Lock);
    std::int32_t lNumber = NextFreeNumber();
    if (lNumber == 0)
        LogMessage('E', kHandles, "CreateHandle", this, "no free Handle for HandleType %ddez",
                   static_cast<int>(type));
    else if (!Insert(lNumber, type, object))
    {
        LogMessage('E', kHandles, "CreateHandle", this, "out of memory");
        lNumber = 0;
    }
    else
        LogMessage('T', kHandles, "CreateHandle", this,
                   "Handle %ddez created as HandleType %ddez for Pointer %p", lNumber,
                   static_cast<int>(type), static_cast<const void*>(object.get()));
    LogMessage('T', kHandles, "CreateHandle", this, "Exit");
    return lNumber;
}

std::int32_t CTovHandles::NextFreeNumber()
{
    // A fresh counter of 0 becomes 1, so the first number handed out is 2.
    if (m_lCounter == 0)
        m_lCounter = 1;
    const auto ulStart = static_cast<std::uint32_t>(m_lCounter);
    auto ulCandidate = ulStart;
    for (;;)
    {
        // Numbers run past INT32_MAX into negative values and on to 0, which is skipped. With
        // counter 5 and number 6 in use, the loop tries 6 and returns 7, leaving the counter at 7
        // for the next call.
        ++ulCandidate; // unsigned, wraps
        m_lCounter = static_cast<std::int32_t>(ulCandidate);
        if (ulCandidate == ulStart)
            return 0; // every number is in use
        if (m_lCounter != 0 && !m_Entries.contains(m_lCounter))
            return m_lCounter;
    }
}

bool CTovHandles::Insert(std::int32_t lNumber, TovHandleType type,
                         const std::shared_ptr<CTovObject>& object)
{
    // Casting to const void* gives the address of the most-derived object, the form
    // GetHandleOfObject compares against.
    const void* pIdentity = dynamic_cast<const void*>(object.get());
    CTovHandle entry;
    entry.m_lNumber = lNumber;
    entry.m_lType = type;
    entry.m_pObject = object;
    entry.m_pIdentity = pIdentity;
    entry.m_CreationTime = platform::ToLocalTime(platform::Clock().UnixMs());
    entry.m_ullSequence = ++m_ullSequence;
    try
    {
        auto inserted = m_Entries.emplace(lNumber, std::move(entry)).first;
        try
        {
            m_NumbersOfObject.emplace(pIdentity, lNumber);
        }
        catch (const std::bad_alloc&)
        {
            // Undoes the first insertion so the two maps never disagree.
            m_Entries.erase(inserted);
            return false;
        }
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}

void CTovHandles::DeleteHandle(std::int32_t lNumber)
{
    LogMessage('T', kHandles, "DeleteHandle", this, "Entry");
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Entries.find(lNumber);
    if (it != m_Entries.end())
    {
        // An object may hold several numbers; only the pair of this number is removed.
        auto range = m_NumbersOfObject.equal_range(it->second.m_pIdentity);
        for (auto o = range.first; o != range.second; ++o)
        {
            if (o->second == lNumber)
            {
                m_NumbersOfObject.erase(o);
                break;
            }
        }
        LogMessage('T', kHandles, "DeleteHandle", this,
                   "Handle %ddez deleted. HandleType %ddez, Pointer %p", lNumber,
                   static_cast<int>(it->second.m_lType), it->second.m_pIdentity);
        m_Entries.erase(it);
    }
    LogMessage('T', kHandles, "DeleteHandle", this, "Exit");
}

std::int32_t CTovHandles::GetHandleOfObject(const void* pObject) const
{
    LogMessage('T', kHandles, "GetHandleOfObject", this, "Entry");
    std::lock_guard<std::mutex> lock(m_Lock);
    std::int32_t lNumber = 0;
    std::uint64_t ullFirst = 0;
    auto range = m_NumbersOfObject.equal_range(pObject);
    for (auto o = range.first; o != range.second; ++o)
    {
        auto entry = m_Entries.find(o->second);
        // Keeps the entry with the smallest sequence: numbers 12 (sequence 3) and 7 (sequence 5)
        // give 12.
        if (entry != m_Entries.end() && (lNumber == 0 || entry->second.m_ullSequence < ullFirst))
        {
            lNumber = entry->second.m_lNumber;
            ullFirst = entry->second.m_ullSequence;
        }
    }
    LogMessage('T', kHandles, "GetHandleOfObject", this, "Exit");
    return lNumber;
}

std::shared_ptr<CTovObject> CTovHandles::Lookup(std::int32_t lNumber, TovHandleType& type) const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Entries.find(lNumber);
    if (it == m_Entries.end())
        return nullptr;
    type = it->second.m_lType;
    // An entry whose object is already gone yields null here, though the type is still set.
    return it->second.m_pObject.lock();
}

std::shared_ptr<CTovObject> CTovHandles::GetObjectOfHandle(std::int32_t lNumber) const
{
    LogMessage('T', kHandles, "GetObjectOfHandle", this, "Entry");
    TovHandleType type{};
    std::shared_ptr<CTovObject> object = Lookup(lNumber, type);
    LogMessage('T', kHandles, "GetObjectOfHandle", this, "Exit");
    return object;
}

std::size_t CTovHandles::GetCount() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Entries.size();
}
