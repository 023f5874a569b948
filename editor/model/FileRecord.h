#pragma once
// The files of the project folder that the project read when it was opened
// or wrote since, by path: a new or renamed network or PLC may take the name
// of one of them again, while any other file there belongs to someone else.
// Beside them, whether a file that the project names was there but could not
// be read: what it names is then missing from the project.

#include <filesystem>
#include <set>

namespace editor
{
class CFileRecord
{
public:
    void Note(const std::filesystem::path& path) { m_Paths.insert(path.lexically_normal()); }
    bool Contains(const std::filesystem::path& path) const
    {
        return m_Paths.contains(path.lexically_normal());
    }
    void NoteUnreadable() { m_bUnreadable = true; }
    bool HasUnreadable() const { return m_bUnreadable; }
    void Clear()
    {
        m_Paths.clear();
        m_bUnreadable = false;
    }

private:
    std::set<std::filesystem::path> m_Paths;
    bool m_bUnreadable = false;
};
} // namespace editor
