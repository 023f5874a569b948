/*
 * Builds the text of a desktop entry that starts the program with a shortcut's arguments, and
 * writes it to a new file in a given folder. ShortcutArguments gathers the command line.
 * DesktopEntryText quotes each argument with QuoteExecArgument, joins them into the Exec value and
 * passes every value through EscapeEntryValue. The two escapings stack in that order, argument
 * quoting first and then value escaping of the whole line. WriteShortcut then derives the file
 * name with DesktopFileName and creates the file through WriteNew, trying numbered names when the
 * name is taken.
 */
#include "cpubench/core/DesktopEntry.h"

#include "cpubench/core/CommandLine.h"
#include "platform/Languages.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cpubench
{
namespace
{
// Any of these characters makes QuoteExecArgument wrap the argument in double quotes; an empty
// argument is quoted too.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// Creates the file only when it does not exist yet; errno on failure.
int WriteNew(const std::filesystem::path& file, const std::string& strText)
{
    // O_CREAT with O_EXCL fails with EEXIST when the name already exists, so an existing entry is
    // never overwritten; WriteShortcut relies on that code to try the next name.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (fd < 0)
        return errno;
    std::size_t nDone = 0;
    int error = 0;
    // write may take fewer bytes than asked, so the loop advances by what was written; EINTR
    // retries the same remainder.
    while (nDone < strText.size())
    {
        const ssize_t n = ::write(fd, strText.data() + nDone, strText.size() - nDone);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        nDone += static_cast<std::size_t>(n);
    }
    // A close failure counts only when no write error came first, so the first errno is the one
    // returned.
    if (::close(fd) != 0 && error == 0)
        error = errno;
    // A partly written file is removed, so a failed write leaves no entry behind and a later try
    // can create the same name.
    if (error != 0)
        ::unlink(file.c_str());
    // The mode as asked, whatever the umask took away.
    else
        ::chmod(file.c_str(), 0755);
    // 0 on success, otherwise the errno of the first failing step.
    return error;
}
} // namespace

// The flags follow the connection's arguments in a fixed order. Example: with bHidden true,
// nLangId 0 and bTopmost true, the result is the connection arguments followed by "-H" and "-T".
std::vector<std::string> ShortcutArguments(const SConnectionParameters& parameters, bool bHidden,
                                           std::uint16_t nLangId, bool bTopmost)
{
    std::vector<std::string> arguments = ConnectionArguments(parameters);
    if (bHidden)
        arguments.emplace_back("-H");
    if (nLangId != 0)
    {
        // A language the table lacks: its primary language.
        const platform::SLanguage* pLanguage = platform::FindLanguageOrPrimary(nLangId);
        // When neither the id nor its primary language is found, no -L argument is added.
        if (pLanguage != nullptr)
            arguments.push_back("-L:" + std::string(pLanguage->szAbbreviation));
    }
    if (bTopmost)
        arguments.emplace_back("-T");
    return arguments;
}

// Example: the argument a b contains a blank and becomes "a b" with the quotes. 50% holds no
// reserved character, so it becomes 50%% without quotes.
std::string QuoteExecArgument(std::string_view argument)
{
    const bool bQuote =
        argument.empty() || argument.find_first_of(kReserved) != std::string_view::npos;
    std::string quoted;
    if (bQuote)
        quoted += '"';
    for (char c : argument)
    {
        // Only these four characters are backslash-escaped. An unquoted argument cannot contain
        // them, since each one is in kReserved.
        if (bQuote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            quoted += '\\';
        // A "%" is doubled whether or not the argument is quoted.
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    if (bQuote)
        quoted += '"';
    return quoted;
}

// Example: a\b becomes a\\b, so the backslashes that QuoteExecArgument added to the Exec line are
// doubled once more here.
std::string EscapeEntryValue(std::string_view value)
{
    std::string escaped;
    for (char c : value)
    {
        switch (c)
        {
        case '\\':
            escaped += "\\\\";
            break;
        case '\n':
            escaped += "\\n";
            break;
        case '\t':
            escaped += "\\t";
            break;
        case '\r':
            escaped += "\\r";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

// The program path is quoted like any other argument, so a path with blanks stays one word; Path
// is the program's folder.
std::string DesktopEntryText(const std::string& strName, const std::filesystem::path& program,
                             const std::vector<std::string>& arguments)
{
    std::string exec = QuoteExecArgument(program.string());
    for (const std::string& argument : arguments)
        exec += " " + QuoteExecArgument(argument);
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=" + EscapeEntryValue(strName) + "\n";
    text += "Exec=" + EscapeEntryValue(exec) + "\n";
    text += "Path=" + EscapeEntryValue(program.parent_path().string()) + "\n";
    text += "Terminal=false\n";
    return text;
}

// Example: "a/b" becomes "a_b.desktop" and ".x" becomes "_x.desktop"; an empty description gives
// ".desktop".
std::string DesktopFileName(std::string_view description)
{
    std::string name(description);
    for (char& c : name)
        if (c == '/' || c == '\0')
            c = '_';
    if (!name.empty() && name.front() == '.')
        name.front() = '_';
    return name + ".desktop";
}

SShortcutResult WriteShortcut(const std::filesystem::path& folder,
                              const std::string& strDescription, const std::string& strText)
{
    SShortcutResult result;
    std::filesystem::path file = folder / DesktopFileName(strDescription);
    int error = WriteNew(file, strText);
    // Only EEXIST moves on to the next name; any other error ends the tries at once. At most 99
    // names are tried: the description's, then n = 2 through 99.
    for (int n = 2; error == EEXIST && n <= 99; ++n)
    {
        file = folder / ("cpubench (" + std::to_string(n) + ").desktop");
        error = WriteNew(file, strText);
    }
    // Every name was taken, so the caller gets a string-table text instead of a system error
    // message.
    if (error == EEXIST)
        result.nTextId = kTextNoLinkName;
    else if (error != 0)
        result.strError = std::strerror(error) + std::string(" (") + file.string() + ")";
    else
    {
        result.bWritten = true;
        result.file = file;
    }
    return result;
}
} // namespace cpubench
