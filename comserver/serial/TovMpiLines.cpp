/*
 * Keeps an adapter's MPI lines in one vector guarded by one mutex, and every public method takes
 * that mutex for its whole run. CreateLine picks the lowest local SAP no line uses and asks the
 * caller's factory for the line. FindLine and GetLineOfClient look a line up by SAP or by owner.
 * Each delete path retires a line before it leaves the vector: retiring marks it deleted and sends
 * its queued telegrams from the send list back to the pool. RunStateMachines and SetAllLinesBad
 * hold the same lock, so a line cannot be created, deleted or failed while a step runs.
 */
#include "comserver/serial/TovMpiLines.h"

#include "comserver/core/TovLog.h"

#include <algorithm>

namespace
{
constexpr const char* kClass = "CTovMpiLines::";
}

std::shared_ptr<CTovMpiLineBase> CTovMpiLines::CreateLine(const LineFactory& makeLine)
{
    std::lock_guard lock(m_Lock);
    // The counter is unsigned rather than uint8_t because kLastLocalSap is 255: a uint8_t would
    // wrap from 255 to 0 and the loop would never end.
    for (unsigned uSap = kFirstLocalSap; uSap <= kLastLocalSap; ++uSap)
    {
        const auto ucSap = static_cast<std::uint8_t>(uSap);
        // Each candidate SAP is checked against every line. With lines on 5 and 7, SAP 5 is
        // skipped and 6 is offered, so a SAP freed by a deletion is the first one used again.
        if (std::any_of(m_Lines.begin(), m_Lines.end(),
                        [&](const auto& line) { return line->GetLocalSap() == ucSap; }))
            continue;
        std::shared_ptr<CTovMpiLineBase> line = makeLine(ucSap);
        // A null from the factory ends the search at once instead of trying the next SAP, and
        // nothing is added to the list.
        if (!line)
            return nullptr;
        m_Lines.push_back(line);
        LogMessage('T', kClass, "CreateLine", this,
                   "Added new Line %s Pointer %p to the ListOfMPILines", line->GetName().c_str(),
                   static_cast<const void*>(line.get()));
        return line;
    }
    // Reached only when all 251 SAPs from 5 to 255 are taken.
    return nullptr;
}

void CTovMpiLines::Retire(const std::shared_ptr<CTovMpiLineBase>& line)
{
    // The line is marked deleted first. Its queued telegrams are then matched by the line's raw
    // pointer, which the send list compares with each buffer's owner.
    line->MarkDeleted();
    m_SendList.RemoveAllSendBuffersFromThisLine(line.get());
}

void CTovMpiLines::DeleteLine(const std::shared_ptr<CTovLineBase>& line)
{
    std::lock_guard lock(m_Lock);
    // This compares the stored pointer with the caller's base-class pointer. A line that is not in
    // this list, or was already deleted, is ignored.
    const auto it = std::find(m_Lines.begin(), m_Lines.end(), line);
    if (it == m_Lines.end())
        return;
    Retire(*it);
    m_Lines.erase(it);
}

void CTovMpiLines::DeleteAllLinesFromThisClient(const std::shared_ptr<CTovClient>& client)
{
    std::lock_guard lock(m_Lock);
    // erase_if calls the predicate once per line, so logging, retiring and removal happen in one
    // pass while the lock is held.
    std::erase_if(m_Lines,
                  [&](const std::shared_ptr<CTovMpiLineBase>& line)
                  {
                      if (!line->IsOwner(client))
                          return false;
                      LogMessage('T', kClass, "DeleteAllLinesFromThisClient", this,
                                 "pLine %p from pClient %p deleted",
                                 static_cast<const void*>(line.get()),
                                 static_cast<const void*>(client.get()));
                      Retire(line);
                      return true;
                  });
}

void CTovMpiLines::DeleteAll()
{
    std::lock_guard lock(m_Lock);
    for (const auto& line : m_Lines)
        Retire(line);
    // The vector is cleared only after every line has been retired. The destructor relies on this
    // to empty the send list of all lines.
    m_Lines.clear();
}

std::shared_ptr<CTovMpiLineBase> CTovMpiLines::FindLine(std::uint8_t ucLocalSap) const
{
    std::lock_guard lock(m_Lock);
    for (const auto& line : m_Lines)
        if (line->GetLocalSap() == ucLocalSap)
            return line;
    return nullptr;
}

std::shared_ptr<CTovLineBase>
CTovMpiLines::GetLineOfClient(const std::shared_ptr<CTovClient>& client) const
{
    std::lock_guard lock(m_Lock);
    // Only the first line the client owns is returned, even if it owns more.
    for (const auto& line : m_Lines)
        if (line->IsOwner(client))
            return line;
    return nullptr;
}

std::size_t CTovMpiLines::GetCount() const
{
    std::lock_guard lock(m_Lock);
    return m_Lines.size();
}

void CTovMpiLines::RunStateMachines()
{
    std::lock_guard lock(m_Lock);
    // Steps run with the list locked, so a line cannot be erased or set bad in the middle of its
    // own step.
    for (const auto& line : m_Lines)
        line->RunStateMachine();
}

void CTovMpiLines::SetAllLinesBad(std::int32_t lPlcAddress, TovResult dwError)
{
    std::lock_guard lock(m_Lock);
    if (lPlcAddress == kAllPlcs)
        LogMessage('T', kClass, "SetAllLinesBad", this,
                   "Set all Lines bad to all PLCs with error%ddez", static_cast<int>(dwError));
    else
        LogMessage('T', kClass, "SetAllLinesBad", this,
                   "Set all Lines bad to PLC %ddez with error %ddez", lPlcAddress,
                   static_cast<int>(dwError));
    for (const auto& line : m_Lines)
        if (lPlcAddress == kAllPlcs || line->GetPlcAddress() == lPlcAddress)
            line->SetLineBad(dwError);
}
