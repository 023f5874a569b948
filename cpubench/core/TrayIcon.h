#pragma once
// The notification-area icon without a window: what was last sent, the
// operation still owed (add, modify or delete) and whether it went through.
// A failed operation is sent again by the next tick (every second), so an
// icon whose notification area appears late still arrives.

#include <cstdint>
#include <optional>
#include <string>

namespace cpubench
{
// Tray icons.
constexpr std::int32_t kIconUnchanged = 0;
constexpr std::int32_t kIconNotConnected = 134;
constexpr std::int32_t kIconRun = 135;
constexpr std::int32_t kIconStop = 136;
constexpr std::int32_t kIconFlashing = 145;

// The longest tip the notification area takes, in UTF-16 units.
constexpr std::size_t kTrayTipLength = 127;

enum class ETrayOperation
{
    Add = 0,
    Modify = 1,
    Delete = 2
};

// The notification area: each operation answers whether it succeeded.
class ITrayBackend
{
public:
    virtual ~ITrayBackend() = default;
    virtual bool Notify(ETrayOperation operation, std::int32_t nIcon,
                        const std::string& strTip) = 0;
    // Whether a notification area exists at all just now.
    virtual bool IsAvailable() const = 0;
};

// What the application object sees of the tray.
class ITrayView
{
public:
    virtual ~ITrayView() = default;
    // kIconUnchanged keeps the icon, no tip keeps the tip.
    virtual void SetTrayIcon(std::int32_t nIcon, const std::optional<std::string>& tip) = 0;
    virtual bool IsAvailable() const = 0;
};

class CTrayIcon : public ITrayView
{
public:
    // The icon is not connected, with that tip; the first Tick adds it.
    CTrayIcon(ITrayBackend& backend, const std::string& strFirstTip);
    ~CTrayIcon() override;
    CTrayIcon(const CTrayIcon&) = delete;
    CTrayIcon& operator=(const CTrayIcon&) = delete;

    void SetTrayIcon(std::int32_t nIcon, const std::optional<std::string>& tip) override;
    bool IsAvailable() const override { return m_Backend.IsAvailable(); }
    // The retry timer: sends the operation still owed.
    void Tick();
    // Deletes the icon; afterwards nothing is sent any more. A failed delete
    // is not repeated.
    void Remove();

    std::int32_t GetIcon() const { return m_nIcon; }
    const std::string& GetTip() const { return m_strTip; }
    ETrayOperation GetPendingOperation() const { return m_Pending; }
    bool IsDone() const { return m_bDone; }

private:
    void Send();

    ITrayBackend& m_Backend;
    std::int32_t m_nIcon = kIconNotConnected;
    std::string m_strTip;
    ETrayOperation m_Pending = ETrayOperation::Add;
    bool m_bDone = false;
    bool m_bRemoved = false;
};
} // namespace cpubench
