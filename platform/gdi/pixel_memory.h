// Pixel memory of DIB sections: zeroed blocks handed out, and the last block
// given back kept for the next bitmap of the same size.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::gdi {

// A block of `bytes` zero bytes, or null when the host has no memory left.
// Safe from any thread.
std::uint8_t* TakePixelMemory(std::size_t bytes);
// Gives back a block TakePixelMemory made with the same `bytes`; null is
// ignored. Safe from any thread.
void ReturnPixelMemory(std::uint8_t* block, std::size_t bytes);
// Frees the block kept for reuse, if any.
void ReleaseKeptPixelMemory();

}  // namespace platform::gdi
