/*
 * Keeps one process-wide instance behind a mutex that holds the server's identity, trace settings
 * and optional socket settings, and passes the lifecycle calls on to a shared CDaServer. The
 * server program sets properties, then calls initialize, start, ready, stop and terminate. start
 * also opens a socket server once the DA server has started and a socket was configured, and
 * terminate closes that socket server before the DA server terminates. Trace lines are written
 * only for groups enabled in the mask of their level, and processCommandLine turns a registration
 * option into a call on the registration object.
 */
#include "opcda/Application.h"

#include "opcda/OpcSocketServer.h"

#include "platform/IniFile.h"

#include <sstream>

namespace opcda
{
namespace
{
constexpr char kTraceLetters[4] = {'E', 'W', 'I', 'D'};

// Each trace line is the stamp with level and time, then the thread id padded to five digits and
// the class text, then the message; thread 42 of class "Grp" gives "00042; Grp: " before the text.
void LayoutTrace(std::string& line, const platform::SLogFields& f)
{
    platform::AppendLogStamp(line, f.cLevel, f.time);
    platform::AppendFormat(line, "%05d; %s: ", static_cast<int>(f.threadId), f.szClass);
    line.append(f.text);
}
} // namespace

std::mutex Application::s_Lock;
Application* Application::s_pApp = nullptr;

// Creation happens under s_Lock, so two threads making the first call concurrently still get one
// instance.
Application* Application::getApp()
{
    std::lock_guard lock(s_Lock);
    if (s_pApp == nullptr)
        s_pApp = new Application();
    return s_pApp;
}

// Deleting runs the destructor, which terminates the server; after that s_pApp is null, so a
// second call deletes null.
void Application::releaseApp()
{
    std::lock_guard lock(s_Lock);
    delete s_pApp;
    s_pApp = nullptr;
}

Application::Application() : m_pServer(std::make_shared<CDaServer>())
{
    m_Trace.SetDefaultLayout(&LayoutTrace);
    m_Trace.SetLineEnd("\n");
}

Application::~Application()
{
    terminate();
}

void Application::setSocket(SSocketConfig config)
{
    // The path is copied before the move, because config.path is unspecified once config has been
    // moved from.
    m_Identity.socketPath = config.path;
    m_SocketConfig = std::move(config);
}

int Application::connectedClients() const
{
    return m_pSocketServer ? m_pSocketServer->ConnectedClients() : 0;
}

long Application::initialize(Creator* creator)
{
    return m_pServer->Initialize(creator);
}

// count is ignored. Each level keeps its own group mask and is switched off when its mask is 0;
// for example, infoGroups 0 disables the info letter.
long Application::enableTracing(std::uint32_t errorGroups, std::uint32_t warningGroups,
                                std::uint32_t infoGroups, std::uint32_t debugGroups,
                                const std::string& fileName, std::uint32_t maxSize,
                                std::uint32_t /*count*/)
{
    const std::uint32_t groups[4] = {errorGroups, warningGroups, infoGroups, debugGroups};
    for (int i = 0; i < 4; ++i)
    {
        m_TraceGroups[i] = groups[i];
        m_Trace.SetLevel(kTraceLetters[i], groups[i] != 0);
    }
    m_Trace.SetFiles(fileName, fileName + ".1");
    m_Trace.SetRotationBytes(maxSize);
    return S_OK;
}

long Application::setServiceName(std::string name)
{
    m_Identity.serviceName = std::move(name);
    return S_OK;
}

// Words are split on whitespace, and the first registration option decides the result. Words
// shorter than two characters, words not starting with '-' or '/', and other options are skipped.
long Application::processCommandLine(const std::string& commandLine)
{
    std::istringstream words(commandLine);
    std::string word;
    while (words >> word)
    {
        if (word.size() < 2 || (word[0] != '-' && word[0] != '/'))
            continue;
        // The server program appends a closing quote to the option it adds.
        std::string_view option = std::string_view(word).substr(1);
        // The quote is noted before it is stripped: the word -RegServer" yields the option
        // RegServer with added true, so the scope covers the entries only.
        const bool added = option.ends_with('"');
        while (!option.empty() && option.back() == '"')
            option.remove_suffix(1);
        const bool reg = platform::EqualsNoCase(option, "RegServer");
        if (!reg && !platform::EqualsNoCase(option, "UnRegServer"))
            continue;
        // Without a registration object, a registration option cannot be carried out.
        if (m_pRegistration == nullptr)
            return E_NOTIMPL;
        const ERegistrationScope scope =
            added ? ERegistrationScope::Entries : ERegistrationScope::EntriesAndService;
        const HRESULT hr = reg ? m_pRegistration->RegisterServer(m_Identity, scope)
                               : m_pRegistration->UnregisterServer(m_Identity);
        // Success becomes 1 so the caller can tell a handled option from no option (0). A failing
        // HRESULT is passed on unchanged.
        return Succeeded(hr) ? 1 : hr;
    }
    return 0;
}

long Application::start()
{
    const HRESULT hr = m_pServer->Start();
    // The socket server opens only after the DA server has started, only with a socket configured,
    // and never a second time when one is already running.
    if (!Succeeded(hr) || !m_SocketConfig || m_pSocketServer)
        return hr;
    auto socketServer = std::make_unique<COpcSocketServer>(*this);
    // A failed socket start returns E_FAIL while the DA server it just started stays started.
    if (!Succeeded(socketServer->Start(*m_SocketConfig)))
        return E_FAIL;
    // The socket server is stored only after a successful start, so connectedClients and terminate
    // see only a running one.
    m_pSocketServer = std::move(socketServer);
    return S_OK;
}

long Application::ready()
{
    return m_pServer->Ready();
}

long Application::stop()
{
    return m_pServer->Stop();
}

long Application::terminate()
{
    // Connections end first, so that no client call runs into the termination.
    if (m_pSocketServer)
        m_pSocketServer->Stop();
    // A later terminate, such as the one from the destructor, finds no socket server here.
    m_pSocketServer.reset();
    return m_pServer->Terminate();
}

void Application::trace(TraceLevel level, std::uint32_t group, const std::string& objectText,
                        const std::string& message)
{
    // The level indexes both the mask and the letter. A group outside the mask drops the line:
    // with mask 0x5, group 0x2 writes nothing.
    const auto i = static_cast<std::size_t>(level);
    if ((m_TraceGroups[i] & group) == 0)
        return;
    // The message goes in as the argument of "%s", so percent signs in it are printed literally.
    m_Trace.WriteLine(kTraceLetters[i], objectText.c_str(), "", nullptr, "%s", message.c_str());
}

long Application::requestShutdown()
{
    // The atomic is read once into a local, so a concurrent setShutdownRequest cannot change the
    // callback between the test and the call.
    const ShutdownRequest callback = m_pShutdownRequest;
    return callback ? callback() : E_FAIL;
}

std::shared_ptr<CDaSession> Application::openSession(const std::string& clientName)
{
    return m_pServer->OpenSession(clientName);
}
} // namespace opcda
