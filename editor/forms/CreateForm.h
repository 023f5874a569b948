#pragma once
// The rules of frmCreate, the dialog in which the user names a new network
// (and chooses its type) or a new PLC. The main window sets nMode, shows the
// dialog and reads bCancel, szName and nType afterwards; the window (Qt) is
// thin over this class.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace editor
{
// A name becomes a file name ("<name>.ini", "<name>.csv") and part of an item
// id: letters a-z and A-Z, digits, "_" and "." only, at most 32 of them.
constexpr std::size_t kNewNameMaxLength = 32;
// The text without the characters a name may not hold, cut to the limit;
// however the text entered the box (typed, pasted, dropped, composed).
std::string FilterNewName(std::string_view szText);

// The controls the rules read and change.
class ICreateView
{
public:
    virtual ~ICreateView() = default;
    virtual std::string NameText() const = 0;
    virtual void ClearName() = 0;
    // The index of the checked type button (the network type), nullopt for none.
    virtual std::optional<std::int32_t> CheckedType() const = 0;
    virtual void CloseForm() = 0;
};

struct SCreateCaptions
{
    std::string szTitle;
    std::string szName;
    std::string szType;
    // rbType(0) to rbType(4), by network type.
    std::array<std::string, 5> types;
    std::string szOk;
    std::string szCancel;
};

class CCreateForm
{
public:
    // The network types whose buttons are shown in mode 0, top to bottom.
    static constexpr std::array<std::int32_t, 3> kShownTypes = {0, 3, 2};

    std::int32_t nMode() const { return m_nMode; }
    void nMode(std::int32_t nValue) { m_nMode = nValue; }
    const std::string& szName() const { return m_szName; }
    std::int32_t nType() const { return m_nType; }
    bool bCancel() const { return m_bCancel; }

    // The captions of the current mode in the interface language.
    SCreateCaptions Captions() const;
    // Whether the type label and the buttons of kShownTypes are shown.
    bool TypesShown() const { return m_nMode == 0; }

    // OK (0) or Cancel (1). OK checks the type (mode 0) and then always the
    // name, each failure with its message, and closes only when both passed.
    // A run-time error is reported under "frmCreate.cmdAction_Click" and the
    // form stays open.
    void cmdAction_Click(std::int32_t nIndex, ICreateView& view);
    // The window's close box: as Cancel, so that the caller never takes a
    // stale name and type for a new one.
    void CloseBox();

private:
    bool CheckType(ICreateView& view);
    bool CheckName(const std::string& szName, ICreateView& view);

    std::int32_t m_nMode = 0;
    std::string m_szName;
    std::int32_t m_nType = 0;
    bool m_bCancel = false;
};
} // namespace editor
