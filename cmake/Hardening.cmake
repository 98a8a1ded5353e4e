# SPDX-License-Identifier: MIT
# The hardening Debian builds its packages with, for every build of this
# tree: stack protector, format checks, fortified C library calls, and
# executables and libraries linked position-independent with a read-only
# relocation table bound at start; and stack clash protection where the
# compiler has it. ZOLVEX_HARDENING=OFF leaves the flags to
# the caller (debian/rules does, passing dpkg-buildflags' own).
#
# _FORTIFY_SOURCE needs optimisation (a Debug build warns, which -Werror
# makes an error), and the sanitizers check those calls themselves, seeing
# less through the fortified forms: it is left out of both.
option(ZOLVEX_HARDENING "Build with Debian's hardening flags" ON)

# Executables are linked as PIE, not only compiled so.
include(CheckPIESupported)
check_pie_supported()

if(ZOLVEX_HARDENING)
	add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)
	include(CheckCXXCompilerFlag)
	check_cxx_compiler_flag(-fstack-clash-protection ZOLVEX_HAS_STACK_CLASH_PROTECTION)
	if(ZOLVEX_HAS_STACK_CLASH_PROTECTION)
		add_compile_options(-fstack-clash-protection)
	endif()
	if(NOT ZOLVEX_SANITIZE AND NOT ZOLVEX_BUILD_FUZZ)
		add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
	endif()
	add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
