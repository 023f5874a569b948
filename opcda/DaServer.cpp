/*
 * Runs the server through the states Created, Initialized, Started, Ready, Stopped and Terminated
 * under one state lock, and holds the pieces that sessions call into. CDaAddressSpace counts, per
 * item ID, how many group entries hold an element, so the application sees one add on the first
 * acquire and one removal on the last release. COperationGate counts session calls in progress;
 * Terminate closes it and waits, so no call is still inside the root or creator when they are
 * freed. The update thread runs UpdateGroups between waits on its wake event until Stop sets the
 * stop flag.
 */
#include "opcda/DaServer.h"

#include "platform/Clock.h"

namespace opcda
{
// ---- CDaAddressSpace ----

HRESULT CDaAddressSpace::Acquire(const std::string& itemId, ElementPtr& element)
{
    std::lock_guard lock(m_Lock);
    // A second acquire of the same item ID shares the existing element and only raises its count;
    // e.g. two groups adding one ID give refs 2 and a single added call.
    const auto it = m_Entries.find(itemId);
    if (it != m_Entries.end())
    {
        ++it->second.refs;
        element = it->second.element;
        return S_OK;
    }
    // Only elements made from the item ID know their station and tag.
    element.reset(m_pCreator->createInternalDaAddressSpaceElement(itemId, itemId, 0,
                                                                  m_dwNextObjectHandle, 0));
    if (!element)
        return E_FAIL;
    // The object handle advances only after creation succeeded, so a failed creation uses no
    // handle.
    ++m_dwNextObjectHandle;
    element->EnterAddressSpace();
    // The entry is stored under the same lock that the add runs under, so a concurrent Acquire of
    // this ID waits and then finds it instead of making a second element.
    m_Entries[itemId] = SEntry{element, 1};
    element->addedToAddressSpace();
    return S_OK;
}

void CDaAddressSpace::Release(const ElementPtr& element)
{
    std::lock_guard lock(m_Lock);
    const auto it = m_Entries.find(element->getItemId());
    // Returns without removing when the ID is unknown, when the entry holds a different element
    // for that ID, or while other holders remain; e.g. refs 2 drops to 1 and the element stays.
    if (it == m_Entries.end() || it->second.element != element || --it->second.refs > 0)
        return;
    // Erased before the removal calls; the caller's reference keeps the element alive through
    // them.
    m_Entries.erase(it);
    element->LeaveAddressSpace();
    element->removedFromAddressSpace();
}

void CDaAddressSpace::RemoveAll()
{
    std::lock_guard lock(m_Lock);
    for (auto& [itemId, entry] : m_Entries)
    {
        entry.element->LeaveAddressSpace();
        entry.element->removedFromAddressSpace();
    }
    // Freed here, after every removal call has returned.
    m_Entries.clear();
}

std::size_t CDaAddressSpace::Count() const
{
    std::lock_guard lock(m_Lock);
    return m_Entries.size();
}

// ---- COperationGate ----

bool COperationGate::Enter()
{
    std::lock_guard lock(m_Lock);
    if (m_bClosed)
        return false;
    ++m_nActive;
    return true;
}

void COperationGate::Leave()
{
    std::lock_guard lock(m_Lock);
    if (--m_nActive == 0)
        m_Idle.notify_all();
}

void COperationGate::CloseAndWait()
{
    std::unique_lock lock(m_Lock);
    m_bClosed = true;
    m_Idle.wait(lock, [this] { return m_nActive == 0; });
}

// ---- CDaServer ----

CDaServer::CDaServer() = default;

CDaServer::~CDaServer()
{
    Terminate();
}

HRESULT CDaServer::Initialize(Creator* creator)
{
    std::lock_guard lock(m_StateLock);
    // A repeated call or a null creator fails, and the creator passed is deleted because ownership
    // is taken either way.
    if (m_State != State::Created || creator == nullptr)
    {
        delete creator;
        return E_FAIL;
    }
    m_pCreator.reset(creator);
    m_pRoot.reset(creator->createDaAddressSpaceRoot());
    if (!m_pRoot)
        return E_FAIL;
    m_AddressSpace.SetCreator(creator);
    m_State = State::Initialized;
    return S_OK;
}

HRESULT CDaServer::Start()
{
    std::lock_guard lock(m_StateLock);
    if (m_State != State::Initialized)
        return E_FAIL;
    // Cleared before the thread starts, so a restart loop does not exit at once.
    m_bUpdateStop = false;
    m_UpdateThread = std::thread([this] { UpdateThread(); });
    m_State = State::Started;
    return S_OK;
}

HRESULT CDaServer::Ready()
{
    std::lock_guard lock(m_StateLock);
    if (m_State != State::Started)
        return E_FAIL;
    m_State = State::Ready;
    // Releases session calls waiting in EnterItemOperation.
    m_Serving.Set();
    return S_OK;
}

HRESULT CDaServer::Stop()
{
    {
        std::lock_guard lock(m_StateLock);
        // Stop is repeatable once stopped; a server never started, or already terminated, gets
        // E_FAIL.
        if (m_State != State::Started && m_State != State::Ready)
            return m_State == State::Stopped ? S_OK : E_FAIL;
        m_State = State::Stopped;
    }
    // Set after the state change, so waiting item operations wake, find the server not Ready and
    // leave the gate.
    m_Serving.Set();
    m_bUpdateStop = true;
    m_UpdateWake.Set();
    // Joined after the flag and the wake, so the thread's wait returns and its loop sees the stop.
    if (m_UpdateThread.joinable())
        m_UpdateThread.join();

    // Sessions are taken as strong references under the sessions lock and notified after it is
    // released, so a shutdown callback that closes its session, which takes that lock, does not
    // block.
    std::vector<std::shared_ptr<CDaSession>> sessions;
    {
        std::lock_guard lock(m_SessionsLock);
        for (auto& [handle, weak] : m_Sessions)
            if (auto session = weak.lock())
                sessions.push_back(std::move(session));
    }
    for (const auto& session : sessions)
        session->NotifyShutdown("server stopping");
    return S_OK;
}

HRESULT CDaServer::Terminate()
{
    {
        std::lock_guard lock(m_StateLock);
        if (m_State == State::Terminated)
            return S_OK;
    }
    // Stop returns E_FAIL for a server that never started; termination goes on regardless.
    Stop();
    {
        std::lock_guard lock(m_StateLock);
        m_State = State::Terminated;
    }
    m_Serving.Set();
    // Blocks until every COperation has left; afterwards Enter fails, so no new session call
    // reaches the root or creator.
    m_Gate.CloseAndWait();

    std::vector<std::shared_ptr<CDaSession>> sessions;
    {
        std::lock_guard lock(m_SessionsLock);
        for (auto& [handle, weak] : m_Sessions)
            if (auto session = weak.lock())
                sessions.push_back(std::move(session));
        m_Sessions.clear();
    }
    // Elements are not released here because RemoveAll below removes every element still added in
    // one pass.
    for (const auto& session : sessions)
        session->CloseGroups(false);
    sessions.clear();

    // Elements leave the address space before the root and creator that made them are freed.
    m_AddressSpace.RemoveAll();
    m_pRoot.reset();
    m_pCreator.reset();
    return S_OK;
}

std::shared_ptr<CDaSession> CDaServer::OpenSession(const std::string& clientName)
{
    // False enters the gate without waiting for Ready, so sessions can be opened before the server
    // serves; only a closed gate refuses.
    const COperation operation(*this, false);
    if (!operation)
        return nullptr;
    std::lock_guard lock(m_SessionsLock);
    const std::uint32_t handle = m_dwNextSession++;
    auto session = std::make_shared<CDaSession>(shared_from_this(), handle, clientName);
    // Only a weak reference is kept, so the server never keeps a session alive; the session holds
    // the server strongly.
    m_Sessions[handle] = session;
    return session;
}

void CDaServer::CloseSession(std::uint32_t handle)
{
    std::lock_guard lock(m_SessionsLock);
    m_Sessions.erase(handle);
}

bool CDaServer::EnterItemOperation()
{
    if (!m_Gate.Enter())
        return false;
    // The event is also set by Stop and Terminate, so the state is checked again after waking.
    m_Serving.Wait();
    if (IsServing())
        return true;
    m_Gate.Leave();
    return false;
}

bool CDaServer::IsServing()
{
    std::lock_guard lock(m_StateLock);
    return m_State == State::Ready;
}

void CDaServer::UpdateGroups()
{
    // Does not wait for Ready; a pass before or after serving returns at once.
    const COperation operation(*this, false);
    if (!operation || !IsServing())
        return;
    std::vector<std::shared_ptr<CDaSession>> sessions;
    {
        std::lock_guard lock(m_SessionsLock);
        for (auto& [handle, weak] : m_Sessions)
            if (auto session = weak.lock())
                sessions.push_back(std::move(session));
    }
    {
        std::lock_guard lock(m_UpdateLock);
        // One tick serves the whole pass, so every group compares against the same time.
        const std::uint64_t now = platform::Clock().TickMs();
        for (const auto& session : sessions)
            session->RunUpdates(now);
    }
    // A session whose client let go during the pass closes here, outside
    // the pass.
    sessions.clear();
}

void CDaServer::UpdateThread()
{
    while (!m_bUpdateStop)
    {
        UpdateGroups();
        // Returns early when the wake event is set by a group change or by Stop.
        m_UpdateWake.Wait(platform::Timeout("OpcUpdateTick", 10));
    }
}

HRESULT CDaServer::ValidateItem(const std::string& itemId, SItemResult& info)
{
    DaAddressSpaceElement* raw = nullptr;
    const HRESULT hr = m_pRoot->queryAddressSpaceElementData(itemId, raw);
    // The root hands over an element the caller owns; wrapping it at once frees it on every path.
    const std::unique_ptr<DaAddressSpaceElement> element(raw);
    // A success with no element is reported as OPC_E_BADTYPE; a failed query passes on its own
    // code.
    if (!Succeeded(hr) || !element)
        info.result = Succeeded(hr) ? OPC_E_BADTYPE : hr;
    else if (element->getIoMode() == kIoModeNone)
        info.result = OPC_E_BADTYPE; // a branch holds no value
    else
    {
        info.result = S_OK;
        info.canonicalType = element->getDatatype();
        info.accessRights = element->getAccessRights();
    }
    return info.result;
}

HRESULT CDaServer::BrowseChildren(const std::string& elementId,
                                  std::vector<SBrowseElement>& elements)
{
    std::vector<DaAddressSpaceElement*> children;
    const HRESULT hr = m_pRoot->queryAddressSpaceElementChildren(elementId, children);
    for (DaAddressSpaceElement* raw : children)
    {
        // Each child is owned and freed here, even when the query failed and it is skipped.
        const std::unique_ptr<DaAddressSpaceElement> child(raw);
        if (child && Succeeded(hr))
            elements.push_back(SBrowseElement{child->getName(), child->getItemId(),
                                              child->getHasChildren(), child->getIoMode(),
                                              child->getDatatype(), child->getAccessRights()});
    }
    return hr;
}

void CDaServer::RunTransaction(TransactionType type, std::vector<DaRequest>& requests,
                               std::uint32_t sessionHandle)
{
    if (requests.empty())
        return;
    // The transaction gets pointers into the caller's vector, which therefore must not change size
    // until this returns.
    std::vector<DaRequest*> list;
    for (DaRequest& request : requests)
        list.push_back(&request);
    const std::unique_ptr<DaTransaction> transaction(
        m_pCreator->createTransaction(type, std::move(list), sessionHandle));
    if (!transaction)
        return; // every request keeps its failed result
    // Only a handler that succeeded is waited on; the transaction is destroyed on return, so the
    // caller reads whatever results were set by then.
    const HRESULT hr = type == TransactionType::Read ? transaction->handleReadRequests()
                                                     : transaction->handleWriteRequests();
    // A handler that failed has answered, or never will.
    if (Succeeded(hr))
        transaction->waitCompleted();
}
} // namespace opcda
