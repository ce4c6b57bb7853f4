# The Windows build's libraries and programs. libxml2, libusb-1.0 and iconv
# are the static libraries that packaging/windows/build-dependencies.sh
# builds (found through the toolchain's LUMO_WINDOWS_DEPENDENCIES);
# nlohmann-json is headers, taken from the build machine (its folder alone,
# so no other header of the build machine is seen).
enable_language(RC)

# MinGW's GCC 12 sees overlapping copies and over-long compares inside the
# standard library's string and vector code it inlines into ours (a known
# false alarm of that compiler at -O2); the Linux builds keep both warnings.
add_compile_options(-Wno-restrict -Wno-stringop-overread)

find_package(Iconv REQUIRED)
find_path(LUMO_LIBXML2_INCLUDE_DIR libxml/parser.h PATH_SUFFIXES libxml2 REQUIRED)
find_library(LUMO_LIBXML2_LIBRARY NAMES libxml2.a xml2 REQUIRED)
add_library(LibXml2::LibXml2 STATIC IMPORTED)
set_target_properties(LibXml2::LibXml2 PROPERTIES
  IMPORTED_LOCATION "${LUMO_LIBXML2_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${LUMO_LIBXML2_INCLUDE_DIR}"
  INTERFACE_COMPILE_DEFINITIONS LIBXML_STATIC
  INTERFACE_LINK_LIBRARIES "Iconv::Iconv;ws2_32")

find_path(LUMO_JSON_INCLUDE_DIR nlohmann/json.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY "${LUMO_JSON_INCLUDE_DIR}/nlohmann" DESTINATION "${CMAKE_BINARY_DIR}/json-headers")
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES
  INTERFACE_SYSTEM_INCLUDE_DIRECTORIES "${CMAKE_BINARY_DIR}/json-headers"
  INTERFACE_INCLUDE_DIRECTORIES "${CMAKE_BINARY_DIR}/json-headers")

# Every program carries the manifest: the process's code page is UTF-8 (the
# C run-time library's file names, arguments and environment read as UTF-8),
# long paths are welcome, and no elevation is asked for.
configure_file("${CMAKE_SOURCE_DIR}/packaging/windows/lumo.rc.in" "${CMAKE_BINARY_DIR}/windows/lumo.rc" @ONLY)
function(lumo_program target)
  target_sources(${target} PRIVATE "${CMAKE_BINARY_DIR}/windows/lumo.rc")
endfunction()
