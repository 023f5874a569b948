#pragma once
// The keyed lists of networks and devices: elements in the order of addition
// at the 1-based positions 1 to Count, each keyed "#" + its nID, the number
// that the list gives it one above the highest in the list.

#include "editor/model/RuntimeError.h"
#include "platform/IniFile.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace editor
{
template <typename T> class CKeyedCollection
{
public:
    using Element = std::shared_ptr<T>;
    using List = std::vector<Element>;

    // szName is the list's name in error reports ("cNetworks").
    explicit CKeyedCollection(std::string szName) : m_szName(std::move(szName)) {}

    // The element at the 1-based position, or none.
    Element Item(std::int32_t nIndex) const
    {
        if (nIndex < 1 || nIndex > Count())
            return nullptr;
        return m_List[static_cast<std::size_t>(nIndex - 1)];
    }
    // The element of the key ("#3", letter case ignored), or none.
    Element Item(std::string_view szKey) const
    {
        for (const Element& pElement : m_List)
            if (platform::EqualsNoCase(Key(*pElement), szKey))
                return pElement;
        return nullptr;
    }
    std::int32_t Count() const { return static_cast<std::int32_t>(m_List.size()); }
    // Error 9 at the caller for a position outside the list.
    void Remove(std::int32_t nIndex)
    {
        if (nIndex < 1 || nIndex > Count())
            Raise(errSubscript);
        m_List.erase(m_List.begin() + (nIndex - 1));
    }
    typename List::const_iterator begin() const { return m_List.begin(); }
    typename List::const_iterator end() const { return m_List.end(); }

    // Gives the element the next nID and appends it; false, after the report,
    // when no nID is left.
    bool AddItem(Element pElement)
    {
        std::optional<std::int32_t> nID = GenerateNewKey();
        if (!nID)
            return false;
        return RunGuarded(m_szName + ".AddItem",
                          [&]
                          {
                              if (!pElement)
                                  Raise(errObjectNotSet);
                              pElement->nID(*nID);
                              m_List.push_back(std::move(pElement));
                          });
    }

    static std::string Key(const T& element) { return "#" + std::to_string(element.nID()); }

private:
    std::optional<std::int32_t> GenerateNewKey() const
    {
        std::optional<std::int32_t> nNext;
        RunGuarded(m_szName + ".GenerateNewKey",
                   [&]
                   {
                       std::int32_t nHighest = 0;
                       for (const Element& pElement : m_List)
                           nHighest = std::max(nHighest, pElement->nID());
                       if (nHighest == std::numeric_limits<std::int32_t>::max())
                           Raise(errOverflow);
                       nNext = nHighest + 1;
                   });
        return nNext;
    }

    std::string m_szName;
    List m_List;
};
} // namespace editor
