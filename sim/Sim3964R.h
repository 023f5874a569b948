#pragma once
// The serial MPI adapter's side of the 3964R procedure, on the far end of a
// pseudo terminal. The communication server opens the terminal side as its
// COM port, through a stable link path (<run dir>/COM3 -> /dev/pts/N) that a
// restarted simulator points at its new terminal. Received telegrams go to a
// handler (the adapter session that answers them); telegrams to the PC are
// queued. Faults of a real adapter can be injected, and every byte on the
// line is recorded in order, as the adapter saw it.

#include "platform/PseudoTerminal.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

enum class ESim3964RFault
{
    eNakAfterBcc, // refuse a correct frame of the PC with NAK
    eLostDle,     // leave the PC's STX unanswered
    eBadBcc,      // send a frame with a wrong block check
    eBadDle,      // send a frame cut off by DLE 0x41 after its first byte
    eLateDle,     // answer the PC's STX with DLE only after Sim3964RLateDle ms
};

// Characters at a serial line's rate, 11 bits each (start, 8 data bits,
// parity, stop): a character takes one character time on the line, which it
// enters when it is ready or when the one before it has arrived, whichever
// comes later; an idle line makes none of them faster.
class CLinePacer
{
public:
    using TimePoint = std::chrono::steady_clock::time_point;

    explicit CLinePacer(std::uint32_t baudrate = 0);
    bool IsPaced() const { return m_CharTime.count() > 0; }
    std::chrono::nanoseconds CharTime() const { return m_CharTime; }
    // When a character ready at now has arrived at the far end.
    TimePoint Pass(TimePoint now);

private:
    std::chrono::nanoseconds m_CharTime;
    TimePoint m_LastArrival{};
};

class CSim3964R
{
public:
    using Telegram = std::vector<std::uint8_t>;
    using TelegramHandler = std::function<void(const Telegram&)>;

    struct SWireByte
    {
        bool bFromPc;
        std::uint8_t byte;
        bool operator==(const SWireByte&) const = default;
    };

    CSim3964R() = default;
    ~CSim3964R();
    CSim3964R(const CSim3964R&) = delete;
    CSim3964R& operator=(const CSim3964R&) = delete;

    // Creates the terminal pair, points runDir/comName at it and starts
    // serving; 0 or errno.
    int Start(const std::filesystem::path& runDir, const std::string& comName);
    // Before Start: the terminal carries the characters of both directions
    // at the line's rate, as a real line of that baud rate would (0: as fast
    // as the terminal goes, the default).
    void SetLineRate(std::uint32_t baudrate);
    // One character's time on the line; 0 when not paced.
    std::chrono::nanoseconds GetCharTime() const { return m_TxPacer.CharTime(); }
    // Stops serving, closes the terminal and removes the link path when it
    // still points at this terminal.
    void Stop();

    const std::filesystem::path& GetLinkPath() const { return m_LinkPath; }
    std::string GetTerminalPath() const { return m_Pty.GetTerminalPath(); }

    // Called on the simulator's thread for every frame received correctly.
    void SetTelegramHandler(TelegramHandler handler);
    // Queues a telegram for the PC; sent at the next idle moment.
    void Send(Telegram telegram);
    // The PC's next STX is answered with an STX of our own (an initiation
    // conflict), and this telegram goes first.
    void SendOnConflict(Telegram telegram);
    // The next count occasions of the fault happen.
    void InjectFault(ESim3964RFault fault, int count = 1);
    // A silent adapter reads and records, and answers nothing.
    void SetSilent(bool bSilent);

    // Waits until the send queue is empty and the last frame has ended
    // (acknowledged or given up after three attempts).
    bool WaitSendsDone(std::uint32_t ms);
    // Waits until at least count bytes were recorded.
    bool WaitForWire(std::size_t count, std::uint32_t ms);
    // Waits until at least count telegrams were received.
    bool WaitForTelegrams(std::size_t count, std::uint32_t ms);

    std::vector<SWireByte> GetWire() const;
    std::size_t GetWireSize() const;
    void ClearWire();
    std::vector<Telegram> GetTelegrams() const;
    int GetFramesAcknowledged() const;
    int GetFramesGivenUp() const;

private:
    void Run();
    bool HasQueued() const;
    // Sends the first queued telegram and takes it off the queue.
    void SendQueued(bool bStxSent);
    void OnPcStx();
    void ReceiveFrame();
    // Sends one telegram with up to three attempts; true when acknowledged.
    bool SendFrame(const Telegram& telegram, bool bStxSent);
    // One byte within ms (bounded in slices, so Stop is never kept waiting).
    bool ReadByte(std::uint8_t& byte, std::uint32_t ms);
    void Write(const std::uint8_t* pData, std::size_t size);
    void WriteByte(std::uint8_t byte) { Write(&byte, 1); }
    bool TakeFault(ESim3964RFault fault);
    void Record(bool bFromPc, const std::uint8_t* pData, std::size_t size);
    template <class TPredicate> bool WaitUntil(std::uint32_t ms, TPredicate predicate);

    platform::CPseudoTerminal m_Pty;
    std::filesystem::path m_LinkPath;
    CLinePacer m_TxPacer; // the simulator's thread only, once started
    CLinePacer m_RxPacer;
    // The PC's characters that one read of the terminal brought, all ready
    // when it returned (the simulator's thread only).
    std::array<std::uint8_t, 64> m_RxChunk{};
    std::size_t m_nRxChunk = 0, m_nRxTaken = 0;
    CLinePacer::TimePoint m_RxReady{};
    std::thread m_Thread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bSilent{false};

    mutable std::mutex m_Lock; // everything below
    std::condition_variable m_Changed;
    TelegramHandler m_Handler;
    std::deque<Telegram> m_SendQueue;
    std::deque<Telegram> m_ConflictTelegrams;
    bool m_bSending = false;
    std::map<ESim3964RFault, int> m_Faults;
    std::vector<SWireByte> m_Wire;
    std::vector<Telegram> m_Telegrams;
    int m_nAcknowledged = 0;
    int m_nGivenUp = 0;
};
