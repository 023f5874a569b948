#include "desktop/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace desktop
{
namespace
{
// The primary language (the low ten bits of the id) and Qt's name for it.
const char* QtLanguageName(std::uint16_t nLanguageId)
{
    switch (nLanguageId & 0x3FF)
    {
    case 0x07:
        return "de";
    case 0x10:
        return "it";
    default:
        return nullptr; // English, and every language without our texts
    }
}
} // namespace

bool InstallQtTranslations(std::uint16_t nLanguageId)
{
    // One for the process, replaced at each change of language.
    static std::unique_ptr<QTranslator> s_pInstalled;
    if (s_pInstalled)
    {
        QCoreApplication::removeTranslator(s_pInstalled.get());
        s_pInstalled.reset();
    }
    const char* pszName = QtLanguageName(nLanguageId);
    if (pszName == nullptr)
        return true;
    auto pTranslator = std::make_unique<QTranslator>();
    if (!pTranslator->load(QStringLiteral("qtbase_") + QLatin1String(pszName),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    QCoreApplication::installTranslator(pTranslator.get());
    s_pInstalled = std::move(pTranslator);
    return true;
}
} // namespace desktop
