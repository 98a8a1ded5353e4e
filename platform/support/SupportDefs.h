// SPDX-License-Identifier: MIT
// Basic integer types and constants shared by every kit.
#ifndef _SUPPORT_DEFS_H
#define _SUPPORT_DEFS_H

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include <Errors.h>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;

typedef int32 status_t;
typedef int64 bigtime_t;
typedef uint32 type_code;
typedef int32 thread_id;

#ifndef NULL
#define NULL nullptr
#endif

constexpr bigtime_t B_INFINITE_TIMEOUT = INT64_MAX;

// Message codes and type codes are written as multi-character constants
// ('zolv'). Their value is implementation-defined in C++, so GCC and Clang
// warn about every use; both compute the big-endian packing the kits rely on.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wmultichar"
#endif

#endif // _SUPPORT_DEFS_H
