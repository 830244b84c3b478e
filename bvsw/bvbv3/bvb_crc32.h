#pragma once

#include <cstdint>

namespace bvsw::bvbv3 {

// The package CRC-32: polynomial 0x04C11DB7, input and output reflected, no inversion at
// either end. Pass 0 for a fresh checksum, or the previous result to continue over further
// bytes. A length of 0 or less returns start unchanged.
uint32_t bvbCrc32(const uint8_t* data, int length, uint32_t start);

// Which routine bvbCrc32 uses. The carry-less multiply routine is picked automatically when the
// processor has it; the table routine is the portable one and works everywhere.
enum class Crc32Engine { Table, CarrylessMultiply };
bool crc32EngineAvailable(Crc32Engine engine);
// Returns false (and changes nothing) when the engine is not available on this processor.
bool selectCrc32Engine(Crc32Engine engine);
Crc32Engine activeCrc32Engine();

} // namespace bvsw::bvbv3
