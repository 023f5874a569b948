/*
 * Plays the adapter end of a 3964R serial line over a pseudo terminal, on a thread of its own.
 * Start opens the terminal, points the link path at it, clears what the last run recorded and
 * launches Run. Run sends queued telegrams first; otherwise it waits for the PC's STX, then
 * receives a frame or, with a conflict telegram waiting, sends its own. Every byte read passes
 * through ReadByte and every byte written through Write, which record it and, with a line rate
 * set, pace it. Queues, fault counts, logs and counters share m_Lock, and m_Changed wakes the Wait
 * methods when they change.
 */
#include "sim/Sim3964R.h"

#include "platform/Clock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <system_error>

namespace
{
// STX asks for the line, DLE acknowledges or escapes a data byte, DLE ETX ends a frame's data, and
// NAK refuses.
constexpr std::uint8_t kSTX = 0x02;
constexpr std::uint8_t kETX = 0x03;
constexpr std::uint8_t kDLE = 0x10;
constexpr std::uint8_t kNAK = 0x15;
// SendFrame gives each telegram at most this many STX attempts before it counts as given up.
constexpr int kAttempts = 3;
// The longest single wait on the terminal, so Run sees new queue entries and m_bStop at least this
// often.
constexpr std::uint32_t kIdleReadMs = 10;

// How long the adapter waits for an acknowledgement or the rest of a frame.
std::uint32_t AckTimeout()
{
    return platform::Timeout("Sim3964RAcknowledge", 500);
}

using SteadyClock = std::chrono::steady_clock;

// Points link at target, replacing an older link in one step.
int ReplaceLink(const std::filesystem::path& link, const std::string& target)
{
    // Each call with error sets or clears it, so errors of create_directories and of a missing
    // temporary link are overwritten; only create_symlink and rename decide the result, and 0
    // means success.
    std::error_code error;
    std::filesystem::create_directories(link.parent_path(), error);
    // For the link <run dir>/COM3 the new link is first made as <run dir>/COM3.new in the same
    // directory, so the rename below stays within it.
    const std::filesystem::path temp = link.string() + ".new";
    std::filesystem::remove(temp, error);
    std::filesystem::create_symlink(target, temp, error);
    // rename replaces an existing link in one step, so a client opening the link path never finds
    // it missing; it runs only once the new link exists.
    if (!error)
        std::filesystem::rename(temp, link, error);
    return error.value();
}
} // namespace

// Joins the thread before the terminal and the queues it uses are destroyed.
CSim3964R::~CSim3964R()
{
    Stop();
}

int CSim3964R::Start(const std::filesystem::path& runDir, const std::string& comName)
{
    // A second Start first ends the running thread and closes the old terminal.
    Stop();
    if (const int error = m_Pty.Open(); error != 0)
        return error;
    m_LinkPath = runDir / comName;
    if (const int error = ReplaceLink(m_LinkPath, m_Pty.GetTerminalPath()); error != 0)
    {
        // Without the link the terminal is closed again, so a failed Start leaves nothing open.
        m_Pty.Close();
        return error;
    }
    {
        // A started simulator is a new adapter: nothing of the last run remains.
        m_nRxChunk = m_nRxTaken = 0;
        std::lock_guard<std::mutex> lock(m_Lock);
        m_SendQueue.clear();
        m_ConflictTelegrams.clear();
        m_Faults.clear();
        m_Wire.clear();
        m_Telegrams.clear();
        m_nAcknowledged = 0;
        m_nGivenUp = 0;
    }
    // Cleared after the Stop above, otherwise the new Run would leave its loop at once.
    m_bStop = false;
    m_Thread = std::thread(&CSim3964R::Run, this);
    return 0;
}

void CSim3964R::Stop()
{
    // Set before joining: Run and ReadByte look at it at least every kIdleReadMs, so the join
    // returns soon.
    m_bStop = true;
    if (m_Thread.joinable())
        m_Thread.join();
    std::error_code error;
    // Removed only while it still points at this terminal, since a newer simulator may have
    // repointed it. Never started, the thread isn't joinable and the link path is empty, so only
    // Close acts.
    if (!m_LinkPath.empty() &&
        std::filesystem::read_symlink(m_LinkPath, error) == m_Pty.GetTerminalPath())
        std::filesystem::remove(m_LinkPath, error);
    m_Pty.Close();
}

void CSim3964R::SetTelegramHandler(TelegramHandler handler)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Handler = std::move(handler);
}

void CSim3964R::Send(Telegram telegram)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_SendQueue.push_back(std::move(telegram));
}

void CSim3964R::SendOnConflict(Telegram telegram)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Kept apart from the send queue: for each STX of the PC, OnPcStx moves one of these to the
    // queue's front.
    m_ConflictTelegrams.push_back(std::move(telegram));
}

void CSim3964R::InjectFault(ESim3964RFault fault, int count)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Counts add up; TakeFault uses one per occasion and treats zero or below as no fault.
    m_Faults[fault] += count;
}

void CSim3964R::SetSilent(bool bSilent)
{
    // Run checks it before sending and before answering an STX; ReadByte keeps reading and
    // recording meanwhile.
    m_bSilent = bSilent;
}

template <class TPredicate> bool CSim3964R::WaitUntil(std::uint32_t ms, TPredicate predicate)
{
    std::unique_lock<std::mutex> lock(m_Lock);
    // The predicate is checked under m_Lock, and Record, SendQueued and ReceiveFrame notify
    // m_Changed; a timeout returns the predicate's last value, so false.
    return m_Changed.wait_for(lock, std::chrono::milliseconds(ms), predicate);
}

bool CSim3964R::WaitSendsDone(std::uint32_t ms)
{
    // The telegram being sent stays at the queue's front until SendFrame returns, so an empty
    // queue means all its attempts have ended.
    return WaitUntil(ms, [this] { return m_SendQueue.empty() && !m_bSending; });
}

bool CSim3964R::WaitForWire(std::size_t count, std::uint32_t ms)
{
    return WaitUntil(ms, [this, count] { return m_Wire.size() >= count; });
}

bool CSim3964R::WaitForTelegrams(std::size_t count, std::uint32_t ms)
{
    return WaitUntil(ms, [this, count] { return m_Telegrams.size() >= count; });
}

std::vector<CSim3964R::SWireByte> CSim3964R::GetWire() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Wire;
}

void CSim3964R::ClearWire()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Wire.clear();
}

std::vector<CSim3964R::Telegram> CSim3964R::GetTelegrams() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Telegrams;
}

int CSim3964R::GetFramesAcknowledged() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nAcknowledged;
}

int CSim3964R::GetFramesGivenUp() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_nGivenUp;
}

bool CSim3964R::TakeFault(ESim3964RFault fault)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    auto it = m_Faults.find(fault);
    if (it == m_Faults.end() || it->second <= 0)
        return false;
    --it->second;
    return true;
}

void CSim3964R::Record(bool bFromPc, const std::uint8_t* pData, std::size_t size)
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        for (std::size_t i = 0; i < size; ++i)
            m_Wire.push_back({bFromPc, pData[i]});
    }
    // Notified after the lock is released, so a woken waiter can take it at once.
    m_Changed.notify_all();
}

// Eleven bits per character: 11e9 ns divided by baudrate, e.g. 9600 baud gives 1,145,833 ns, about
// 1.15 ms. Baud rate 0 gives 0, which IsPaced reads as unpaced.
CLinePacer::CLinePacer(std::uint32_t baudrate)
    : m_CharTime(baudrate == 0 ? std::chrono::nanoseconds(0)
                               : std::chrono::nanoseconds(11'000'000'000LL) / baudrate)
{
}

CLinePacer::TimePoint CLinePacer::Pass(TimePoint now)
{
    // With a character time of 1 ms, three characters ready at t arrive at t+1, t+2 and t+3 ms;
    // one ready at t+10 arrives at t+11, since an idle line gives no credit.
    m_LastArrival = std::max(now, m_LastArrival) + m_CharTime;
    return m_LastArrival;
}

std::size_t CSim3964R::GetWireSize() const
{
    std::lock_guard lock(m_Lock);
    return m_Wire.size();
}

void CSim3964R::SetLineRate(std::uint32_t baudrate)
{
    // Fresh pacers with no last arrival; the thread uses them without a lock, hence calling this
    // before Start.
    m_TxPacer = CLinePacer(baudrate);
    m_RxPacer = CLinePacer(baudrate);
}

bool CSim3964R::ReadByte(std::uint8_t& byte, std::uint32_t ms)
{
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(ms);
    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now())
                .count();
        // A passed deadline makes left negative and the slice 0, so one last read only polls; 500
        // ms becomes up to fifty 10 ms reads.
        const int slice = static_cast<int>(std::clamp<std::int64_t>(left, 0, kIdleReadMs));
        // Only when the last chunk is used up: up to 64 bytes come in one read and are handed out
        // one per call.
        if (m_nRxTaken == m_nRxChunk)
        {
            const int n = m_Pty.Read(m_RxChunk.data(), m_RxChunk.size(), slice);
            // A negative result of Read counts as no bytes.
            m_nRxChunk = static_cast<std::size_t>(std::max(n, 0));
            m_nRxTaken = 0;
            // All bytes of this chunk became ready now; the pacer spaces them from this moment,
            // not from each call.
            m_RxReady = SteadyClock::now();
        }
        if (m_nRxTaken < m_nRxChunk)
        {
            byte = m_RxChunk[m_nRxTaken++];
            // Ready with its chunk: a late wake-up delays one character, not
            // every one after it.
            if (m_RxPacer.IsPaced())
                std::this_thread::sleep_until(m_RxPacer.Pass(m_RxReady));
            Record(true, &byte, 1);
            return true;
        }
        // False only when no byte was buffered and either the deadline passed or Stop was asked.
        if (m_bStop || left <= 0)
            return false;
    }
}

void CSim3964R::Write(const std::uint8_t* pData, std::size_t size)
{
    // Recorded before writing, so the log keeps the adapter's order even while pacing delays the
    // bytes.
    Record(false, pData, size);
    if (!m_TxPacer.IsPaced())
    {
        m_Pty.Write(pData, size);
        return;
    }
    // The characters of one write are all ready now: a late wake-up delays
    // one character, not every one after it.
    const auto ready = SteadyClock::now();
    for (std::size_t i = 0; i < size; ++i)
    {
        std::this_thread::sleep_until(m_TxPacer.Pass(ready));
        m_Pty.Write(pData + i, 1);
    }
}

void CSim3964R::Run()
{
    while (!m_bStop)
    {
        // Sending comes first and continue drains the queue before Run listens again. Bytes other
        // than STX read while idle are recorded and dropped.
        if (!m_bSilent && HasQueued())
        {
            SendQueued(false);
            continue;
        }
        std::uint8_t byte = 0;
        if (ReadByte(byte, kIdleReadMs) && byte == kSTX && !m_bSilent)
            OnPcStx();
    }
}

bool CSim3964R::HasQueued() const
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return !m_SendQueue.empty();
}

void CSim3964R::SendQueued(bool bStxSent)
{
    // The front is copied and the lock released for the whole frame, so Send and the getters on
    // other threads aren't held up; callers make sure the queue isn't empty.
    Telegram next;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        next = m_SendQueue.front();
        m_bSending = true;
    }
    const bool bAcknowledged = SendFrame(next, bStxSent);
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_SendQueue.pop_front();
        m_bSending = false;
        // Each telegram counts once, as acknowledged or given up.
        ++(bAcknowledged ? m_nAcknowledged : m_nGivenUp);
    }
    m_Changed.notify_all();
}

void CSim3964R::OnPcStx()
{
    // With both faults injected, the lost DLE is used first and the late one waits for the next
    // STX.
    if (TakeFault(ESim3964RFault::eLostDle))
        return;
    if (TakeFault(ESim3964RFault::eLateDle))
    {
        // The PC has given this attempt up by now; the DLE finds it idle.
        platform::Clock().SleepMs(platform::Timeout("Sim3964RLateDle", 800));
        // No ReceiveFrame follows, so the PC's later bytes reach Run as idle bytes and get no
        // answer.
        WriteByte(kDLE);
        return;
    }
    bool bConflict = false;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // One conflict telegram per STX of the PC, ahead of telegrams queued earlier.
        if (!m_ConflictTelegrams.empty())
        {
            m_SendQueue.push_front(std::move(m_ConflictTelegrams.front()));
            m_ConflictTelegrams.pop_front();
            bConflict = true;
        }
    }
    if (bConflict)
    {
        // Our own STX crosses the PC's; the adapter has priority.
        WriteByte(kSTX);
        // true: the STX just written serves as the first attempt's, so SendFrame writes no other.
        SendQueued(true);
        return;
    }
    WriteByte(kDLE);
    ReceiveFrame();
}

void CSim3964R::ReceiveFrame()
{
    // The block check is the XOR of every byte after STX through DLE ETX. E.g. body 01 10 arrives
    // as 01 10 10 10 03, and 01^10^10^10^03 = 0x12 must follow.
    Telegram body;
    std::uint8_t bcc = 0;
    bool bDle = false;
    bool bEnded = false;
    std::uint8_t byte = 0;
    while (ReadByte(byte, AckTimeout()))
    {
        if (bEnded)
        {
            // This byte is the block check itself and is not XORed in; a mismatch or an injected
            // eNakAfterBcc drops the frame with NAK.
            if (byte != bcc || TakeFault(ESim3964RFault::eNakAfterBcc))
            {
                WriteByte(kNAK);
                return;
            }
            WriteByte(kDLE);
            // Copied under the lock and called outside it, so the handler may call Send or the
            // getters, which take m_Lock themselves, without a deadlock.
            TelegramHandler handler;
            {
                std::lock_guard<std::mutex> lock(m_Lock);
                m_Telegrams.push_back(body);
                handler = m_Handler;
            }
            m_Changed.notify_all();
            if (handler)
                handler(body);
            return;
        }
        bcc ^= byte;
        if (bDle)
        {
            bDle = false;
            if (byte == kETX)
                bEnded = true;
            else if (byte == kDLE)
                body.push_back(kDLE);
            else
            {
                // DLE followed by anything but ETX or a second DLE ends the frame with NAK.
                WriteByte(kNAK);
                return;
            }
        }
        else if (byte == kDLE)
            bDle = true;
        else
            body.push_back(byte);
    }
    // A read timed out inside the frame; when Stop ended it, no NAK goes out.
    if (!m_bStop)
        WriteByte(kNAK); // the frame did not come in time
}

bool CSim3964R::SendFrame(const Telegram& telegram, bool bStxSent)
{
    Telegram frame;
    std::uint8_t bcc = 0;
    // Each DLE in the data is doubled, then DLE ETX ends it; the check covers all of it. Telegram
    // 10 becomes 10 10 10 03 with check 0x13.
    for (const std::uint8_t byte : telegram)
    {
        frame.push_back(byte);
        if (byte == kDLE)
            frame.push_back(kDLE);
    }
    frame.push_back(kDLE);
    frame.push_back(kETX);
    for (const std::uint8_t byte : frame)
        bcc ^= byte;

    // Each attempt sends STX unless OnPcStx already did, waits for DLE, then sends the frame; any
    // other byte or a timeout moves on to the next attempt.
    for (int attempt = 0; attempt < kAttempts && !m_bStop; ++attempt)
    {
        if (attempt > 0 || !bStxSent)
            WriteByte(kSTX);
        std::uint8_t byte = 0;
        bool bGotDle = false;
        // An STX of the PC that crosses ours is ignored: the adapter goes first.
        while (ReadByte(byte, AckTimeout()))
        {
            if (byte == kSTX)
                continue;
            bGotDle = byte == kDLE;
            break;
        }
        if (!bGotDle)
            continue;
        Telegram wire = frame;
        // eBadBcc sends the complement of the right check, so it never matches.
        wire.push_back(TakeFault(ESim3964RFault::eBadBcc) ? static_cast<std::uint8_t>(~bcc) : bcc);
        if (TakeFault(ESim3964RFault::eBadDle))
            wire = {frame[0], kDLE, 0x41};
        Write(wire.data(), wire.size());
        // Only a DLE counts as acceptance; NAK, another byte or silence leads to the next attempt,
        // and after the last one to false.
        if (ReadByte(byte, AckTimeout()) && byte == kDLE)
            return true;
    }
    return false;
}
