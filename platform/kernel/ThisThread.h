// SPDX-License-Identifier: MIT
// The calling thread's id, asked of the kernel once per thread: a looper
// asks on every lock and every message. A child of fork() runs on a copy of
// the forking thread under an id of its own, and forgets the copied one.
#ifndef _THIS_THREAD_H
#define _THIS_THREAD_H

#include <OS.h>

thread_id this_thread_id();

#endif // _THIS_THREAD_H
