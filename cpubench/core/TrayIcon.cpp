/*
 * Keeps the tray icon's last icon, tip and owed operation in step with the backend. Each send
 * records in m_bDone whether the backend accepted it; Tick repeats a failed send until Remove.
 * Unchanged requests after a success are not sent at all.
 */
#include "cpubench/core/TrayIcon.h"

#include "platform/Cp1252.h"

namespace cpubench
{
CTrayIcon::CTrayIcon(ITrayBackend& backend, const std::string& strFirstTip)
    : m_Backend(backend), m_strTip(platform::Utf8Left(strFirstTip, kTrayTipLength))
{
}

CTrayIcon::~CTrayIcon()
{
    // Deletes the icon unless Remove already ran.
    Remove();
}

void CTrayIcon::Send()
{
    m_bDone = m_Backend.Notify(m_Pending, m_nIcon, m_strTip);
}

void CTrayIcon::Tick()
{
    if (!m_bDone && !m_bRemoved)
        Send();
}

void CTrayIcon::SetTrayIcon(std::int32_t nIcon, const std::optional<std::string>& tip)
{
    if (m_bRemoved)
        return;
    const std::int32_t nNewIcon = nIcon == kIconUnchanged ? m_nIcon : nIcon;
    std::optional<std::string> newTip;
    if (tip)
        newTip = platform::Utf8Left(*tip, kTrayTipLength);
    // Nothing changed since the last successful send, so no call is made.
    if (m_bDone && nNewIcon == m_nIcon && (!newTip || *newTip == m_strTip))
        return;
    // After a failure the operation still owed (an add) stays the one to send.
    if (m_bDone)
        m_Pending = ETrayOperation::Modify;
    m_bDone = false;
    m_nIcon = nNewIcon;
    if (newTip)
        m_strTip = std::move(*newTip);
    Send();
}

void CTrayIcon::Remove()
{
    if (m_bRemoved)
        return;
    m_bRemoved = true;
    // Delete replaces any owed add or modify. From then on SetTrayIcon and Tick send nothing.
    m_Pending = ETrayOperation::Delete;
    Send();
}
} // namespace cpubench
