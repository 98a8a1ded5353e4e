// SPDX-License-Identifier: MIT
// Includes the one header named by PROBE_HEADER; compiled with the add-on's
// include path, it must not find it.
#include PROBE_HEADER
