/*
 * Keeps a profile file as a CIniFile holding every line's raw text, so loading, editing and saving
 * writes untouched lines back byte for byte. Parse sorts lines through MeaningOf into a preamble
 * and sections, and lookups walk those vectors, with the first matching section or key winning.
 * The Windows-shaped free functions read through LoadIniCached, a mutex-guarded map from path
 * string to a parsed document that is refreshed when the file's time or size changes, and copy
 * results into caller buffers. WritePrivateProfileString loads the file afresh, drops the cache
 * entry, edits and saves the whole file.
 */
#include "platform/IniFile.h"

#include "platform/FileReplace.h"
#include "platform/RegularFile.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <utility>

namespace platform
{
namespace
{
// Folds ASCII A-Z only; bytes of the upper half, such as Windows-1252 letters, compare exactly.
char Lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsBlank(char c)
{
    // LF is absent because NextLine has already split lines there; a CR left inside a line counts
    // as blank.
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Trims, then drops one pair of matching quotes: "abc" gives abc, while 'abc" and a lone quote
// stay as they are, since both ends must agree and the size must be at least two.
std::string_view CleanValue(std::string_view value)
{
    value = TrimBlanks(value);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// The next line of the text without its LF or CR LF; the text moves past it.
std::string_view NextLine(std::string_view& text)
{
    const std::size_t eol = text.find('\n');
    std::string_view raw = text.substr(0, eol);
    // With no LF left, the whole remainder is the line and the text becomes empty, which ends the
    // callers' loops; a final LF adds no empty line after it.
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    if (!raw.empty() && raw.back() == '\r')
        raw.remove_suffix(1);
    return raw;
}

// What one line of a profile file is: a section header with its name, a key
// with its cleaned value (a line without "=" is a key with no value), or
// neither (blank, comment).
struct SLineMeaning
{
    enum EKind
    {
        Other,
        Section,
        Key,
    } eKind = Other;
    std::string_view name;
    std::string_view value;
};

SLineMeaning MeaningOf(std::string_view raw)
{
    // Only ';' starts a comment; any other nonblank line not opening with '[' is a key, so "#x" is
    // a key named #x and "=v" a key with an empty name.
    const std::string_view line = TrimBlanks(raw);
    if (line.empty() || line.front() == ';')
        return {};
    if (line.front() == '[')
    {
        const std::string_view name = line.substr(1);
        // A missing ']' takes the rest of the line as the name: "[abc" gives abc, "[a] b" gives a.
        return {SLineMeaning::Section, TrimBlanks(name.substr(0, name.find(']'))), {}};
    }
    const std::size_t eq = line.find('=');
    return {SLineMeaning::Key, TrimBlanks(line.substr(0, eq)),
            eq == std::string_view::npos ? std::string_view{} : CleanValue(line.substr(eq + 1))};
}

// Copies a list of names as NUL-terminated entries followed by a second NUL.
std::uint32_t CopyList(const std::vector<std::string>& names, char* buffer, std::uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    if (size < 2)
    {
        buffer[0] = '\0';
        return 0;
    }
    // Each name takes its length plus one NUL: names a and bc in a buffer of 10 fill a, NUL, bc,
    // NUL, then the closing NUL at index 5, and 5 is answered.
    std::uint32_t pos = 0;
    for (const auto& name : names)
    {
        if (pos + name.size() + 1 > size - 1)
        {
            // Truncated: copy what fits and close the list.
            const std::uint32_t room = size - 2 - pos;
            std::memcpy(buffer + pos, name.data(), std::min<std::size_t>(room, name.size()));
            buffer[size - 2] = '\0';
            buffer[size - 1] = '\0';
            return size - 2;
        }
        std::memcpy(buffer + pos, name.data(), name.size());
        pos += static_cast<std::uint32_t>(name.size());
        buffer[pos++] = '\0';
    }
    buffer[pos] = '\0';
    return pos;
}

std::uint32_t CopyText(std::string_view text, char* buffer, std::uint32_t size)
{
    if (buffer == nullptr || size == 0)
        return 0;
    // At most size - 1 bytes fit before the NUL: "hello" into 4 bytes gives hel and answers 3.
    const std::uint32_t n =
        static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n;
}

struct SCacheEntry
{
    // -1 is also what LoadIniCached computes for a missing file, so a path never seen and still
    // absent keeps the default empty document without a read.
    std::int64_t mtimeNs = -1;
    std::int64_t size = -1;
    CIniFile ini;
};
std::mutex g_CacheLock;
std::map<std::string, SCacheEntry> g_Cache;
} // namespace

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

std::string LowerNoCase(std::string_view text)
{
    std::string lowered(text);
    for (char& c : lowered)
        c = Lower(c);
    return lowered;
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

std::int32_t ParseProfileInt(std::string_view text)
{
    text = TrimBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+'))
    {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Unsigned arithmetic makes overflow wrap modulo 2^32 instead of being undefined, and the
    // minus sign negates by 0u - value: "-12abc" reads 12, becomes 2^32 - 12 and converts to -12.
    // Digits stop at the first non-digit, and no digits give 0.
    std::uint32_t value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            break;
        value = value * 10u + static_cast<std::uint32_t>(c - '0'); // wraps like the original
    }
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

CIniFile CIniFile::Parse(std::string_view text)
{
    CIniFile ini;
    // The mark is stripped before splitting so it cannot end up in the first line, and remembered
    // so ToText writes it back.
    if (text.starts_with(kBom))
    {
        text.remove_prefix(kBom.size());
        ini.m_Bom = true;
    }
    // Lines before any header land in the preamble; each header redirects the pointer to its own
    // section, and duplicate headers each get one, though lookups find only the first.
    std::vector<SLine>* lines = &ini.m_Preamble;
    while (!text.empty())
    {
        const std::string_view raw = NextLine(text);
        const SLineMeaning meaning = MeaningOf(raw);
        if (meaning.eKind == SLineMeaning::Section)
        {
            ini.m_Sections.push_back({std::string(meaning.name), std::string(raw), {}});
            // Taken again after every push_back, because growing m_Sections may move the sections
            // and leave the old pointer dangling.
            lines = &ini.m_Sections.back().lines;
            continue;
        }
        SLine entry;
        entry.raw = std::string(raw);
        if (meaning.eKind == SLineMeaning::Key)
        {
            entry.isKey = true;
            entry.key = std::string(meaning.name);
            entry.value = std::string(meaning.value);
        }
        lines->push_back(std::move(entry));
    }
    return ini;
}

void CIniFile::ForEachSectionEntry(
    std::string_view text, std::string_view section,
    const std::function<bool(std::string_view, std::string_view)>& visit)
{
    if (text.starts_with(kBom))
        text.remove_prefix(kBom.size());
    bool bInSection = false;
    while (!text.empty())
    {
        const SLineMeaning meaning = MeaningOf(NextLine(text));
        if (meaning.eKind == SLineMeaning::Section)
        {
            // Only the first section of the name is read.
            if (bInSection)
                return;
            // A header of another name just leaves bInSection false; once inside, the very next
            // header ends the walk.
            bInSection = EqualsNoCase(meaning.name, section);
        }
        else if (bInSection && meaning.eKind == SLineMeaning::Key &&
                 !visit(meaning.name, meaning.value))
            return;
    }
}

bool CIniFile::Load(const std::filesystem::path& path)
{
    std::string text;
    if (ReadRegularFile(path, kMaxConfigFileBytes, text) != EFileRead::Ok)
    {
        *this = CIniFile();
        return false;
    }
    *this = Parse(text);
    return true;
}

std::string CIniFile::ToText() const
{
    // Every line, the last included, ends in CR LF, so a file read with LF endings or without a
    // final newline differs in those bytes once saved.
    std::string out = m_Bom ? "\xEF\xBB\xBF" : "";
    for (const auto& line : m_Preamble)
        out += line.raw + "\r\n";
    for (const auto& section : m_Sections)
    {
        out += section.raw + "\r\n";
        for (const auto& line : section.lines)
            out += line.raw + "\r\n";
    }
    return out;
}

bool CIniFile::Save(const std::filesystem::path& path) const
{
    return ReplaceFile(path, ToText()) == 0;
}

const CIniFile::SSection* CIniFile::FindSection(std::string_view name) const
{
    for (const auto& section : m_Sections)
        if (EqualsNoCase(section.name, name))
            return &section;
    return nullptr;
}

CIniFile::SSection* CIniFile::FindSection(std::string_view name)
{
    return const_cast<SSection*>(std::as_const(*this).FindSection(name));
}

const CIniFile::SLine* CIniFile::FindKey(const SSection& section, std::string_view key)
{
    for (const auto& line : section.lines)
        if (line.isKey && EqualsNoCase(line.key, key))
            return &line;
    return nullptr;
}

std::optional<std::string> CIniFile::GetValue(std::string_view section, std::string_view key) const
{
    const SSection* s = FindSection(section);
    if (s == nullptr)
        return std::nullopt;
    const SLine* line = FindKey(*s, key);
    if (line == nullptr)
        return std::nullopt;
    // The cleaned value of the first matching line, with blanks and one pair of quotes removed.
    return line->value;
}

std::string CIniFile::GetString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const
{
    auto value = GetValue(section, key);
    return value ? *value : std::string(defaultValue);
}

std::int32_t CIniFile::GetInt(std::string_view section, std::string_view key,
                              std::int32_t defaultValue) const
{
    auto value = GetValue(section, key);
    // A present key with an empty or non-numeric value gives 0, not the default.
    return value ? ParseProfileInt(*value) : defaultValue;
}

bool CIniFile::HasSection(std::string_view section) const
{
    return FindSection(section) != nullptr;
}

std::vector<std::string> CIniFile::SectionNames() const
{
    std::vector<std::string> names;
    for (const auto& section : m_Sections)
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return EqualsNoCase(n, section.name); }))
            names.push_back(section.name);
    return names;
}

std::vector<std::string> CIniFile::SectionNamesAsWritten() const
{
    std::vector<std::string> names;
    for (const auto& section : m_Sections)
        names.push_back(section.name);
    return names;
}

void CIniFile::ForEachKey(const std::function<void(std::size_t, std::string_view, std::string_view,
                                                   std::string_view)>& visit) const
{
    // i counts sections in file order, so two sections named alike in different case get different
    // indices.
    for (std::size_t i = 0; i < m_Sections.size(); ++i)
        for (const auto& line : m_Sections[i].lines)
            if (line.isKey)
                visit(i, m_Sections[i].name, line.key, line.value);
}

std::vector<std::string> CIniFile::KeyNames(std::string_view section) const
{
    std::vector<std::string> names;
    if (const SSection* s = FindSection(section))
        for (const auto& line : s->lines)
            if (line.isKey)
                names.push_back(line.key);
    return names;
}

std::vector<std::string> CIniFile::SectionEntries(std::string_view section) const
{
    std::vector<std::string> entries;
    ForEachSectionEntry(section,
                        [&](std::string_view key, std::string_view value)
                        {
                            entries.push_back(std::string(key) + "=" + std::string(value));
                            return true;
                        });
    return entries;
}

void CIniFile::ForEachSectionEntry(
    std::string_view section,
    const std::function<bool(std::string_view, std::string_view)>& visit) const
{
    if (const SSection* s = FindSection(section))
        for (const auto& line : s->lines)
            if (line.isKey && !visit(line.key, line.value))
                return;
}

void CIniFile::AddSection(std::string_view section)
{
    if (FindSection(section) == nullptr)
        m_Sections.push_back({std::string(section), "[" + std::string(section) + "]", {}});
}

void CIniFile::SetValue(std::string_view section, std::string_view key, std::string_view value)
{
    AddSection(section);
    SSection* s = FindSection(section);
    // The stored value is cleaned like a parsed one while raw keeps the value exactly as passed,
    // so reading it back after a save gives the same cleaned value.
    SLine line{std::string(key), std::string(CleanValue(value)),
               std::string(key) + "=" + std::string(value), true};
    for (auto& existing : s->lines)
        if (existing.isKey && EqualsNoCase(existing.key, key))
        {
            // An existing key keeps its spelling in the file; only the first matching line
            // changes, and a duplicate after it stays.
            line.key = existing.key;
            line.raw = existing.key + "=" + std::string(value);
            existing = std::move(line);
            return;
        }
    // New keys go after the last key, before trailing blank lines.
    auto pos = s->lines.end();
    // Steps back over lines empty after trimming: with lines a=1, blank, blank the key goes in at
    // index 1; a comment counts as nonblank, so a key lands after a trailing comment.
    while (pos != s->lines.begin() && TrimBlanks(std::prev(pos)->raw).empty())
        --pos;
    s->lines.insert(pos, std::move(line));
}

void CIniFile::RemoveKey(std::string_view section, std::string_view key)
{
    // Erases every line of that key in the first matching section, duplicates included.
    if (SSection* s = FindSection(section))
        std::erase_if(s->lines,
                      [&](const SLine& l) { return l.isKey && EqualsNoCase(l.key, key); });
}

void CIniFile::RemoveSection(std::string_view section)
{
    // Removes all sections of that name in any case, not only the first.
    std::erase_if(m_Sections, [&](const SSection& s) { return EqualsNoCase(s.name, section); });
}

CIniFile LoadIniCached(const std::filesystem::path& file)
{
    struct stat st
    {
    };
    const bool exists = ::stat(file.c_str(), &st) == 0;
    const std::int64_t mtime =
        exists ? static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec
               : -1;
    const std::int64_t size = exists ? static_cast<std::int64_t>(st.st_size) : -1;
    std::lock_guard<std::mutex> lock(g_CacheLock);
    // Keyed by the path's spelling, so two spellings of one file cache separately; operator[]
    // creates the entry with -1 fields on first use.
    auto& entry = g_Cache[file.string()];
    if (entry.mtimeNs != mtime || entry.size != size)
    {
        entry.ini.Load(file);
        entry.mtimeNs = mtime;
        entry.size = size;
    }
    // Returned by copy, so the caller reads it after the lock is released and later reloads cannot
    // change it.
    return entry.ini;
}

std::uint32_t GetPrivateProfileString(const char* section, const char* key,
                                      const char* defaultValue, char* buffer, std::uint32_t size,
                                      const std::filesystem::path& file)
{
    const CIniFile ini = LoadIniCached(file);
    if (section == nullptr)
        return CopyList(ini.SectionNames(), buffer, size);
    if (key == nullptr)
        return CopyList(ini.KeyNames(section), buffer, size);
    if (auto value = ini.GetValue(section, key))
        return CopyText(*value, buffer, size);
    // The default loses its trailing blanks, as with the original functions.
    std::string_view def = defaultValue ? defaultValue : "";
    while (!def.empty() && def.back() == ' ')
        def.remove_suffix(1);
    return CopyText(def, buffer, size);
}

std::uint32_t GetPrivateProfileSection(const char* section, char* buffer, std::uint32_t size,
                                       const std::filesystem::path& file)
{
    // A null section becomes the empty name, which matches only a header such as [].
    return CopyList(LoadIniCached(file).SectionEntries(section ? section : ""), buffer, size);
}

std::uint32_t GetPrivateProfileSectionNames(char* buffer, std::uint32_t size,
                                            const std::filesystem::path& file)
{
    return GetPrivateProfileString(nullptr, nullptr, nullptr, buffer, size, file);
}

std::int32_t GetPrivateProfileInt(const char* section, const char* key, std::int32_t defaultValue,
                                  const std::filesystem::path& file)
{
    return LoadIniCached(file).GetInt(section ? section : "", key ? key : "", defaultValue);
}

bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const std::filesystem::path& file)
{
    if (section == nullptr)
        return false;
    CIniFile ini;
    // Read afresh rather than from the cache, so the edit starts from the file as it is now; after
    // a failed read the save writes just this edit.
    ini.Load(file);
    {
        std::lock_guard<std::mutex> lock(g_CacheLock);
        // Dropped before the save, so the next read stats and loads again instead of trusting a
        // stored time and size that the rewrite might happen to match.
        g_Cache.erase(file.string());
    }
    if (key == nullptr)
        ini.RemoveSection(section);
    else if (value == nullptr)
        ini.RemoveKey(section, key);
    else
        ini.SetValue(section, key, value);
    return ini.Save(file);
}
} // namespace platform
