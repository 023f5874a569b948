// Runs every block job against a PLC whose messages are the input: each
// message is a length byte and that many bytes; when the input ends, no
// answer comes in time.
#include "comserver/jobs/TovBlockJobs.h"

#include <array>
#include <cstdlib>
#include <vector>

namespace
{
class CScriptedLine : public tov::blocks::ITovJobLine
{
public:
    CScriptedLine(const std::uint8_t* data, std::size_t size) : m_Data(data), m_Size(size) {}
    TovResult Send(tov::blocks::ByteSpan) override { return tov::TOV_OK; }
    TovResult Receive(tov::blocks::Bytes& message) override
    {
        if (m_At >= m_Size)
            return 0xA000002D; // no answer in time
        const std::uint8_t announced = m_Data[m_At++];
        const std::size_t length = std::min<std::size_t>(announced, m_Size - m_At);
        message.assign(m_Data + m_At, m_Data + m_At + length);
        m_At += length;
        return tov::TOV_OK;
    }
    std::uint16_t GetPduSize() const override { return 240; }

private:
    const std::uint8_t* m_Data;
    std::size_t m_Size;
    std::size_t m_At = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace tov::blocks;
    if (size == 0)
        return 0;
    const std::uint8_t job = data[0] % 8;
    CScriptedLine line(data + 1, size - 1);
    switch (job)
    {
    case 0:
    {
        std::array<std::int16_t, 7> counts{};
        ReadOverview(line, counts);
        break;
    }
    case 1:
    {
        std::vector<std::uint16_t> numbers;
        if (ListBlocks(line, 0x41, 64, numbers) == tov::TOV_OK && numbers.size() > 64)
            std::abort();
        break;
    }
    case 2:
    {
        std::vector<std::uint8_t> buffer(4096);
        std::int32_t length = 0;
        const TovResult result = UploadBlock(line, 0x41, 1, buffer, length);
        if (length < 0 || static_cast<std::size_t>(length) > buffer.size() ||
            (result == tov::TOV_OK && length == 0))
            std::abort();
        break;
    }
    case 3:
        TestBlockExists(line, 0x38, 1);
        break;
    case 4:
    {
        // A DB 1 of 40 bytes, 36 of them the record's header.
        std::vector<std::uint8_t> record(40, 0);
        record[0] = record[1] = 0x70;
        record[5] = 0x0A; // DB
        record[7] = 0x01;
        record[11] = 40;
        DownloadBlock(line, record, true);
        break;
    }
    case 5:
        InsertBlock(line, 0x41, 1);
        break;
    case 6:
        DeleteBlock(line, 0x41, 1);
        break;
    default:
        Compress(line);
        break;
    }
    return 0;
}
