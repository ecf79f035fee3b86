// Times are 32-bit millisecond values; arithmetic on them wraps like 32-bit
// integers instead of overflowing (which would be undefined).
#ifndef WRAP32_H
#define WRAP32_H

#include <cstdint>

inline int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

#endif
