# SPDX-License-Identifier: MIT
# Installing the program as a desktop utility: the rules that
# `cmake --install` follows and that the Debian package (debian/rules, with
# dh's CMake build system) installs from.
#
#   P/lib/zolvex-mk7/    ZolvexMk7, ZView, deskbar, libkits.so, side by side:
#                        the installer finds ZView beside its own file, and
#                        BDeskbar the host beside its caller
#   P/bin/ZolvexMk7      a relative link to the installer
#   P/share/applications/org.example.zolvexmk7.desktop, its icon in the
#                        hicolor theme, and its AppStream metainfo
#   P/share/man/man1/    ZolvexMk7.1 and deskbar.1, naming the files under P
#
# Run paths are $ORIGIN, so a prefix moved elsewhere still runs. Installing
# to ~/.local needs no root: cmake --install build --prefix ~/.local
include(GNUInstallDirs)

set(ZOLVEX_PRIVATE_DIR lib/zolvex-mk7)
set(_programs ZolvexMk7 ZView deskbar kits)
# libkits.so needs nothing of its own folder.
set_target_properties(ZolvexMk7 ZView deskbar PROPERTIES INSTALL_RPATH "$ORIGIN")
# The add-on calls the C library only through the kits and the C++ library,
# so the linker would leave libc out of its needs; a shared object that does
# not name libc is one Debian's checks refuse.
target_link_options(ZView PRIVATE "LINKER:--push-state,--no-as-needed,-lc,--pop-state")
install(TARGETS ${_programs}
	RUNTIME DESTINATION ${ZOLVEX_PRIVATE_DIR}
	LIBRARY DESTINATION ${ZOLVEX_PRIVATE_DIR}
	NAMELINK_SKIP)

# cmake -E create_symlink makes the link as given, relative.
install(CODE "
	set(_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
	file(MAKE_DIRECTORY \"\${_bin}\")
	file(REMOVE \"\${_bin}/ZolvexMk7\")
	execute_process(COMMAND \"${CMAKE_COMMAND}\" -E create_symlink
		../${ZOLVEX_PRIVATE_DIR}/ZolvexMk7 \"\${_bin}/ZolvexMk7\")
	message(STATUS \"Installing: \${_bin}/ZolvexMk7 -> ../${ZOLVEX_PRIVATE_DIR}/ZolvexMk7\")
")

install(FILES ${CMAKE_SOURCE_DIR}/installer/org.example.zolvexmk7.desktop
	DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/installer/org.example.zolvexmk7.metainfo.xml
	DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
foreach(side 16 32)
	install(FILES ${CMAKE_BINARY_DIR}/icons/zolvex-mk7-${side}.png
		DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${side}x${side}/apps
		RENAME zolvex-mk7.png)
endforeach()

# The manual pages name the files where they are installed: the prefix is
# the one given at install time (cmake --install --prefix), so they are
# written then. man reads them uncompressed; the package compresses them
# (dh_installman).
foreach(page ZolvexMk7.1 deskbar.1)
	install(CODE "
		set(PROJECT_VERSION ${PROJECT_VERSION})
		set(ZOLVEX_PRIVATE_FULL_DIR \"\${CMAKE_INSTALL_PREFIX}/${ZOLVEX_PRIVATE_DIR}\")
		configure_file(${CMAKE_SOURCE_DIR}/installer/${page}.in ${CMAKE_BINARY_DIR}/man/${page} @ONLY)
		file(INSTALL ${CMAKE_BINARY_DIR}/man/${page}
			DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
	")
endforeach()
