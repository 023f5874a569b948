#pragma once
// The about box: program name, version, a remark (English only) and the
// path of the running program.

#include <QDialog>

#include <cstdint>

namespace cpubench
{
class CDlgAbout : public QDialog
{
public:
    CDlgAbout(QWidget* pOwner, std::uint16_t nLangId);
};
} // namespace cpubench
