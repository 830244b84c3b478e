#pragma once

#include "bvsw/security/key_provider.h"
#include "bvsw/ucm/compact_log_formatter.h"
#include "bvsw/ucm/software_component.h"

#include <array>
#include <cstdint>

namespace bvsw::security {

namespace detail {

constexpr std::size_t KEY_TABLE_ROWS = 32;

// Byte i of key row comes from block byte table[row * keySize + i]; all zero when a position
// lies outside the block or the row is not in the table.
void gatherKey(const std::uint8_t* block, std::uint32_t blockSize, const std::uint16_t* table, std::size_t keySize,
               long long row, std::uint8_t* key);

// The integrity test: every position lies inside the block, and SHA-256 over the check key
// followed by the block, with the bytes at the digest row's positions read as zero, equals the
// key of the digest row.
bool keyBlockIntact(const std::uint8_t* block, std::uint32_t blockSize, const std::uint16_t* table,
                    std::size_t keySize, int checkId, int digestId);

void warnEmptyKey(long long id);

} // namespace detail

// Keys scattered byte by byte over a fixed block of memory, gathered through a table of
// positions (KEY_TABLE_ROWS rows of KeySize positions). Keys are handed out only after the
// block passed its integrity test (initialise); otherwise every key is all zero.
template <std::size_t KeySize, typename KeyId>
class FixedMemoryBlockKeyDefragmenter : public ucm::SoftwareComponent, public IKeyProvider<KeySize, KeyId>
{
public:
    using Key = std::array<std::uint8_t, KeySize>;

    FixedMemoryBlockKeyDefragmenter(const std::uint8_t* block, std::uint32_t blockSize, const std::uint16_t* table,
                                    KeyId checkId, KeyId digestId)
        : m_block(block), m_blockSize(blockSize), m_table(table), m_checkId(checkId), m_digestId(digestId)
    {
    }

    void initialise() override
    {
        m_valid = false;
        m_valid = detail::keyBlockIntact(m_block, m_blockSize, m_table, KeySize, static_cast<int>(m_checkId),
                                         static_cast<int>(m_digestId));
    }

    bool isValid() const override { return m_valid; }

    Key getKey(KeyId id) const override
    {
        Key key{};
        if (!m_valid) {
            detail::warnEmptyKey(static_cast<long long>(id));
            return key;
        }
        detail::gatherKey(m_block, m_blockSize, m_table, KeySize, static_cast<long long>(id), key.data());
        return key;
    }

private:
    const std::uint8_t* m_block;
    std::uint32_t m_blockSize;
    const std::uint16_t* m_table;
    bool m_valid = false;
    KeyId m_checkId;
    KeyId m_digestId;
};

} // namespace bvsw::security
