#pragma once
// The connection parameter dialog: MPI over a serial adapter or Ethernet
// (ISO-on-TCP), opened with the values stored the last time. Finish checks
// the fields in order, stores them and leaves the result in Input(); Cancel
// stores nothing. Control ids are the widgets' object names ("ctl1039").

#include "cpubench/core/AdapterInput.h"

#include <QDialog>

#include <cstdint>
#include <map>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QLabel;

namespace cpubench
{
class CDlgCreateAdapter : public QDialog
{
public:
    // bCreateLink: the link box's state at opening.
    CDlgCreateAdapter(QWidget* pParent, std::uint16_t nLangId, IComPortLister& ports,
                      bool bCreateLink = false);

    // After Finish: the fields as checked and stored.
    const SAdapterInput& Input() const { return m_Input; }

    void accept() override;

private:
    void Load();
    SAdapterInput Take() const;
    void ShowConnectionType();
    QLabel* AddLabel(std::int32_t nId, const QString& text);

    const std::uint16_t m_nLangId;
    SAdapterInput m_Input;
    QComboBox* m_pType;
    QLineEdit* m_pName;
    QLineEdit* m_pDescription;
    QComboBox* m_pComPort;
    QComboBox* m_pComBaudrate;
    QLineEdit* m_pBusBaudrate;
    QLineEdit* m_pOwnAddress;
    QLineEdit* m_pPlcAddress;
    QLineEdit* m_pHighestAddress;
    QLineEdit* m_pLocalIp;
    QLineEdit* m_pRemoteIp;
    QComboBox* m_pSlot;
    QCheckBox* m_pCreateLink;
    // The slot list's selection: typing in the English list leaves none.
    int m_nSlotIndex = -1;
    std::map<std::int32_t, QWidget*> m_Controls;
};

// An IPv4 address as the address fields show it, and back (empty parts 0).
QString IpText(std::uint32_t dwAddress);
std::uint32_t IpValue(const QString& text);
} // namespace cpubench
