# Installing the program as a desktop utility, and the Debian package.
#
#   P/lib/zolvex-mk7/    ZolvexMk7, ZView, deskbar, libkits.so, side by side:
#                        the installer finds ZView beside its own file, and
#                        BDeskbar the host beside its caller
#   P/bin/ZolvexMk7      a relative link to the installer
#   P/share/applications/zolvex-mk7.desktop, and its icon in the hicolor theme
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

install(FILES ${CMAKE_SOURCE_DIR}/installer/zolvex-mk7.desktop
	DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(side 16 32)
	install(FILES ${CMAKE_BINARY_DIR}/icons/zolvex-mk7-${side}.png
		DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${side}x${side}/apps
		RENAME zolvex-mk7.png)
endforeach()

set(_manual ${CMAKE_BINARY_DIR}/ZolvexMk7.1.gz)
add_custom_command(OUTPUT ${_manual}
	COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/installer/ZolvexMk7.1 > ${_manual}
	DEPENDS ${CMAKE_SOURCE_DIR}/installer/ZolvexMk7.1)
add_custom_target(zolvex_manual ALL DEPENDS ${_manual})
install(FILES ${_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# What Debian asks of every package: its copyright, and a changelog.
set(_doc ${CMAKE_INSTALL_DATADIR}/doc/zolvex-mk7)
install(FILES ${CMAKE_SOURCE_DIR}/installer/debian/copyright DESTINATION ${_doc})
set(_changelog ${CMAKE_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${_changelog}
	COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/installer/debian/changelog > ${_changelog}
	DEPENDS ${CMAKE_SOURCE_DIR}/installer/debian/changelog)
add_custom_target(zolvex_changelog ALL DEPENDS ${_changelog})
install(FILES ${_changelog} DESTINATION ${_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zolvex-mk7)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Zolvex Mk7 developers <zolvex-mk7@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "processor-load meter for the tray")
set(CPACK_PACKAGE_DESCRIPTION
	"Zolvex Mk7 shows one narrow bar per processor in the desktop's tray,\n"
	"filled by that processor's share of busy time four times a second. Its\n"
	"colours and width are set in a preferences window and kept as file\n"
	"attributes. Run ZolvexMk7 to put the meter into the tray, and again to\n"
	"take it out.")
list(JOIN CPACK_PACKAGE_DESCRIPTION "" CPACK_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# No link names them: the kits draw their text (alerts, preferences) with a
# sans-serif font that fontconfig must find, and load FreeType and fontconfig
# only with the first text (render/GlyphCache.cpp), so dpkg-shlibdeps cannot
# see those two either.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-core, libfreetype6 (>= 2.2.1), libfontconfig1 (>= 2.12.6)")
# libkits.so is the package's own, beside the programs.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/lib)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
