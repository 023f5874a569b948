#pragma once
// The trace of a connection in a list: modal after a failed or cancelled
// connect (exclamation icon, no "Update" box), and modeless as the
// connection diagnosis (information icon, "Update" shown and set, the list
// following the connection's trace while it is set).

#include "cpubench/app/TraceListView.h"
#include "cpubench/core/CpubenchApp.h"
#include "cpubench/core/TraceObject.h"

#include <QDialog>
#include <QPointer>
#include <QStyle>

#include <cstdint>
#include <functional>
#include <string>

class QCheckBox;
class QLabel;

namespace cpubench
{
class CDlgConnectError : public QDialog
{
public:
    struct SEvents
    {
        // Close, Escape or the close box: the application closes its diagnosis.
        std::function<void()> closed;
        // "Update" became set: the application refreshes the diagnosis at once.
        std::function<void()> updateSet;
    };

    CDlgConnectError(QWidget* pParent, std::uint16_t nLangId, SEvents events);

    void SetHeadline(const std::string& strHeadline);
    // Diagnosis form: the information icon and the "Update" box.
    void ShowAsDiagnosis();
    bool IsUpdateSet() const;
    void Fill(const CTraceObject& trace);

    void done(int nResult) override;

private:
    void SetIcon(QStyle::StandardPixmap icon);

    SEvents m_Events;
    QLabel* m_pIcon;
    QLabel* m_pHeadline;
    CTraceListView* m_pList;
    QCheckBox* m_pUpdate;
};

// What the application holds of the diagnosis window; letting go closes it.
class CDiagnosisHandle : public IDiagnosisView
{
public:
    explicit CDiagnosisHandle(CDlgConnectError* pDialog) : m_pDialog(pDialog) {}
    ~CDiagnosisHandle() override;
    bool IsOpen() const override { return m_pDialog && m_pDialog->isVisible(); }
    bool IsUpdateSet() const override { return m_pDialog && m_pDialog->IsUpdateSet(); }
    void SetHeadline(const std::string& strHeadline) override;
    void Fill(const CTraceObject& trace) override;
    void Show() override;
    CDlgConnectError* Dialog() const { return m_pDialog; }

private:
    QPointer<CDlgConnectError> m_pDialog;
};
} // namespace cpubench
