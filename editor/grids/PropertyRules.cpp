// The row rules of the eleven property grids, keyed on the model property
// that the grid layout gives each row.

#include "editor/grids/PropertyEditing.h"

#include "editor/model/Device.h"
#include "editor/model/Network.h"
#include "editor/model/Project.h"
#include "editor/model/Setters.h"

#include <span>
#include <string>

namespace editor
{
namespace
{
// The shown object, looked up afresh at every access.
template <typename T> T& Target();

// Each access calls LoadedProject, ActNetwork or ActDevice again, so a getter or setter stored in
// a rule acts on the object shown at the time of the call.
template <> cOPC& Target<cOPC>()
{
    return LoadedProject();
}

template <> cNetwork& Target<cNetwork>()
{
    return ActNetwork();
}

template <> cDevice& Target<cDevice>()
{
    return ActDevice();
}

// Getter and setter of one property share its name.
// clang-format off
#define NUMBER_PROPERTY(Class, Name) \
    SPropertyAccess{#Name, [] { return std::to_string(Target<Class>().Name()); }, nullptr, \
                    [](std::int32_t nValue) { Target<Class>().Name(nValue); }}
// #Name is the text that PropertyRowRule compares with the layout's property name. A text property
// fills only SetText and a number property only SetNumber, so a text row needs the conversion
// Text, which is the only one for which AfterEdit calls SetText, and a number row needs any other.
#define TEXT_PROPERTY(Class, Name) \
    SPropertyAccess{#Name, [] { return std::string(Target<Class>().Name()); }, \
                    [](std::string_view szValue) { Target<Class>().Name(szValue); }, nullptr}
// clang-format on

constexpr std::string_view kDynamicTags = "OFF|RO|RW";
constexpr std::string_view kSimulation = "ON|OFF";
constexpr std::string_view kS7S5 = "S7|S5";

// Short names for the editor kinds keep each rule on one line.
constexpr auto kTextBox = EPropertyEditor::Text;
constexpr auto kChoice = EPropertyEditor::Choice;
using enum EKeyClass;
using enum EConversion;

// A device's slave number above its network's highest one is refused here,
// before rounding.
bool SlaveNoWithinHighest(double dValue)
{
    // The current network's highest number is read at every check; with 31, the text "31" passes
    // but "31.2" is refused even though CLng would give 31. A negative value passes here and goes
    // on to the setter.
    const std::int32_t nHighest = ActNetwork().nMPI_MaxMPINo();
    if (dValue <= nHighest)
        return true;
    RefuseRange("0 <= x <= " + std::to_string(nHighest));
    return false;
}

// Fields are positional: access, editor, keys, conversion, choice list, write-back and check. The
// order of the rows in a table doesn't matter, since the lookup goes by property name.
const SRowRule kProjectRules[] = {
    {NUMBER_PROPERTY(cOPC, nLogFileSize), kTextBox, Digits, Number},
    {NUMBER_PROPERTY(cOPC, nCaseSensitive), kTextBox, ZeroOrOne, Number},
    {TEXT_PROPERTY(cOPC, szUsedSeparator), kTextBox, Separator, EConversion::Text},
    {NUMBER_PROPERTY(cOPC, nSaveTagsUppercase), kTextBox, ZeroOrOne, Number},
};

// A ListedNumber row hands over only a value found in its list, e.g. choosing "57600" calls
// nMPI_Baudrate(57600), while "50000" typed in calls no setter.
const SRowRule kNetworkRules[] = {
    {NUMBER_PROPERTY(cNetwork, nMPI_Baudrate), kChoice, Free, ListedNumber,
     "19200|38400|57600|115200"},
    {NUMBER_PROPERTY(cNetwork, nMPI_COMPort), kTextBox, Digits, Number},
    {NUMBER_PROPERTY(cNetwork, nMPI_MaxMPINo), kChoice, Free, ListedNumber, "15|31|63|126"},
    {NUMBER_PROPERTY(cNetwork, nMPI_OwnMPINo), kTextBox, Digits, Number},
    {NUMBER_PROPERTY(cNetwork, nMPI_CyclicTime), kTextBox, Digits, Number},
    {NUMBER_PROPERTY(cNetwork, nMPI_MaxSimLines), kTextBox, Digits, Number},
    // Only the local MAC address filters keys; the bind address and the
    // cycle time take every character.
    {TEXT_PROPERTY(cNetwork, szH1_LocalMACAddress), kTextBox, Digits, EConversion::Text},
    {TEXT_PROPERTY(cNetwork, szH1_BindMACAddress), kTextBox, Free, EConversion::Text},
    {NUMBER_PROPERTY(cNetwork, nH1_CyclicTime), kTextBox, Free, Number},
    {TEXT_PROPERTY(cNetwork, szTCPISO_LocalIP), kTextBox, Dotted, EConversion::Text},
    {TEXT_PROPERTY(cNetwork, szTCPRW_LocalIP), kTextBox, Dotted, EConversion::Text},
    {TEXT_PROPERTY(cNetwork, szTCPKVZ_LocalIP), kTextBox, Dotted, EConversion::Text},
};

// All the device grids share these rules. The slave number lists the default empty list and
// write-back so as to reach its check. nTCPISO_MaxPDUSize is a choice converted as Number, so any
// leading number reaches its setter, in the list or not. nTCPISO_PingEnabled uses StrictNumber, so
// text such as "1x" raises an error instead of handing over 1.
const SRowRule kDeviceRules[] = {
    {NUMBER_PROPERTY(cDevice, nMPI_SlaveNo),
     kTextBox,
     Digits,
     GuardedNumber,
     {},
     true,
     SlaveNoWithinHighest},
    {TEXT_PROPERTY(cDevice, szMPI_DynamicTags), kChoice, Free, EConversion::Text, kDynamicTags},
    {TEXT_PROPERTY(cDevice, szMPI_Simulation), kChoice, Free, EConversion::Text, kSimulation},

    {TEXT_PROPERTY(cDevice, szH1_PLCType), kChoice, Free, EConversion::Text, "S7|S5|RUVI IEC1131"},
    {TEXT_PROPERTY(cDevice, szH1_LocalTSAP), kTextBox, Digits, EConversion::Text},
    {TEXT_PROPERTY(cDevice, szH1_RemoteTSAP), kTextBox, Digits, EConversion::Text},
    {TEXT_PROPERTY(cDevice, szH1_RemoteMACAddress), kTextBox, Free, EConversion::Text},
    {TEXT_PROPERTY(cDevice, szH1_Active), kChoice, Free, EConversion::Text, "remote|local"},
    {TEXT_PROPERTY(cDevice, szH1_DynamicTags), kChoice, Free, EConversion::Text, kDynamicTags},
    {TEXT_PROPERTY(cDevice, szH1_Simulation), kChoice, Free, EConversion::Text, kSimulation},

    {NUMBER_PROPERTY(cDevice, nTCPISO_SlotNo), kTextBox, Digits, Number},
    // A refused address stays in the cell as typed until the device is shown again.
    {TEXT_PROPERTY(cDevice, szTCPISO_RemoteIP), kTextBox, Free, EConversion::Text, {}, false},
    {TEXT_PROPERTY(cDevice, szTCPISO_DynamicTags), kChoice, Free, EConversion::Text, kDynamicTags},
    {NUMBER_PROPERTY(cDevice, nTCPISO_CyclicTime), kTextBox, Digits, Number},
    {TEXT_PROPERTY(cDevice, szTCPISO_Simulation), kChoice, Free, EConversion::Text, kSimulation},
    {NUMBER_PROPERTY(cDevice, nTCPISO_PingEnabled), kTextBox, Digits, StrictNumber},
    {NUMBER_PROPERTY(cDevice, nTCPISO_MaxPDUSize), kChoice, Free, Number, "240|480|960"},

    {TEXT_PROPERTY(cDevice, szTCPRW_PLCType), kChoice, Free, EConversion::Text, kS7S5},
    {NUMBER_PROPERTY(cDevice, nTCPRW_LocalPortRead), kTextBox, Digits, Number},
    {NUMBER_PROPERTY(cDevice, nTCPRW_LocalPortWrite), kTextBox, Digits, Number},
    {TEXT_PROPERTY(cDevice, szTCPRW_RemoteIP), kTextBox, Free, EConversion::Text, {}, false},
    {NUMBER_PROPERTY(cDevice, nTCPRW_RemotePortRead), kTextBox, Digits, Number},
    {NUMBER_PROPERTY(cDevice, nTCPRW_RemotePortWrite), kTextBox, Digits, Number},
    {TEXT_PROPERTY(cDevice, szTCPRW_DynamicTags), kChoice, Free, EConversion::Text, kDynamicTags},
    {TEXT_PROPERTY(cDevice, szTCPRW_Simulation), kChoice, Free, EConversion::Text, kSimulation},
    {NUMBER_PROPERTY(cDevice, nTCPRW_MaxGapSize), kTextBox, Digits, Number},
    {NUMBER_PROPERTY(cDevice, nTCPRW_PingEnabled), kTextBox, Digits, Number},

    {TEXT_PROPERTY(cDevice, szTCPKVZ_PLCType), kChoice, Free, EConversion::Text, kS7S5},
    {NUMBER_PROPERTY(cDevice, nTCPKVZ_LocalPortRead), kTextBox, Digits, Number},
    {NUMBER_PROPERTY(cDevice, nTCPKVZ_LocalPortWrite), kTextBox, Digits, Number},
    {TEXT_PROPERTY(cDevice, szTCPKVZ_RemoteIP), kTextBox, Dotted, EConversion::Text},
    {NUMBER_PROPERTY(cDevice, nTCPKVZ_RemotePortRead), kTextBox, Digits, Number},
    {NUMBER_PROPERTY(cDevice, nTCPKVZ_RemotePortWrite), kTextBox, Digits, Number},
    {TEXT_PROPERTY(cDevice, szTCPKVZ_DynamicTags), kChoice, Free, EConversion::Text, kDynamicTags},
    {TEXT_PROPERTY(cDevice, szTCPKVZ_Simulation), kChoice, Free, EConversion::Text, kSimulation},
};

#undef NUMBER_PROPERTY
#undef TEXT_PROPERTY

// Rows that only show a value: the file names and the network type.
const SRowRule kReadOnly{};

// The Device case breaks to the final return, so a target value outside the enum also gets the
// device rules.
std::span<const SRowRule> Rules(ETarget target)
{
    switch (target)
    {
    case ETarget::Project:
        return kProjectRules;
    case ETarget::Network:
        return kNetworkRules;
    case ETarget::Device:
        break;
    }
    return kDeviceRules;
}
} // namespace

// vsgOPC is the only grid that shows the project, and every grid that IsDeviceGrid does not claim
// shows the network.
ETarget GridTarget(EGrid grid)
{
    if (grid == EGrid::vsgOPC)
        return ETarget::Project;
    return IsDeviceGrid(grid) ? ETarget::Device : ETarget::Network;
}

const SRowRule* PropertyRowRule(EGrid grid, int nRow)
{
    // A null row is outside the grid's table, and the handlers then do nothing (BeforeEdit still
    // clears the list of the ISO and RW network grids).
    const SGridRow* pRow = PropertyGridRow(grid, nRow);
    if (pRow == nullptr)
        return nullptr;
    // Linear search in which the first rule with the row's property name wins.
    for (const SRowRule& rule : Rules(GridTarget(grid)))
        if (rule.access.szProperty == pRow->szProperty)
            return &rule;
    // A row whose property has no rule, such as a file name or the network type, gets kReadOnly,
    // whose accessors are all null. BeforeEdit cancels its edit and AfterEdit returns before it
    // uses them.
    return &kReadOnly;
}
} // namespace editor
