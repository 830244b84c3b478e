#pragma once

#include "bvsw/bvbv3/bvb_block.h"

#include <array>
#include <cstdint>
#include <memory>

namespace bvsw::bvbv3 {

class AuthResponseGenerator;

// Turns an encrypted block's stored data (a 128-byte crypto header, then 32-byte cipher units)
// back into plain bytes. The key stream of a unit is the SHA-256 of a 256-bit counter derived from
// the crypto header, the generator's response to its challenge and the package key; the last
// unit's final plain byte counts the padding to drop.
class DecryptDataSource : public BvbBlock::DataSource
{
public:
    static constexpr uint32_t cryptoHeaderSize = 128;
    static constexpr uint32_t unitSize = 32;

    DecryptDataSource() = default;

    void setInputSource(std::shared_ptr<BvbBlock::DataSource> input);
    void setKey(const uint8_t key[32]);
    // false (and the first one kept) when a generator is already registered.
    bool registerResponseGenerator(std::shared_ptr<AuthResponseGenerator> generator);
    // false when the given generator is not the registered one.
    bool unregisterResponseGenerator(std::shared_ptr<AuthResponseGenerator> generator);

    // Reads the crypto header and derives the counter; throws std::runtime_error on failure.
    void reset() override;
    void finish() override;
    // Plain bytes; fewer than asked only at the end of the plain text.
    uint32_t read(uint8_t* buffer, uint32_t length) override;
    uint32_t sizeHint() const override;
    bool atEnd() const override;

private:
    // Decrypts the next unit into m_unit; false at the end of the plain text.
    bool nextUnit();
    // Reads stored bytes ahead until at least one whole unit is buffered or the input has no more.
    uint32_t fillStored();
    void advanceCounter();

    std::shared_ptr<BvbBlock::DataSource> m_input;
    std::array<uint8_t, 32> m_key{};
    std::array<uint8_t, cryptoHeaderSize> m_header{};
    std::array<uint8_t, unitSize> m_unit{};
    // 32: nothing buffered.
    uint8_t m_position = unitSize;
    std::array<uint8_t, 32> m_keyStream{};
    // The 256-bit counter (bytes 0..31, little-endian) already padded as a one-block SHA-256
    // message, so that each unit costs one compression.
    std::array<uint8_t, 64> m_counterBlock{};
    std::shared_ptr<AuthResponseGenerator> m_generator;
    // Stored bytes read ahead of the unit being decrypted, so that the input is read in bulk.
    std::array<uint8_t, 16384> m_stored{};
    uint32_t m_storedBegin = 0;
    uint32_t m_storedEnd = 0;
};

} // namespace bvsw::bvbv3
