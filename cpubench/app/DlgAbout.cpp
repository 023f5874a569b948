/*
 * Builds the about box in a grid. The title from the string table spans two columns, followed by
 * the version row and a sunken remark panel with no text that shows only when the text language is
 * not German. Below that comes the running program's path across three columns. An OK button at
 * the top of the third column accepts.
 */
#include "cpubench/app/DlgAbout.h"

#include "cpubench/core/Texts.h"
#include "cpubench/core/UiLanguage.h"
#include "desktop/WindowTitle.h"
#include "platform/Cp1252.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include <filesystem>

namespace cpubench
{
CDlgAbout::CDlgAbout(QWidget* pOwner, std::uint16_t nLangId) : QDialog(pOwner)
{
    const bool bGerman = TextLanguageOf(nLangId) == kLangGerman;
    setObjectName(QStringLiteral("dlg100"));
    setWindowTitle(bGerman ? QStringLiteral("Info über Cpubench")
                           : QStringLiteral("About Cpubench"));
    auto* pLayout = new QGridLayout(this);
    // An id of zero leaves the label without an object name; any other id becomes "ctl" plus the
    // id.
    auto label = [this](std::int32_t nId, const QString& text)
    {
        auto* pLabel = new QLabel(text, this);
        if (nId != 0)
            pLabel->setObjectName(QStringLiteral("ctl") + QString::number(nId));
        return pLabel;
    };
    std::error_code error;
    // The error_code overload throws nothing on failure and returns an empty path, so the path
    // label then stays empty.
    const std::string strPath = std::filesystem::read_symlink("/proc/self/exe", error).string();
    pLayout->addWidget(
        label(1056, QString::fromStdString(LoadText(kTextApplicationTitle, nLangId))), 0, 0, 1, 2);
    pLayout->addWidget(label(0, QStringLiteral("Version ")), 1, 0);
    pLayout->addWidget(label(1058, QStringLiteral("7.0.8")), 1, 1);
    QLabel* pRemark = label(1057, {});
    pRemark->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pRemark->setMinimumHeight(40);
    pRemark->setVisible(!bGerman);
    pLayout->addWidget(pRemark, 2, 0, 1, 2);
    pLayout->addWidget(label(1059, QString::fromStdString(platform::Utf8Left(strPath, 260))), 3, 0,
                       1, 3);
    auto* pOk = new QPushButton(QStringLiteral("OK"), this);
    pOk->setObjectName(QStringLiteral("btn1"));
    pOk->setDefault(true);
    connect(pOk, &QPushButton::clicked, this, &QDialog::accept);
    pLayout->addWidget(pOk, 0, 2, Qt::AlignTop);
    desktop::FitTitle(*this);
}
} // namespace cpubench
