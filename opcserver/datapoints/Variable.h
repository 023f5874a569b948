#pragma once
// One configured tag of a station: its name, the PLC address it stands for,
// whether clients may write it, and the value a simulating station reports.

#include "opcserver/parser/S7Parser.h"
#include "platform/Variant.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tagserver
{
// Longest tag name; longer names are cut.
inline constexpr std::size_t VariableNameLength = 32;
// Quality of a simulation value once a test value was given.
inline constexpr std::uint16_t SimulationQualityGood = 0xC0;

// The simulation value of an item from the text of its test value: numbers
// as far as they form one (empty gives 0), array elements separated by "|"
// with missing elements 0, texts cut to the item's length.
platform::Variant MakeSimulationValue(const CS7Parser& source, std::string_view strText);

class CVariable
{
public:
    // The name is cut to VariableNameLength characters.
    CVariable(std::string_view strName, const CS7Parser& source, bool bWritable);

    const std::string& GetName() const { return m_strName; }
    const CS7Parser& GetSource() const { return m_Source; }
    bool IsWritable() const { return m_bWritable; }
    // S7AccessReadWritable when writable, else S7AccessReadable.
    std::uint32_t GetAccessRights() const;

    void SetSimulationValue(std::string_view strText);
    // Empty with quality 0 until a test value is set.
    const platform::Variant& GetSimulationValue() const { return m_SimulationValue; }
    std::uint16_t GetSimulationQuality() const { return m_wSimulationQuality; }

private:
    std::string m_strName;
    CS7Parser m_Source;
    bool m_bWritable;
    platform::Variant m_SimulationValue;
    std::uint16_t m_wSimulationQuality = 0;
};
} // namespace tagserver
