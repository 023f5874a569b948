/*
 * Gathers the about box contents. The title and the OK caption come from the editor's texts. The
 * address and contact values are read from the local machine registry under kAboutRegistryKey.
 */
#include "editor/forms/InfoForm.h"

#include "editor/model/Files.h"
#include "editor/model/Texts.h"

namespace editor
{
namespace
{
std::string AboutValue(const char* szName)
{
    // The empty default makes an unset value produce an empty line rather than a failure.
    return GetRegValue(platform::ERegistryRoot::LocalMachine, kAboutRegistryKey, szName, "");
}
} // namespace

SInfoContents InfoContents()
{
    SInfoContents contents{GetText(1), GetText(30), {}, {"Telefon", "Telefax", "email", "Web"}, {}};
    const char* const kAddress[] = {"Company", "Street", "Town", "Country"};
    for (std::size_t i = 0; i < contents.address.size(); ++i)
        contents.address[i] = AboutValue(kAddress[i]);
    for (std::size_t i = 0; i < contents.values.size(); ++i)
        contents.values[i] = AboutValue(contents.captions[i].c_str());
    return contents;
}
} // namespace editor
