#pragma once
// What the worker needs of an open copy or transfer dialog: its progress
// bar, its Close button and a message box in the dialog's language. The
// dialog lives on the user-interface thread; each call returns when the
// dialog has handled it (a message box when the user closed it).

#include <cstdint>
#include <string>

namespace cpubench
{
class ITransferUi
{
public:
    virtual ~ITransferUi() = default;
    virtual void SetProgressRange(std::int32_t nLow, std::int32_t nHigh) = 0;
    virtual void SetProgress(std::int32_t nPosition) = 0;
    virtual void EnableClose() = 0;
    // A message box with an OK button.
    virtual void ShowMessage(const std::string& strText) = 0;
    // The language the dialog was opened in (1031 German, else English).
    virtual std::uint16_t GetLanguage() const = 0;
};
} // namespace cpubench
