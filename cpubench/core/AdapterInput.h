#pragma once
// What the connection parameter dialog holds: its fields as the user left
// them, read from and written to the settings store, checked in the order
// of its controls, and turned into the parameters of a connection. The
// dialog only copies texts between these fields and its widgets.

#include "cpubench/core/ConnectionParameters.h"
#include "cpubench/core/RegistryZugriff.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cpubench
{
// Control ids of the dialog.
constexpr std::int32_t kIdConnectionType = 1092;
constexpr std::int32_t kIdAdapterName = 1040;
constexpr std::int32_t kIdDescription = 1043;
constexpr std::int32_t kIdComPort = 1034;
constexpr std::int32_t kIdComBaudrate = 1039;
constexpr std::int32_t kIdBusBaudrate = 1036;
constexpr std::int32_t kIdOwnAddress = 1037;
constexpr std::int32_t kIdPlcAddress = 1041;
constexpr std::int32_t kIdHighestAddress = 1038;
constexpr std::int32_t kIdLocalIp = 1084;
constexpr std::int32_t kIdRemoteIp = 1085;
constexpr std::int32_t kIdSlot = 1091;
constexpr std::int32_t kIdCreateLink = 1042;

// The index of Ethernet in the connection-type list ("MPI", "Ethernet").
constexpr int kConnectionTypeEthernetIndex = 1;
// The longest text of a name, a description or a port.
constexpr std::size_t kMaxParameterChars = 260;

struct SAdapterInput
{
    std::string strBusBaudrate = "187500";
    bool bCreateLink = false;
    std::string strOwnAddress;
    std::string strHighestAddress;
    std::string strName;
    std::string strComPort;
    std::string strPlcAddress;
    std::string strDescription;
    std::string strSlot; // the slot list's text, as typed or chosen
    std::string strComBaudrate;
    int nConnectionType = kConnectionTypeEthernetIndex; // index in the list, -1 none
    int nSlotIndex = -1;                                // selected entry of the slot list
    std::uint32_t dwLocalIp = 0;                        // first byte most significant
    std::uint32_t dwRemoteIp = 0;
};

// The fields as the settings store gives them; the bus baud rate and the
// link box are the caller's.
SAdapterInput LoadAdapterInput(CRegistryZugriff& store);

struct SInputError
{
    std::int32_t nControlId; // the control that gets the focus
    std::string strMessage;
};

// The first field that fails, in the order of the dialog's checks, with the
// message in the given text language; nullopt when all pass.
std::optional<SInputError> ValidateAdapterInput(const SAdapterInput& input, std::uint16_t nLangId);

// Writes what a validated dialog stores.
void StoreAdapterInput(CRegistryZugriff& store, const SAdapterInput& input);

// The connection of a validated dialog: slot is the selected index plus 1
// (0 without a selection), type Ethernet for index 1, else MPI.
SConnectionParameters AdapterParameters(const SAdapterInput& input);

// The index of the first entry that begins with text, letters compared
// without regard to case; -1 when none does.
int FindPrefixEntry(const std::vector<std::string>& entries, std::string_view text);

// The slot list: "1" to "32".
std::vector<std::string> SlotEntries();
// The baud-rate list of the language (German a short one).
std::vector<std::string> ComBaudrateEntries(std::uint16_t nLangId);

// Names of serial ports, in the order the system gives them.
class IComPortLister
{
public:
    virtual ~IComPortLister() = default;
    virtual std::vector<std::string> PortNames() = 0;
};

// The ports the communication server opens: the keys of [ComPorts] in its
// TovcomSrv.ini (INI beside the program folder of TOVCOM_ROOT), then COMn
// for every /dev/ttyS<n-1> with a device behind it.
class CSystemComPorts : public IComPortLister
{
public:
    // sysfsTty: where the tty class lives (/sys/class/tty), for tests.
    explicit CSystemComPorts(std::string sysfsTty = "/sys/class/tty");
    std::vector<std::string> PortNames() override;

private:
    std::string m_strSysfsTty;
};

// The dialog's port list: the names up to the first that does not begin
// with "COM", sorted without regard to case, each once.
std::vector<std::string> BuildComPortList(const std::vector<std::string>& names);
} // namespace cpubench
