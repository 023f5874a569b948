#pragma once
// The parser library "Tagparse.so" beside the program: address and name
// checks, the OPC server's service commands and UTC to local time. Texts
// cross in Windows-1252, so a name's length counts characters.

#include "platform/SystemTime.h"

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace editor
{
// The network kind that the address check expects for a device type: the
// device types 1 (H1) and 2 (ISO on TCP) swap their numbers.
std::int32_t ParserNetworkKind(std::int32_t nDeviceType);

// The text of a refused node name (a network or device section) or tag name: 225
// too long, 224 invalid characters, 223 empty; 0 for a valid name.
std::int32_t NodeNameTextId(std::int32_t nValidity);
// The text of a refused address: 228 network kind or PLC type not allowed,
// 226 invalid, 227 empty; 0 for a valid address.
std::int32_t SourceTextId(std::int32_t nValidity);

// UTC time fields as the conversion takes and returns them.
using platform::SSystemTime;

// One binding of the library's six functions. A call while the library is not
// bound raises error 53 ("File not found").
class CParserLibrary
{
public:
    CParserLibrary() = default;
    ~CParserLibrary();
    CParserLibrary(const CParserLibrary&) = delete;
    CParserLibrary& operator=(const CParserLibrary&) = delete;

    // Loads "Tagparse.so" from the folder; false when it or one of the six
    // functions is missing.
    bool Load(const std::filesystem::path& folder);
    bool IsLoaded() const { return m_bLoaded; }

    // 0 valid, 2 invalid, 1 network kind or PLC type not allowed, 3 empty.
    std::int32_t IsValidSource(std::string_view szSource, std::int32_t nNetworkKind,
                               std::int32_t nPlcType) const;
    // 0 valid, 1 longer than 32 characters, 2 contains "/", 3 empty.
    std::int32_t IsValidTagName(std::string_view szName) const;
    std::int32_t IsValidNodeName(std::string_view szName) const;
    // The service commands of the OPC server (see tagparse/Tagparse.h).
    std::int32_t StopService() const;
    std::int32_t StartService() const;
    // Non-zero when the time was converted; the fields hold local time then.
    std::int32_t Utc2LocalTime(SSystemTime& time) const;

private:
    void CheckLoaded() const;

    void* m_pHandle = nullptr;
    bool m_bLoaded = false;
    std::int32_t (*m_pIsValidSource)(const char*, std::int32_t, std::int32_t) = nullptr;
    std::int32_t (*m_pIsValidTagName)(const char*) = nullptr;
    std::int32_t (*m_pIsValidNodeName)(const char*) = nullptr;
    std::int32_t (*m_pStopService)() = nullptr;
    std::int32_t (*m_pStartService)() = nullptr;
    std::int32_t (*m_pUtc2LocalTime)(std::uint16_t*, std::uint16_t*, std::uint16_t*, std::uint16_t*,
                                     std::uint16_t*, std::uint16_t*, std::uint16_t*,
                                     std::uint16_t*) = nullptr;
};

// The program's binding, loaded from the executable's folder at first use.
CParserLibrary& ParserLibrary();
} // namespace editor
