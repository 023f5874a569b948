/*
 * Adds the shared closing row to a dialog's grid: a sunken horizontal line in row nRow spanning
 * nColumns, then in row nRow + 1 a stretch that pushes Finish and Cancel to the right-hand end.
 */
#include "cpubench/app/DialogParts.h"

#include "cpubench/app/DialogText.h"

#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>

namespace cpubench
{
void AddFinishCancel(QDialog& dialog, QGridLayout& layout, int nRow, int nColumns,
                     std::uint16_t nLangId)
{
    auto* pFinish = new QPushButton(ByLanguage(nLangId, "Finish", "Fertig stellen"), &dialog);
    pFinish->setObjectName(QStringLiteral("btn1"));
    pFinish->setDefault(true);
    auto* pCancel = new QPushButton(ByLanguage(nLangId, "Cancel", "Abbrechen"), &dialog);
    pCancel->setObjectName(QStringLiteral("btn2"));
    // Finish ends exec() with Accepted and Cancel with Rejected, so the caller reads the user's
    // choice from exec()'s result.
    QObject::connect(pFinish, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(pCancel, &QPushButton::clicked, &dialog, &QDialog::reject);

    auto* pLine = new QFrame(&dialog);
    pLine->setFrameShape(QFrame::HLine);
    pLine->setFrameShadow(QFrame::Sunken);
    layout.addWidget(pLine, nRow, 0, 1, nColumns);
    auto* pButtons = new QHBoxLayout;
    pButtons->addStretch();
    pButtons->addWidget(pFinish);
    pButtons->addWidget(pCancel);
    layout.addLayout(pButtons, nRow + 1, 0, 1, nColumns);
}
} // namespace cpubench
