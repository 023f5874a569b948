#pragma once
// One tag of a device: its name, the PLC address it stands for, the access
// right, free texts (hysteresis, bounds, simulation value, comment) and what
// the device-test form saw of it. Setters answer true when they stored the
// value; a refused value shows its message, stays unchanged and sets bLetError.

#include <cstdint>
#include <string>
#include <string_view>

namespace editor
{
class cTag
{
public:
    const std::string& szFileName() const { return m_szFileName; }
    // A non-empty name of at most 32 characters.
    bool szFileName(std::string_view szValue);
    const std::string& szTag() const { return m_szTag; }
    // A name that the parser library accepts (at most 32 characters, no "/").
    bool szTag(std::string_view szValue);
    const std::string& szData() const { return m_szData; }
    // Any non-empty address; callers check its syntax first.
    bool szData(std::string_view szValue);
    const std::string& szRW() const { return m_szRW; }
    // "RO" or "RW" in any case and with blanks around; stored upper-cased.
    bool szRW(std::string_view szValue);
    const std::string& szHystLB() const { return m_szHystLB; }
    bool szHystLB(std::string_view szValue) { return SetFreeText(m_szHystLB, szValue); }
    const std::string& szHystUB() const { return m_szHystUB; }
    bool szHystUB(std::string_view szValue) { return SetFreeText(m_szHystUB, szValue); }
    const std::string& szLB() const { return m_szLB; }
    bool szLB(std::string_view szValue) { return SetFreeText(m_szLB, szValue); }
    const std::string& szUB() const { return m_szUB; }
    bool szUB(std::string_view szValue) { return SetFreeText(m_szUB, szValue); }
    const std::string& szComment() const { return m_szComment; }
    bool szComment(std::string_view szValue) { return SetFreeText(m_szComment, szValue); }
    const std::string& szTest() const { return m_szTest; }
    bool szTest(std::string_view szValue) { return SetFreeText(m_szTest, szValue); }
    // The device-test form's values; they leave the changed mark alone.
    const std::string& szTest2() const { return m_szTest2; }
    void szTest2(std::string_view szValue) { m_szTest2 = szValue; }
    std::int32_t nQuality() const { return m_nQuality; }
    void nQuality(std::int32_t nValue) { m_nQuality = nValue; }

    // The tag's line in the tag file: name (upper-cased when the project's
    // nSaveTagsUppercase is 1), then ";" address, ";" access right and the
    // named fields that are not empty, each only after the one before it.
    // A tag read from a line it could not hold whole gives that line until
    // one of its values is set.
    std::string szComplete() const;
    // The line as read from the tag file, kept for szComplete.
    void KeepReadLine(std::string_view szLine) { m_szReadLine = szLine; }
    // The tag's row in the tag grid: ten TAB-separated cells, the name twice
    // (the hidden key column and the name column) and the other values.
    std::string szTagGridLine() const;

    bool bDataDirty() const { return m_bDataDirty; }
    void bDataDirty(bool bValue) { m_bDataDirty = bValue; }
    bool bLetError() const { return m_bLetError; }
    void bLetError(bool bValue) { m_bLetError = bValue; }

private:
    // The check of every value the tag file carries: Windows-1252 and no ";"
    // (the reader would split the line there); false after text 224.
    bool CheckFileText(std::string_view szValue);
    bool Store(std::string& member, std::string_view szValue);
    // Sets bLetError and answers false; with a message, shows it first.
    bool Refused();
    bool Refused(std::string_view szMessage);
    bool SetFreeText(std::string& member, std::string_view szValue);

    std::string m_szFileName;
    std::string m_szTag;
    std::string m_szData;
    std::string m_szRW;
    std::string m_szHystLB;
    std::string m_szHystUB;
    std::string m_szLB;
    std::string m_szUB;
    std::string m_szComment;
    std::string m_szTest;
    std::string m_szTest2;
    std::string m_szReadLine;
    std::int32_t m_nQuality = 0;
    bool m_bDataDirty = false;
    bool m_bLetError = false;
};
} // namespace editor
