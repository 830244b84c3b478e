/*
 * Decrypts a block's stored bytes on demand while its reader pulls plain text. The input, the key
 * and the response generator must be in place before reset(), which reads the crypto header and
 * mixes all three into the starting counter. After that read() copies out of the current unit,
 * nextUnit() decrypts another when it is used up, and fillStored() keeps the cipher bytes coming
 * in bulk. Units must be taken strictly in order, because the counter moves by one for each.
 */
#include "bvsw/bvbv3/decrypt_data_source.h"

#include "bvsw/bvbv3/auth_response_generator.h"
#include "bvsw/bvbv3/sha256.h"
#include "bvsw/logging/log_entry.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace bvsw::bvbv3 {

namespace {
constexpr uint32_t maxEmptyReads = 5;
constexpr uint32_t challengeMaterialSize = 96;
} // namespace

void DecryptDataSource::setInputSource(std::shared_ptr<BvbBlock::DataSource> input)
{
    m_input = std::move(input);
}

// The key is used only when reset() derives the counter, so a key set afterwards changes nothing
// until the next reset().
void DecryptDataSource::setKey(const uint8_t key[32])
{
    std::memcpy(m_key.data(), key, m_key.size());
}

bool DecryptDataSource::registerResponseGenerator(std::shared_ptr<AuthResponseGenerator> generator)
{
    if (m_generator) {
        BVSW_LOG(logging::EROR, logging::GLOBAL_MODULE_ID) << "AuthResponseGenerator already registered.";
        return false;
    }
    m_generator = std::move(generator);
    return true;
}

// Compares by identity: another generator built from the same texts does not match, and the
// registered one stays.
bool DecryptDataSource::unregisterResponseGenerator(std::shared_ptr<AuthResponseGenerator> generator)
{
    if (m_generator != generator) {
        BVSW_LOG(logging::EROR, logging::GLOBAL_MODULE_ID) << "AuthResponseGenerator mis-match";
        return false;
    }
    m_generator.reset();
    return true;
}

void DecryptDataSource::reset()
{
    if (!m_input)
        throw std::runtime_error("No input source configured.");
    m_input->reset();
    m_storedBegin = m_storedEnd = 0;
    // Marks the unit as used up, so no plain bytes from an earlier pass are handed out.
    m_position = unitSize;
    if (readFully(m_input, m_header.data(), cryptoHeaderSize, maxEmptyReads) < cryptoHeaderSize) {
        BVSW_LOG(logging::EROR, logging::GLOBAL_MODULE_ID) << "Unable to read crypto header block from input source.";
        throw std::runtime_error("Unable to read crypto header block.");
    }

    uint8_t challenge[32];
    // Only the first 96 header bytes form the challenge, while the counter hash below takes all
    // 128.
    sha256(m_header.data(), challengeMaterialSize, challenge);
    if (!m_generator) {
        BVSW_LOG(logging::EROR, logging::GLOBAL_MODULE_ID) << "No response generator present.";
        throw std::runtime_error("No ResponseGenerator present.");
    }
    const std::array<uint8_t, 32> response = m_generator->generate(challenge);

    Sha256State state;
    sha256Init(state);
    sha256Process(state, m_header.data(), m_header.size());
    sha256Process(state, response.data(), response.size());
    sha256Process(state, m_key.data(), m_key.size());
    sha256Done(state, m_counterBlock.data());
    // Padding of a 32-byte message: 0x80, zeros, bit length 256 big-endian.
    std::fill(m_counterBlock.begin() + unitSize, m_counterBlock.end(), 0);
    m_counterBlock[unitSize] = 0x80;
    // 256 is 0x0100, so of the big-endian length in bytes 56..63 only byte 62 is not zero.
    m_counterBlock[62] = 0x01;
}

void DecryptDataSource::finish()
{
    if (!m_input)
        throw std::runtime_error("No input source configured.");
    m_input->finish();
}

uint32_t DecryptDataSource::read(uint8_t* buffer, uint32_t length)
{
    uint32_t count = 0;
    while (count < length) {
        if (m_position >= unitSize && !nextUnit())
            break;
        const uint32_t n = std::min<uint32_t>(unitSize - m_position, length - count);
        std::memcpy(buffer + count, m_unit.data() + m_position, n);
        m_position = static_cast<uint8_t>(m_position + n);
        count += n;
    }
    return count;
}

bool DecryptDataSource::nextUnit()
{
    if (!m_input)
        return false;
    const uint32_t available = fillStored();
    if (available < unitSize) {
        // Nothing left is a normal end; 1 to 31 leftover bytes cannot form a unit and throw.
        if (available == 0 && m_input->atEnd())
            return false;
        BVSW_LOG(logging::EROR, logging::GLOBAL_MODULE_ID)
            << "Invalid input source - must be multiple of 32 bytes: " << available;
        throw std::runtime_error("Input source not a multiple of 32 bytes.");
    }

    sha256PaddedBlock(m_counterBlock.data(), m_keyStream.data());
    const uint8_t* cipher = m_stored.data() + m_storedBegin;
    for (uint32_t i = 0; i < unitSize; ++i)
        m_unit[i] = cipher[i] ^ m_keyStream[i];
    m_storedBegin += unitSize;
    advanceCounter();
    m_position = 0;

    // Tested after the unit is taken from the buffer, since only the unit with nothing behind it
    // carries the padding count.
    const bool lastUnit = m_storedBegin == m_storedEnd && m_input->atEnd();
    if (lastUnit) {
        const uint8_t padding = m_unit[unitSize - 1];
        if (padding > unitSize) {
            BVSW_LOG(logging::EROR, logging::GLOBAL_MODULE_ID)
                << "Invalid padding length - corrupt data source?" << unsigned(padding);
            throw std::runtime_error("Invalid padding length.");
        }
        // The kept bytes move to the end of the unit, where the hand-out continues.
        std::memmove(m_unit.data() + padding, m_unit.data(), unitSize - padding);
        // With a count of 5, the 27 kept bytes now lie at 5..31 and reading starts at 5. A count
        // of 0 keeps all 32 bytes, and 32 keeps none.
        m_position = padding;
    }
    return true;
}

uint32_t DecryptDataSource::fillStored()
{
    uint32_t available = m_storedEnd - m_storedBegin;
    if (available >= unitSize)
        return available;
    // Fewer than 32 bytes remain here; they move to the front so that the new bytes continue the
    // same unit.
    std::memmove(m_stored.data(), m_stored.data() + m_storedBegin, available);
    m_storedBegin = 0;
    m_storedEnd = available;
    // Short reads are collected until the buffer is full or the input has nothing more.
    const uint32_t room = static_cast<uint32_t>(m_stored.size()) - available;
    m_storedEnd += readFully(m_input, m_stored.data() + available, room, maxEmptyReads);
    return m_storedEnd;
}

void DecryptDataSource::advanceCounter()
{
    // Adds one with carry from byte 0 upwards: FF 00 becomes 00 01. The padding behind byte 31 is
    // never touched.
    for (uint32_t i = 0; i < unitSize; ++i) {
        if (++m_counterBlock[i] != 0)
            break;
    }
}

uint32_t DecryptDataSource::sizeHint() const
{
    return 0;
}

bool DecryptDataSource::atEnd() const
{
    if (m_position < unitSize || m_storedBegin < m_storedEnd)
        return false;
    return !m_input || m_input->atEnd();
}

} // namespace bvsw::bvbv3
