#pragma once
// The editor's run-time errors. The model keeps the form-runtime habit of its
// procedures: a step that cannot go on raises a numbered error, and the
// procedure that has a handler catches it, reports it in one message box and
// runs its exit steps. These exceptions never leave the editor program: no
// exported function and no thread of its own lets one through.

#include <exception>
#include <functional>
#include <string>
#include <string_view>

namespace editor
{
// The error numbers the model raises.
enum ERuntimeError : int
{
    errInvalidCall = 5,   // "Invalid procedure call or argument"
    errOverflow = 6,      // "Overflow"
    errSubscript = 9,     // "Subscript out of range"
    errTypeMismatch = 13, // "Type mismatch"
    errFileNotFound = 53, // "File not found"
    errPathAccess = 75,   // "Path/File access error"
    errObjectNotSet = 91, // "Object variable or With block variable not set"
};

// The description of an error number; "Application-defined or object-defined
// error" for a number without one of its own.
std::string_view RuntimeErrorDescription(int nNumber);

class CRuntimeError : public std::exception
{
public:
    explicit CRuntimeError(int nNumber);
    CRuntimeError(int nNumber, std::string szDescription);

    int Number() const { return m_nNumber; }
    const std::string& Description() const { return m_szDescription; }
    const char* what() const noexcept override { return m_szDescription.c_str(); }

private:
    int m_nNumber;
    std::string m_szDescription;
};

// Raises the error with its standard description.
[[noreturn]] void Raise(int nNumber);

// Shows "<Runtime error> <number> <in procedure> <label> : <description>"
// through the program's notifier; szLabel is the object and procedure name,
// as "cOPC.Refresh".
void ReportRuntimeError(std::string_view szLabel, const CRuntimeError& error);

// Runs a procedure body under the error convention: a run-time error is
// reported with the label and the answer is false; the exit steps run either way.
bool RunGuarded(std::string_view szLabel, const std::function<void()>& body,
                const std::function<void()>& exitSteps = {});

// Runs a step whose failure the procedure ignores ("On Error Resume Next"
// around one statement): a run-time error ends the step and nothing more.
template <typename Step> void IgnoringFailure(Step step)
{
    try
    {
        step();
    }
    catch (const CRuntimeError&)
    {
    }
}
} // namespace editor
