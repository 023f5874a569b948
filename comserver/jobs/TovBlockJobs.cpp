/*
 * Carries out block jobs on an S7 PLC over an ITovJobLine: reading the block-count overview,
 * listing the numbers of one block type, uploading, downloading, inserting, deleting and
 * compressing, and copying a whole PLC to a WLD sink or a WLD source to the PLC. Most exchanges go
 * through Step, which checks for cancellation, sends one built message, receives the PLC's reply,
 * takes it apart with Parse and runs a job-specific check, ORing the job code into any failure. An
 * upload gets an identifier from StartUpload, reads parts with it and ends with EndUpload; a
 * download sends its request and is then driven by the PLC's own jobs, each answered with a part
 * carrying that job's reference.
 */
#include "comserver/jobs/TovBlockJobs.h"

#include "common/WldFile.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

namespace tov::blocks
{
namespace
{
constexpr std::uint8_t kTypeJob = 0x01;
constexpr std::uint8_t kTypeAckData = 0x03;
constexpr std::uint8_t kTypeUserData = 0x07;
// ReadOverview requires entry i of the answer to carry '0' and this letter, so counts[i] belongs
// to the i-th letter here.
constexpr std::uint8_t kOverviewLetters[7] = {'8', 'E', 'C', 'A', 'B', 'D', 'F'};
constexpr std::size_t kPartOverhead = 18; // header 12, parameter 2, data head 4
// InsertBlock repeats its PI job up to this many times until one is acknowledged.
constexpr int kInsertTries = 20;
// Compared with the letter of a record's block type so DownloadBlock leaves SDB 2 alone.
constexpr std::uint16_t kSdbTypeLetter = 'B';
// The one buffer UploadPlcToWld reuses for every block; a block longer than it fails in
// UploadBlock's part check with TOV_E_RECEIVEBUFFER_TOO_SMALL.
constexpr std::size_t kUploadBufferLength = 262'144;

// A received message taken apart: types 3 with the error bytes after the
// 10-byte header, all others with 10 bytes.
struct SAnswer
{
    std::uint8_t uType = 0;
    std::uint16_t uReference = 0;
    std::uint16_t uErrorWord = 0;
    // param and data point into the received bytes, so an SAnswer is valid only while that buffer
    // lives and is not refilled.
    ByteSpan param;
    ByteSpan data;
};

std::uint16_t Word(ByteSpan bytes, std::size_t at)
{
    // Big-endian word at at and at + 1 with no bounds check, so callers must have checked the
    // length.
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

void PutWord(Bytes& out, std::size_t value)
{
    // Writes the low 16 bits of value high byte first; a larger value is cut, 0x12345 becoming 23
    // 45.
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

bool Parse(ByteSpan message, SAnswer& out)
{
    // A message needs its 10-byte header, and a type 3 message with protocol byte 0x32 two error
    // bytes more; the parameter and data lengths at bytes 6 and 8 must fit in what follows,
    // trailing bytes are ignored. A type 3 answer with 2 parameter and 6 data bytes needs at least
    // 12 + 2 + 6 = 20 bytes.
    if (message.size() < 10)
        return false;
    out.uType = message[1];
    out.uReference = Word(message, 4);
    const std::size_t paramLength = Word(message, 6), dataLength = Word(message, 8);
    std::size_t at = 10;
    // Reset so an answer without error bytes never keeps a previous answer's error.
    out.uErrorWord = 0;
    if (message[0] == 0x32 && out.uType == kTypeAckData)
    {
        if (message.size() < 12)
            return false;
        out.uErrorWord = Word(message, 10);
        at = 12;
    }
    if (message.size() < at + paramLength + dataLength)
        return false;
    out.param = message.subspan(at, paramLength);
    out.data = message.subspan(at + paramLength, dataLength);
    return true;
}

// The header of a message the server sends; a type 3 message carries the reference given.
Bytes Header(std::uint8_t type, std::size_t paramLength, std::size_t dataLength,
             std::uint16_t reference = 0)
{
    Bytes out = {0x32, type, 0x00, 0x00};
    PutWord(out, reference);
    PutWord(out, paramLength);
    PutWord(out, dataLength);
    // Type 3 gets two zero error bytes, making a 12-byte header; every type writes the reference
    // word.
    if (type == kTypeAckData)
        out.insert(out.end(), {0x00, 0x00});
    return out;
}

Bytes Message(std::uint8_t type, std::initializer_list<Bytes> param, const Bytes& data = {},
              std::uint16_t reference = 0)
{
    // The parameter parts are joined first so the header can carry their total length; both
    // lengths pass through PutWord and keep only 16 bits.
    Bytes p;
    for (const Bytes& part : param)
        p.insert(p.end(), part.begin(), part.end());
    Bytes out = Header(type, p.size(), data.size(), reference);
    out.insert(out.end(), p.begin(), p.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes Digits(std::uint32_t value, int width)
{
    char text[16];
    // Zero-padded decimal of the value modulo 10 to the width: 42 with width 5 gives 00042,
    // 1234567 with width 6 gives 234567.
    std::snprintf(text, sizeof text, "%0*u", width, value % (width == 5 ? 100'000u : 1'000'000u));
    return Bytes(text, text + width);
}

// "0", the letter, five digits and the file-system character.
Bytes BlockEntry(std::uint8_t letter, std::uint16_t number, char last)
{
    // Eight bytes: '0', the letter, five digits of the number and the last character.
    Bytes out = {'0', letter};
    const Bytes digits = Digits(number, 5);
    out.insert(out.end(), digits.begin(), digits.end());
    out.push_back(static_cast<std::uint8_t>(last));
    return out;
}

// The block name of the upload and download jobs: its length, "_", then the entry.
Bytes BlockName(std::uint8_t letter, std::uint16_t number, char last)
{
    // 0x09 counts the '_' and the 8 entry bytes that follow.
    Bytes out = {0x09, '_'};
    const Bytes entry = BlockEntry(letter, number, last);
    out.insert(out.end(), entry.begin(), entry.end());
    return out;
}

using TCheck = std::function<TovResult(const SAnswer&)>;

// The check of a plain acknowledgement of the function: one parameter byte,
// no data. An acknowledgement that carries the CPU's refusal is not the one
// expected: a refused job never counts as done.
TovResult CheckAck(const SAnswer& a, std::uint8_t function)
{
    // An answer with the error word set fails here even if its parameter byte matches.
    return a.param.size() == 1 && a.data.empty() && a.param[0] == function && a.uErrorWord == 0
               ? TOV_OK
               : TOV_E_INVALID_RESPONSE_MSG;
}

// One job step: send, receive the PLC's next message, take it apart, check it.
TovResult Step(ITovJobLine& line, std::uint16_t job, ByteSpan message, Bytes& raw, SAnswer& answer,
               const TCheck& check)
{
    // A cancelled line returns before anything is sent, and a failed send is reported as an
    // invalid answer; every failure carries the job code ORed in.
    if (line.IsCancelled())
        return kCancelled | job;
    if (line.Send(message) != TOV_OK)
        return TOV_E_INVALID_RESPONSE_MSG | job;
    if (const TovResult result = line.Receive(raw); result != TOV_OK)
        return result | job;
    if (!Parse(raw, answer))
        return TOV_E_INVALID_RESPONSE_MSG | job;
    const TovResult checked = check(answer);
    return checked == TOV_OK ? TOV_OK : checked | job;
}

TovResult EndUpload(ITovJobLine& line, std::uint16_t id)
{
    Bytes raw;
    SAnswer a;
    Bytes param = {0x1F, 0, 0, 0, 0, 0};
    PutWord(param, id);
    return Step(line, kJobList, Message(kTypeJob, {param}), raw, a,
                [](const SAnswer& s) { return CheckAck(s, 0x1F); });
}

// Starts an upload: 0 with the upload's identifier, 0xE0000033 when the
// PLC refused it (no such block), else the step's result.
TovResult StartUpload(ITovJobLine& line, std::uint8_t letter, std::uint16_t number,
                      std::uint16_t& id)
{
    Bytes raw;
    SAnswer a;
    const TovResult result = Step(
        line, kJobStartUpload,
        Message(kTypeJob, {{0x1D, 0, 0, 0, 0, 0, 0, 0}, BlockName(letter, number, 'A')}), raw, a,
        [](const SAnswer& s)
        {
            // A refusal passes the check so that, below, it becomes TOV_E_INVALID_BLOC_NUMBER
            // instead of an invalid answer.
            if (s.uType == kTypeAckData && s.uErrorWord != 0)
                return TOV_OK; // judged below
            return s.param.size() >= 8 && s.data.empty() && s.param[0] == 0x1D && s.param[1] == 0x00
                       ? TOV_OK
                       : TOV_E_INVALID_RESPONSE_MSG;
        });
    if (result != TOV_OK)
        return result;
    if (a.uType == kTypeAckData && a.uErrorWord != 0)
        return TOV_E_INVALID_BLOC_NUMBER;
    // Parameter bytes 6 and 7 are present since the check required at least 8 parameter bytes.
    id = Word(a.param, 6);
    return TOV_OK;
}

// A PI job on one block ("_INSE", "_DELE").
TovResult BlockPiJob(ITovJobLine& line, std::uint16_t job, std::uint8_t letter,
                     std::uint16_t number, char fileSystem, const char* name)
{
    Bytes raw;
    SAnswer a;
    // Twelve fixed bytes, then the 8-byte block entry, 0x05 and the five characters of name, so
    // name must hold at least five.
    Bytes param = {0x28, 0, 0, 0, 0, 0, 0, 0xFD, 0x00, 0x0A, 0x01, 0x00};
    const Bytes entry = BlockEntry(letter, number, fileSystem);
    param.insert(param.end(), entry.begin(), entry.end());
    param.push_back(0x05);
    param.insert(param.end(), name, name + 5);
    return Step(line, job, Message(kTypeJob, {param}), raw, a,
                [](const SAnswer& s) { return CheckAck(s, 0x28); });
}
} // namespace

TovResult ReadOverview(ITovJobLine& line, std::array<std::int16_t, 7>& counts)
{
    Bytes raw;
    SAnswer a;
    const TovResult result =
        Step(line, kJobOverview,
             Message(kTypeUserData, {{0x00, 0x01, 0x12, 0x04, 0x11, 0x43, 0x01, 0x00}},
                     {0x0A, 0x00, 0x00, 0x00}),
             raw, a,
             [](const SAnswer& s)
             {
                 // The answer must have 12 parameter bytes and 32 data bytes: a 4-byte head
                 // starting FF 09 and seven 4-byte entries of '0', letter and a count word.
                 if (s.param.size() != 12 || s.data.size() != 32 || s.param[10] != 0 ||
                     s.param[11] != 0 || s.data[0] != 0xFF || s.data[1] != 0x09)
                     return TOV_E_INVALID_RESPONSE_MSG;
                 for (std::size_t i = 0; i < 7; ++i)
                     if (s.data[4 + 4 * i] != '0' || s.data[5 + 4 * i] != kOverviewLetters[i])
                         return TOV_E_INVALID_RESPONSE_MSG;
                 return TOV_OK;
             });
    if (result != TOV_OK)
        return result;
    for (std::size_t i = 0; i < 7; ++i)
        counts[i] = static_cast<std::int16_t>(Word(a.data, 6 + 4 * i));
    return TOV_OK;
}

TovResult ListBlocks(ITovJobLine& line, std::uint8_t letter, std::size_t capacity,
                     std::vector<std::uint16_t>& numbers)
{
    numbers.clear();
    const auto check = [](const SAnswer& s)
    {
        // Each answer is a 4-byte data head followed by 4-byte entries; a data length that is not
        // a multiple of 4 fails with TOV_E_INVALID_BLOC_2.
        if (s.param.size() != 12 || s.data.size() < 4 || s.data[0] != 0xFF || s.data[1] != 0x09)
            return TOV_E_INVALID_RESPONSE_MSG;
        return s.data.size() % 4 == 0 ? TOV_OK : TOV_E_INVALID_BLOC_2;
    };
    const Bytes first = Message(kTypeUserData, {{0x00, 0x01, 0x12, 0x04, 0x11, 0x43, 0x02, 0x00}},
                                {0xFF, 0x09, 0x00, 0x02, 0x30, letter});
    const Bytes next =
        Message(kTypeUserData, {{0x00, 0x01, 0x12, 0x08, 0x12, 0x43, 0x02, 0x00, 0, 0, 0, 0}},
                {0x0A, 0x00, 0x00, 0x00});
    for (bool more = true; more;)
    {
        Bytes raw;
        SAnswer a;
        // An empty list means no answer has brought numbers yet, so the first request naming the
        // letter is sent; later rounds send the continuation request.
        if (const TovResult result =
                Step(line, kJobList, numbers.empty() ? first : next, raw, a, check);
            result != TOV_OK)
            return result;
        // For 12 data bytes: (12 - 4) / 4 = 2 entries, whose numbers are the words at bytes 4 and
        // 8.
        const std::size_t entries = (a.data.size() - 4) / 4;
        if (numbers.size() + entries > capacity)
            return TOV_E_TOO_MANY_DATA | kJobList;
        for (std::size_t i = 0; i < entries; ++i)
            numbers.push_back(Word(a.data, 4 + 4 * i));
        // Another round only while parameter byte 9 is non-zero and the answer had entries, so an
        // empty answer ends the loop even with the flag set.
        more = a.param[9] != 0 && entries > 0;
    }
    return TOV_OK;
}

TovResult UploadBlock(ITovJobLine& line, std::uint8_t letter, std::uint16_t number,
                      std::span<std::uint8_t> buffer, std::int32_t& length)
{
    length = 0;
    std::uint16_t id = 0;
    if (const TovResult result = StartUpload(line, letter, number, id); result != TOV_OK)
        return result;
    std::size_t collected = 0;
    TovResult partResult = TOV_OK;
    Bytes param = {0x1E, 0, 0, 0, 0, 0};
    PutWord(param, id);
    const Bytes request = Message(kTypeJob, {param});
    for (bool last = false; !last && partResult == TOV_OK;)
    {
        Bytes raw;
        SAnswer a;
        partResult = Step(line, kJobUploadPart, request, raw, a,
                          [&](const SAnswer& s)
                          {
                              // Each part has parameter 1E and the more flag, and data of a length
                              // word, 00 FB and that many bytes; its room in buffer is checked
                              // before the copy below.
                              if (s.param.size() != 2 || s.param[0] != 0x1E)
                                  return TOV_E_INVALID_BLOC_1;
                              if (s.data.size() < 4 || s.data[2] != 0x00 || s.data[3] != 0xFB ||
                                  Word(s.data, 0) + 4u != s.data.size())
                                  return TOV_E_INVALID_BLOC_2;
                              return collected + Word(s.data, 0) <= buffer.size()
                                         ? TOV_OK
                                         : TOV_E_RECEIVEBUFFER_TOO_SMALL;
                          });
        if (partResult != TOV_OK)
            break;
        // For parts of 200 and 50 bytes the second lands at offset 200 and collected ends at 250.
        std::copy(a.data.begin() + 4, a.data.end(), buffer.begin() + collected);
        collected += a.data.size() - 4;
        last = a.param[1] == 0;
    }
    // The upload is ended after a failed part as well; a part's failure still wins over
    // EndUpload's result, and length is set only when every part came.
    const TovResult ended = EndUpload(line, id);
    if (partResult != TOV_OK)
        return partResult;
    length = static_cast<std::int32_t>(collected);
    return ended;
}

TovResult TestBlockExists(ITovJobLine& line, std::uint8_t letter, std::uint16_t number)
{
    std::uint16_t id = 0;
    return StartUpload(line, letter, number, id);
}

TovResult DownloadBlock(ITovJobLine& line, ByteSpan record, bool bMakeValid)
{
    // A record starts 70 70, has its type byte at 5, number at 6 and 7 and its whole length
    // big-endian in bytes 8 to 11, which must lie between the header length and the record size.
    if (record.size() < kRecordHeaderLength || record.size() > kMaxRecordLength ||
        record[0] != 0x70 || record[1] != 0x70)
        return TOV_E_WLD_FILE_CORRUPTED;
    const std::optional<TovBlockType> type = wld::BlockTypeOfTypeByte(record[5]);
    const std::size_t whole = (std::size_t{record[8]} << 24) | (std::size_t{record[9]} << 16) |
                              (std::size_t{record[10]} << 8) | record[11];
    if (!type || whole < kRecordHeaderLength || whole > record.size())
        return TOV_E_WLD_FILE_CORRUPTED;
    const std::uint8_t letter = wld::LetterOfBlockType(*type);
    const std::uint16_t number = Word(record, 6);
    // SDB 2 holds the CPU's own settings and is never replaced.
    if (letter == kSdbTypeLetter && number == 2)
        return TOV_OK;
    // Bytes after the record's own length are not sent.
    record = record.first(whole);

    // Request the download; the PLC answers and then asks for the first part.
    Bytes raw;
    SAnswer a;
    Bytes param = {0x1A, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00};
    const Bytes name = BlockName(letter, number, 'P');
    param.insert(param.end(), name.begin(), name.end());
    // 0x0D counts the 13 bytes that follow: '1' and two six-digit fields, the record length and
    // the word at record bytes 34 and 35.
    param.insert(param.end(), {0x0D, '1'});
    const Bytes wholeDigits = Digits(static_cast<std::uint32_t>(whole), 6);
    const Bytes codeDigits = Digits(Word(record, 34), 6);
    param.insert(param.end(), wholeDigits.begin(), wholeDigits.end());
    param.insert(param.end(), codeDigits.begin(), codeDigits.end());
    bool bRefused = false;
    TovResult result = Step(line, kJobRequestDownload, Message(kTypeJob, {param}), raw, a,
                            [&](const SAnswer& s)
                            {
                                // A refusal is caught before CheckAck would call it invalid and is
                                // reported as TOV_E_BLOCK_REFUSED.
                                bRefused = s.uType == kTypeAckData && s.uErrorWord != 0;
                                return bRefused ? TOV_OK : CheckAck(s, 0x1A);
                            });
    if (bRefused)
        return TOV_E_BLOCK_REFUSED;
    if (result != TOV_OK)
        return result;
    // The PLC's jobs are type 1 with 18 parameter bytes and no data. The first must be 1B with a
    // zero word at bytes 1 and 2; a 1B with a non-zero word returns that word as the result. Later
    // jobs may be 1B, asking for another part, or 1C, ending the download.
    const auto plcJob = [](const SAnswer& s, bool first) -> TovResult
    {
        if (s.uType != kTypeJob || s.param.size() != 18 || !s.data.empty())
            return TOV_E_INVALID_RESPONSE_MSG;
        if (first && (s.param[0] != 0x1B || Word(s.param, 1) != 0))
            return s.param[0] == 0x1B ? Word(s.param, 1) : TOV_E_INVALID_RESPONSE_MSG;
        return s.param[0] == 0x1B || s.param[0] == 0x1C ? TOV_OK : TOV_E_INVALID_RESPONSE_MSG;
    };
    // The PLC's first job arrives without a message of the server's own, so it is received here
    // outside Step.
    if (const TovResult received = line.Receive(raw); received != TOV_OK)
        return received | kJobRequestDownload;
    if (!Parse(raw, a))
        return TOV_E_INVALID_RESPONSE_MSG | kJobRequestDownload;
    if (const TovResult checked = plcJob(a, true); checked != TOV_OK)
        return checked | kJobRequestDownload;

    // Each part answers the PLC's current job and carries its reference.
    const std::size_t partMax =
        line.GetPduSize() > kPartOverhead ? line.GetPduSize() - kPartOverhead : 1;
    // Parts fill the PDU less 18 bytes of overhead, at least 1: with a 240-byte PDU a 500-byte
    // record goes as 222, 222 and 56, and the more flag is 0 on the last.
    std::size_t sent = 0;
    while (a.param[0] == 0x1B)
    {
        // A PLC still asking after the whole record went out is refused.
        if (sent >= record.size())
            return TOV_E_INVALID_RESPONSE_MSG | kJobDownloadPart;
        const std::size_t part = std::min(partMax, record.size() - sent);
        const bool last = sent + part == record.size();
        Bytes data;
        PutWord(data, part);
        data.insert(data.end(), {0x00, 0xFB});
        data.insert(data.end(), record.begin() + static_cast<std::ptrdiff_t>(sent),
                    record.begin() + static_cast<std::ptrdiff_t>(sent + part));
        // a.uReference is read while the message is built, before Step overwrites raw and a with
        // the PLC's next job, which must then be 1B or 1C.
        result = Step(line, kJobDownloadPart,
                      Message(kTypeAckData, {{0x1B, static_cast<std::uint8_t>(last ? 0 : 1)}}, data,
                              a.uReference),
                      raw, a, [&](const SAnswer& s) { return plcJob(s, false); });
        if (result != TOV_OK)
            return result;
        sent += part;
    }

    // The PLC's download-ended job: acknowledged without an answer awaited.
    const bool bPlcRefused = a.param.size() >= 4 && Word(a.param, 2) != 0;
    if (line.Send(Message(kTypeAckData, {{0x1C}}, {}, a.uReference)) != TOV_OK)
        return TOV_E_INVALID_RESPONSE_MSG | kJobDownloadEnded;
    if (bPlcRefused)
        return TOV_E_BLOCK_REFUSED;
    if (bMakeValid)
        InsertBlock(line, letter, number);
    return TOV_OK;
}

TovResult InsertBlock(ITovJobLine& line, std::uint8_t letter, std::uint16_t number)
{
    TovResult result = TOV_OK;
    // The loop stops at the first acknowledgement and otherwise returns the twentieth try's
    // result.
    for (int i = 0; i < kInsertTries; ++i)
        if ((result = BlockPiJob(line, kJobInsert, letter, number, 'P', "_INSE")) == TOV_OK)
            break;
    return result;
}

TovResult DeleteBlock(ITovJobLine& line, std::uint8_t letter, std::uint16_t number)
{
    // Delete names the block with 'B' as the entry's last character, insert with 'P'.
    return BlockPiJob(line, kJobDelete, letter, number, 'B', "_DELE");
}

TovResult Compress(ITovJobLine& line)
{
    Bytes raw;
    SAnswer a;
    return Step(line, kJobCompress,
                Message(kTypeJob, {{0x28, 0, 0, 0, 0, 0, 0, 0xFD, 0x00, 0x00, 0x05, '_', 'G', 'A',
                                    'R', 'B'}}),
                raw, a,
                [&](const SAnswer& s)
                {
                    // raw is already filled when the check runs; the error word is only parsed for
                    // a 0x32 type 3 message, so any other reply is an unknown type.
                    if (raw[0] != 0x32 || s.uType != kTypeAckData)
                        return TOV_E_UNKNOWN_MSGTYPE;
                    return s.uErrorWord == 0 ? TOV_OK : TOV_E_INVALID_RESPONSE_MSG;
                });
}

TovResult UploadPlcToWld(ITovJobLine& line, const std::array<std::int16_t, 7>& counts,
                         wld::IWldSink& sink)
{
    std::vector<std::uint8_t> buffer(kUploadBufferLength);
    // counts is indexed by the block type value from TovBlockOB to TovBlockSDB, and a type with no
    // positive count is not listed.
    for (std::int32_t type = TovBlockOB; type <= TovBlockSDB; ++type)
    {
        if (counts[type] <= 0)
            continue;
        const std::uint8_t letter = wld::LetterOfBlockType(type);
        std::vector<std::uint16_t> numbers;
        // The overview count caps how many numbers the listing may return.
        if (const TovResult result =
                ListBlocks(line, letter, static_cast<std::size_t>(counts[type]), numbers);
            result != TOV_OK)
            return result;
        for (std::uint16_t number : numbers)
        {
            if (line.IsCancelled())
                return kCancelled;
            std::int32_t length = 0;
            if (const TovResult result = UploadBlock(line, letter, number, buffer, length);
                result != TOV_OK)
                return result;
            const ByteSpan block(buffer.data(), static_cast<std::size_t>(length));
            // Each uploaded block must start 70 70 and carry its own type, number and a length
            // from bytes 8 to 11 equal to the bytes received before it is written.
            if (block.size() < wld::kHeaderLength || block[0] != 0x70 || block[1] != 0x70 ||
                wld::BlockTypeOfTypeByte(block[5]) != type || Word(block, 6) != number ||
                (std::size_t{Word(block, 8)} << 16 | Word(block, 10)) != block.size())
                return TOV_E_WLD_FILE_CORRUPTED;
            if (const TovResult result = wld::WriteWldRecord(sink, block); result != TOV_OK)
                return result;
        }
    }
    return TOV_OK;
}

TovResult DownloadWldToPlc(ITovJobLine& line, wld::IWldSource& source)
{
    wld::CWldReader reader(source);
    wld::SWldRecord record;
    bool bEnd = false;
    TovResult result = TOV_OK;
    // The loop ends at the first reader error or at the end of the source; the reader's last
    // result is returned, TOV_OK at the end.
    for (std::size_t records = 0; (result = reader.Next(record, bEnd)) == TOV_OK && !bEnd;)
    {
        if (line.IsCancelled())
            return kCancelled;
        // Skipped records count too, so a source with more than kMaxTransferRecords records fails
        // even if most are skipped.
        if (++records > kMaxTransferRecords)
            return TOV_E_WLD_FILE_CORRUPTED;
        if (wld::DownloadPassOf(record.eType) == wld::EDownloadPass::None)
            continue;
        // Each downloaded block is also made valid by the insert job.
        if (const TovResult downloaded = DownloadBlock(line, record.bytes, true);
            downloaded != TOV_OK)
            return downloaded;
    }
    return result;
}
} // namespace tov::blocks
