# Installation and the Debian packages. Executables go to PREFIX/bin, the
# resources to PREFIX/share/lumo (the programs find them from their own
# folder), and the desktop's files to their usual places: the component
# `main`, the package lumo. The C toolchain (its tools, linker scripts,
# runtime libraries, the chips' include files and the compiler) goes to
# PREFIX/lib/lumo/c-toolchain, where the programs look for it: the
# component `ctoolchain`, the package lumo-c-toolchain. Its libraries and
# compiler are what toolchain/install-toolchain.sh put into the build tree.
#   cmake --install build --prefix /some/where
#   (cd build && cpack -G DEB)          # lumo_VERSION_ARCH.deb, lumo-c-toolchain_VERSION_ARCH.deb

set(LUMO_DATA_DIR "share/lumo")
set(generated "${CMAKE_BINARY_DIR}/packaging")
file(MAKE_DIRECTORY "${generated}")
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME main)

install(TARGETS lumo RUNTIME DESTINATION bin)
install(DIRECTORY "${CMAKE_SOURCE_DIR}/resources/" DESTINATION "${LUMO_DATA_DIR}" PATTERN "udev" EXCLUDE)
install(FILES "${CMAKE_SOURCE_DIR}/resources/udev/60-lumo-emulator.rules" DESTINATION lib/udev/rules.d)

# Manual pages and the shell completion, from the texts of `lumo --help`.
add_executable(lumo_man_pages tools/ManPages.cpp)
target_link_libraries(lumo_man_pages PRIVATE lumo_cli_core)
add_custom_command(OUTPUT "${generated}/lumo.1.gz" "${generated}/lumo-ide.1.gz" "${generated}/lumo.bash-completion"
  COMMAND lumo_man_pages "${generated}"
  COMMAND gzip -9nf "${generated}/lumo.1" "${generated}/lumo-ide.1"
  DEPENDS lumo_man_pages
  COMMENT "Writing the manual pages and the shell completion")
add_custom_target(lumo_man ALL DEPENDS "${generated}/lumo.1.gz")
install(FILES "${generated}/lumo.1.gz" "${generated}/lumo-ide.1.gz" DESTINATION share/man/man1)
install(FILES "${generated}/lumo.bash-completion" DESTINATION share/bash-completion/completions RENAME lumo)

configure_file("${CMAKE_SOURCE_DIR}/packaging/changelog" "${generated}/changelog" COPYONLY)
add_custom_command(OUTPUT "${generated}/changelog.gz"
  COMMAND gzip -9nkf "${generated}/changelog"
  DEPENDS "${CMAKE_SOURCE_DIR}/packaging/changelog"
  COMMENT "Compressing the changelog")
add_custom_target(lumo_changelog ALL DEPENDS "${generated}/changelog.gz")
install(FILES "${CMAKE_SOURCE_DIR}/packaging/copyright" "${generated}/changelog.gz" DESTINATION share/doc/lumo)

if(LUMO_BUILD_IDE)
  install(TARGETS lumo-ide RUNTIME DESTINATION bin)
  install(FILES "${LUMO_BIN_DIR}/说明文档/QZIDE使用说明.pdf" DESTINATION "${LUMO_DATA_DIR}/说明文档")
  install(FILES "${CMAKE_SOURCE_DIR}/packaging/org.lumo.Lumo.desktop" DESTINATION share/applications)
  install(FILES "${CMAKE_SOURCE_DIR}/packaging/lumo-mime.xml" DESTINATION share/mime/packages RENAME lumo.xml)
  configure_file("${CMAKE_SOURCE_DIR}/packaging/org.lumo.Lumo.metainfo.xml" "${generated}/org.lumo.Lumo.metainfo.xml" @ONLY)
  install(FILES "${generated}/org.lumo.Lumo.metainfo.xml" DESTINATION share/metainfo)

  # The icon: the drawing itself and pictures of it at the theme's sizes.
  configure_file("${CMAKE_SOURCE_DIR}/resources/icons/app.svg" "${generated}/org.lumo.Lumo.svg" COPYONLY)
  add_executable(lumo_icon_pngs tools/IconPngs.cpp)
  target_link_libraries(lumo_icon_pngs PRIVATE Qt6::Gui)
  add_custom_command(OUTPUT "${generated}/icons/256x256/apps/org.lumo.Lumo.png"
    COMMAND lumo_icon_pngs "${generated}/org.lumo.Lumo.svg" "${generated}/icons"
    DEPENDS lumo_icon_pngs "${CMAKE_SOURCE_DIR}/resources/icons/app.svg"
    COMMENT "Drawing the application icon at the theme's sizes")
  add_custom_target(lumo_icons ALL DEPENDS "${generated}/icons/256x256/apps/org.lumo.Lumo.png")
  install(DIRECTORY "${generated}/icons/" DESTINATION share/icons/hicolor)
  install(FILES "${generated}/org.lumo.Lumo.svg" DESTINATION share/icons/hicolor/scalable/apps)
endif()

# The C toolchain.
set(LUMO_TOOLCHAIN_DIR "lib/lumo/c-toolchain")
install(TARGETS kvcc kvasm kvlink kvvo RUNTIME DESTINATION "${LUMO_TOOLCHAIN_DIR}/bin" COMPONENT ctoolchain)
install(DIRECTORY "${LUMO_BIN_DIR}/lkr/" DESTINATION "${LUMO_TOOLCHAIN_DIR}/lkr" COMPONENT ctoolchain)
install(DIRECTORY "${LUMO_BIN_DIR}/lib/" DESTINATION "${LUMO_TOOLCHAIN_DIR}/lib" COMPONENT ctoolchain
        FILES_MATCHING PATTERN "*.lib")
install(DIRECTORY "${CMAKE_SOURCE_DIR}/resources/include/" DESTINATION "${LUMO_TOOLCHAIN_DIR}/include" COMPONENT ctoolchain)
file(MAKE_DIRECTORY "${generated}/header")
install(DIRECTORY "${generated}/header/" DESTINATION "${LUMO_TOOLCHAIN_DIR}/header" COMPONENT ctoolchain)
install(PROGRAMS "${LUMO_BIN_DIR}/libexec/sdcc/bin/sdcc" "${LUMO_BIN_DIR}/libexec/sdcc/bin/sdcpp"
        DESTINATION "${LUMO_TOOLCHAIN_DIR}/libexec/sdcc/bin" COMPONENT ctoolchain OPTIONAL)
install(DIRECTORY "${LUMO_BIN_DIR}/libexec/sdcc/share/sdcc/include/"
        DESTINATION "${LUMO_TOOLCHAIN_DIR}/libexec/sdcc/share/sdcc/include" COMPONENT ctoolchain OPTIONAL
        PATTERN "pic16" EXCLUDE PATTERN "ds390" EXCLUDE PATTERN "ds400" EXCLUDE PATTERN "hc08" EXCLUDE
        PATTERN "mcs51" EXCLUDE PATTERN "z180" EXCLUDE PATTERN "asm" EXCLUDE)
# The compiler's licence asks for its source beside it: Debian's source
# package it was built from, unchanged.
install(DIRECTORY "${LUMO_BIN_DIR}/libexec/sdcc/share/lumo-source/"
        DESTINATION "share/doc/lumo-c-toolchain/source" COMPONENT ctoolchain OPTIONAL
        PATTERN "COPYING" EXCLUDE)
install(FILES "${CMAKE_SOURCE_DIR}/packaging/c-toolchain-copyright" DESTINATION share/doc/lumo-c-toolchain
        RENAME copyright COMPONENT ctoolchain)
install(FILES "${generated}/changelog.gz" DESTINATION share/doc/lumo-c-toolchain COMPONENT ctoolchain)

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL main ctoolchain)
set(CPACK_DEBIAN_MAIN_PACKAGE_NAME lumo)
set(CPACK_DEBIAN_CTOOLCHAIN_PACKAGE_NAME lumo-c-toolchain)
set(CPACK_PACKAGE_NAME lumo)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "The Lumo developers <lumo@example.org>")
# Each package's description: its summary line, then the text (CPack
# would put one summary before both).
set(CPACK_DEBIAN_MAIN_DESCRIPTION
  "IDE for 8-bit microcontrollers: editor, assemblers, debugger
Lumo edits assembly and C programs for a range of 8-bit microcontrollers
with colouring and errors shown while typing, builds them with its own
macro assemblers and C toolchain, sets the chip's option code, and debugs
them on the target through a USB in-circuit emulator or on a virtual one.

The package holds the window (lumo-ide), the command line (lumo) with its
language server and debug adapter, the chip catalogue, the examples and
the udev rule that lets the person at the machine use the emulator.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The icons are SVG pictures read through a Qt plug-in, which no library
# dependency shows.
set(CPACK_DEBIAN_MAIN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_MAIN_PACKAGE_RECOMMENDS "udev, fonts-noto-cjk, lumo-c-toolchain")
set(CPACK_DEBIAN_MAIN_PACKAGE_CONTROL_EXTRA "${CMAKE_SOURCE_DIR}/packaging/postinst;${CMAKE_SOURCE_DIR}/packaging/postrm")
set(CPACK_DEBIAN_CTOOLCHAIN_DESCRIPTION
  "C toolchain of the Lumo IDE for 8-bit microcontrollers
The tools Lumo builds C projects with: kvcc (the SDCC compiler's 14-bit
port, its output translated to the instruction set of the chip's core),
kvasm, kvlink and kvvo, with a linker script and a runtime library for
every chip of the catalogue that takes C. The programs find it here.")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_OUTPUT_FILE_PREFIX "${CMAKE_BINARY_DIR}/package")
include(CPack)
