/*
 * Binds the six functions of the parser library with dlopen and dlsym and wraps each call. Every
 * wrapper first raises error 53 when the binding failed, converts UTF-8 text to Windows-1252 and
 * passes the result on. The file also maps the library's validity codes to text ids and device
 * types to network kinds. ParserLibrary loads the library once, from the executable's folder, at
 * first use; a failed load is not retried there, so later calls keep raising.
 */
#include "editor/model/Parser.h"

#include "editor/model/RuntimeError.h"
#include "platform/Cp1252.h"
#include "platform/ProgramFolder.h"

#include <dlfcn.h>

#include <string>

namespace editor
{
namespace
{
// Casts the found symbol to the pointer type F; false when the symbol is missing, which leaves
// pFunction null.
template <typename F> bool Bind(void* pHandle, const char* pszName, F& pFunction)
{
    pFunction = reinterpret_cast<F>(::dlsym(pHandle, pszName));
    return pFunction != nullptr;
}
} // namespace

std::int32_t NodeNameTextId(std::int32_t nValidity)
{
    switch (nValidity)
    {
    case 1:
        return 225;
    case 2:
        return 224;
    case 3:
        return 223;
    default:
        return 0;
    }
}

std::int32_t SourceTextId(std::int32_t nValidity)
{
    switch (nValidity)
    {
    case 1:
        return 228;
    case 2:
        return 226;
    case 3:
        return 227;
    default:
        return 0;
    }
}

std::int32_t ParserNetworkKind(std::int32_t nDeviceType)
{
    switch (nDeviceType)
    {
    case 1:
        return 2;
    case 2:
        return 1;
    default:
        return nDeviceType;
    }
}

CParserLibrary::~CParserLibrary()
{
    if (m_pHandle != nullptr)
        ::dlclose(m_pHandle);
}

bool CParserLibrary::Load(const std::filesystem::path& folder)
{
    // A second call returns the first result without reopening; after a failed dlopen the handle
    // is still null, so a later call tries again.
    if (m_pHandle != nullptr)
        return m_bLoaded;
    m_pHandle = ::dlopen((folder / "Tagparse.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_pHandle == nullptr)
        return false;
    // The && chain stops at the first missing symbol, leaving m_bLoaded false and the remaining
    // pointers null; the handle stays open until destruction.
    m_bLoaded = Bind(m_pHandle, "ParserIsValidSource", m_pIsValidSource) &&
                Bind(m_pHandle, "ParserIsValidTagName", m_pIsValidTagName) &&
                Bind(m_pHandle, "ParserIsValidNodeName", m_pIsValidNodeName) &&
                Bind(m_pHandle, "CmdStopServiceEx", m_pStopService) &&
                Bind(m_pHandle, "CmdStartServiceEx", m_pStartService) &&
                Bind(m_pHandle, "Utc2LocalTime", m_pUtc2LocalTime);
    return m_bLoaded;
}

void CParserLibrary::CheckLoaded() const
{
    if (!m_bLoaded)
        Raise(errFileNotFound);
}

std::int32_t CParserLibrary::IsValidSource(std::string_view szSource, std::int32_t nNetworkKind,
                                           std::int32_t nPlcType) const
{
    CheckLoaded();
    // The converted text is kept in a named local so that c_str() stays valid for the whole
    // library call.
    const std::string szAnsi = platform::Utf8ToCp1252(szSource);
    return m_pIsValidSource(szAnsi.c_str(), nNetworkKind, nPlcType);
}

std::int32_t CParserLibrary::IsValidTagName(std::string_view szName) const
{
    CheckLoaded();
    return m_pIsValidTagName(platform::Utf8ToCp1252(szName).c_str());
}

std::int32_t CParserLibrary::IsValidNodeName(std::string_view szName) const
{
    CheckLoaded();
    return m_pIsValidNodeName(platform::Utf8ToCp1252(szName).c_str());
}

std::int32_t CParserLibrary::StopService() const
{
    CheckLoaded();
    return m_pStopService();
}

std::int32_t CParserLibrary::StartService() const
{
    CheckLoaded();
    return m_pStartService();
}

std::int32_t CParserLibrary::Utc2LocalTime(SSystemTime& time) const
{
    CheckLoaded();
    return m_pUtc2LocalTime(&time.wYear, &time.wMonth, &time.wDay, &time.wDayOfWeek, &time.wHour,
                            &time.wMinute, &time.wSecond, &time.wMilliseconds);
}

CParserLibrary& ParserLibrary()
{
    // C++ static initialization runs this lambda once, even with concurrent first callers, so Load
    // is called only once.
    static CParserLibrary& s_Library = []() -> CParserLibrary&
    {
        static CParserLibrary library;
        library.Load(platform::GetExecutableFolder());
        return library;
    }();
    return s_Library;
}
} // namespace editor
