/*
 * Maps error numbers to descriptions and builds the exception that Raise throws. RunGuarded runs a
 * body, turns a CRuntimeError into one notifier message naming the procedure, then runs the exit
 * steps.
 */
#include "editor/model/RuntimeError.h"

#include "editor/model/ProgramState.h"
#include "editor/model/Texts.h"

namespace editor
{
std::string_view RuntimeErrorDescription(int nNumber)
{
    switch (nNumber)
    {
    case errInvalidCall:
        return "Invalid procedure call or argument";
    case errOverflow:
        return "Overflow";
    case errSubscript:
        return "Subscript out of range";
    case errTypeMismatch:
        return "Type mismatch";
    case errFileNotFound:
        return "File not found";
    case errPathAccess:
        return "Path/File access error";
    case errObjectNotSet:
        return "Object variable or With block variable not set";
    default:
        return "Application-defined or object-defined error";
    }
}

CRuntimeError::CRuntimeError(int nNumber)
    : CRuntimeError(nNumber, std::string(RuntimeErrorDescription(nNumber)))
{
}

CRuntimeError::CRuntimeError(int nNumber, std::string szDescription)
    : m_nNumber(nNumber), m_szDescription(std::move(szDescription))
{
}

void Raise(int nNumber)
{
    throw CRuntimeError(nNumber);
}

void ReportRuntimeError(std::string_view szLabel, const CRuntimeError& error)
{
    // For error 5 under the label cTags.Get_Tag, the message is text 199, 5, text 200,
    // cTags.Get_Tag, " : " and "Invalid procedure call or argument".
    std::string szMessage = GetText(199);
    szMessage += " ";
    szMessage += std::to_string(error.Number());
    szMessage += " ";
    szMessage += GetText(200);
    szMessage += " ";
    szMessage += szLabel;
    szMessage += " : ";
    szMessage += error.Description();
    Notifier().ShowMessage(szMessage);
}

bool RunGuarded(std::string_view szLabel, const std::function<void()>& body,
                const std::function<void()>& exitSteps)
{
    bool bDone = false;
    // Only a CRuntimeError is caught here; any other exception leaves before the exit steps run.
    try
    {
        body();
        bDone = true;
    }
    catch (const CRuntimeError& error)
    {
        ReportRuntimeError(szLabel, error);
    }
    if (exitSteps)
        exitSteps();
    return bDone;
}
} // namespace editor
