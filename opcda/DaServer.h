#pragma once
// The core of the OPC layer: the added elements, the sessions, the update
// thread and the transactions, between the server application (through its
// Creator) and the clients (through sessions).
//
// Threads and locks: session calls run on the caller's thread (a test, or a
// connection thread of the protocol server), data changes on the update
// thread. The address-space lock is held across addedToAddressSpace and
// removedFromAddressSpace so that they reach the application in order; no
// other layer lock is held while calling the application. An element's
// cache lock is a leaf that the layer holds only to copy, so valueChanged
// from a driver thread that holds the application's locks never waits for
// a thread that waits for the application.

#include "opcda/DaSession.h"
#include "opcda/DaTransaction.h"

#include "platform/Event.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace opcda
{
// The elements that clients have added, one per item ID with a count of the
// groups that hold it.
class CDaAddressSpace
{
public:
    using ElementPtr = std::shared_ptr<DaAddressSpaceElement>;

    void SetCreator(Creator* creator) { m_pCreator = creator; }
    // The element of an item ID, made and added on the first add.
    HRESULT Acquire(const std::string& itemId, ElementPtr& element);
    // The last release removes the element from the address space.
    void Release(const ElementPtr& element);
    // At termination: every element still added is removed.
    void RemoveAll();
    std::size_t Count() const;

private:
    struct SEntry
    {
        ElementPtr element;
        std::uint32_t refs = 0;
    };

    Creator* m_pCreator = nullptr;
    // Held across added/removed calls so that they reach the application in
    // order; valueChanged never takes it.
    mutable std::mutex m_Lock;
    std::map<std::string, SEntry> m_Entries;
    std::uint32_t m_dwNextObjectHandle = 1;
};

// Counts the operations in progress, so that termination can wait for them
// and refuse new ones.
class COperationGate
{
public:
    bool Enter();
    void Leave();
    void CloseAndWait();

private:
    std::mutex m_Lock;
    std::condition_variable m_Idle;
    int m_nActive = 0;
    bool m_bClosed = false;
};

class CDaServer : public std::enable_shared_from_this<CDaServer>
{
public:
    CDaServer();
    ~CDaServer();

    // Takes the creator; asks it for the root.
    HRESULT Initialize(Creator* creator);
    void SetMinUpdateRate(std::uint32_t ms) { m_dwMinUpdateRate = ms; }
    std::uint32_t MinUpdateRate() const { return m_dwMinUpdateRate; }
    HRESULT Start();
    HRESULT Ready();
    // Tells the sessions and stops data changes; item operations are refused.
    HRESULT Stop();
    // Waits for operations in progress, removes every element, frees what the
    // creator made. No call reaches the application afterwards.
    HRESULT Terminate();

    std::shared_ptr<CDaSession> OpenSession(const std::string& clientName);
    // One update pass now (the update thread runs them too).
    void UpdateGroups();

    CDaAddressSpace& AddressSpace() { return m_AddressSpace; }

private:
    friend class CDaSession;

    // One call of a session: entered at construction, left at destruction.
    class COperation
    {
    public:
        COperation(CDaServer& server, bool waitForReady)
            : m_Server(server),
              m_bIn(waitForReady ? server.EnterItemOperation() : server.m_Gate.Enter())
        {
        }
        ~COperation()
        {
            if (m_bIn)
                m_Server.m_Gate.Leave();
        }
        COperation(const COperation&) = delete;
        COperation& operator=(const COperation&) = delete;
        explicit operator bool() const { return m_bIn; }

    private:
        CDaServer& m_Server;
        const bool m_bIn;
    };

    enum class State
    {
        Created,
        Initialized,
        Started,
        Ready,
        Stopped,
        Terminated,
    };

    // Entered for every session call; waits for ready. False when the
    // server does not serve (yet or any more).
    bool EnterItemOperation();
    bool IsServing();
    void CloseSession(std::uint32_t handle);

    HRESULT ValidateItem(const std::string& itemId, SItemResult& info);
    HRESULT BrowseChildren(const std::string& elementId, std::vector<SBrowseElement>& elements);
    // Runs one transaction of the application and waits for its completion.
    void RunTransaction(TransactionType type, std::vector<DaRequest>& requests,
                        std::uint32_t sessionHandle);
    void UpdateThread();

    std::unique_ptr<Creator> m_pCreator;
    std::unique_ptr<DaAddressSpaceRoot> m_pRoot;
    CDaAddressSpace m_AddressSpace;
    COperationGate m_Gate;
    std::atomic<std::uint32_t> m_dwMinUpdateRate{0};

    std::mutex m_StateLock;
    State m_State = State::Created;
    platform::CEvent m_Serving{true, false}; // set at ready, stop and terminate

    std::mutex m_SessionsLock;
    std::map<std::uint32_t, std::weak_ptr<CDaSession>> m_Sessions;
    std::uint32_t m_dwNextSession = 1;

    std::mutex m_UpdateLock; // one update pass at a time
    std::thread m_UpdateThread;
    std::atomic<bool> m_bUpdateStop{false};
    platform::CEvent m_UpdateWake{false, false};
};
} // namespace opcda
