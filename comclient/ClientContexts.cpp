/*
 * Holds the two process-wide singletons: the binding slot with the socket path, and the table that
 * maps issued handle numbers to shared connections. Each member locks only its own object's mutex,
 * and only for the time it reads or changes the path or the map. Connect copies the path first and
 * opens the connection without holding the lock. Destroy takes the connection out of the map under
 * the lock and lets it go after unlocking.
 */
#include "comclient/ClientContexts.h"

namespace tovclt
{
CClientBinding& CClientBinding::Instance()
{
    static CClientBinding binding;
    return binding;
}

void CClientBinding::Set(std::string path)
{
    std::lock_guard guard(m_Lock);
    m_Path = std::move(path);
}

void CClientBinding::Clear()
{
    std::lock_guard guard(m_Lock);
    m_Path.reset();
}

std::optional<std::string> CClientBinding::Path() const
{
    std::lock_guard guard(m_Lock);
    return m_Path;
}

std::shared_ptr<CRpcClientConnection> CClientBinding::Connect() const
{
    // The copy is taken under the lock, so a Clear or Set on another thread cannot change the path
    // while the open below runs.
    const std::optional<std::string> path = Path();
    if (!path)
        return nullptr;
    return CRpcClientConnection::Open(*path);
}

CClientContexts& CClientContexts::Instance()
{
    static CClientContexts contexts;
    return contexts;
}

TovContextHandle CClientContexts::Add(std::shared_ptr<CRpcClientConnection> connection)
{
    std::lock_guard guard(m_Lock);
    // Numbers count up from 1, so the first handle issued is never the null handle.
    const std::uintptr_t id = ++m_Last;
    m_Contexts.emplace(id, std::move(connection));
    return reinterpret_cast<TovContextHandle>(id);
}

std::shared_ptr<CRpcClientConnection> CClientContexts::Find(TovContextHandle handle) const
{
    std::lock_guard guard(m_Lock);
    // A handle that was never issued or is already destroyed finds no entry and yields null.
    const auto it = m_Contexts.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == m_Contexts.end() ? nullptr : it->second;
}

void CClientContexts::Destroy(TovContextHandle* pHandle)
{
    if (pHandle == nullptr || *pHandle == nullptr)
        return;
    std::shared_ptr<CRpcClientConnection> connection;
    {
        std::lock_guard guard(m_Lock);
        const auto it = m_Contexts.find(reinterpret_cast<std::uintptr_t>(*pHandle));
        if (it != m_Contexts.end())
        {
            // Moving the pointer out keeps the map's release of the connection outside the locked
            // block.
            connection = std::move(it->second);
            m_Contexts.erase(it);
        }
    }
    *pHandle = nullptr;
    // connection closes here unless a call on another thread still holds it
}

std::size_t CClientContexts::Count() const
{
    std::lock_guard guard(m_Lock);
    return m_Contexts.size();
}
} // namespace tovclt
