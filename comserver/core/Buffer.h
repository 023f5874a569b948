#pragma once
// A short byte string with a lock of its own: the user-defined connect
// strings of MPI lines and the frame buffers of the RFC 1006 transport.

#include "common/TovResult.h"

#include <cstdint>
#include <memory>
#include <mutex>

class CBuffer
{
public:
    static constexpr std::int32_t kDefaultCapacity = 1024;

    explicit CBuffer(std::int32_t lCapacity = kDefaultCapacity);
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    bool IsValid() const { return m_bValid; }
    // Replaces the bytes. A length outside 0..capacity empties the buffer
    // and fails with TOV_E_TOO_MANY_DATA.
    TovResult Set(const std::uint8_t* pBytes, std::int32_t lLength);
    // Copies the stored bytes; TOV_E_TOO_MANY_DATA when they do not fit.
    TovResult Get(std::uint8_t* pDestination, std::int32_t lDestinationSize) const;
    std::int32_t GetLength() const;
    // The stored byte at the index; 0xFF outside the stored bytes.
    std::uint8_t GetAt(std::int32_t lIndex) const;
    // Copies bytes into the array at the offset; the stored length stays.
    TovResult SetAt(const std::uint8_t* pBytes, std::int32_t lOffset, std::int32_t lLength);
    // The array itself, for building frames in place.
    std::uint8_t* GetData();

private:
    mutable std::mutex m_Lock;
    const std::unique_ptr<std::uint8_t[]> m_pData;
    const bool m_bValid;
    const std::int32_t m_lCapacity;
    std::int32_t m_lLength = 0;
};
