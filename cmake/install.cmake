# cmake --install: the two libraries, the public headers (under include/aacd), aacd.pc and a
# CMake package (find_package(aacd) gives aacd::aacd_wrap). aacdec and the GStreamer plugin
# are installed by their own folders. The pkg-config file and the package find the prefix from
# their own place, so an installed tree may be moved or staged (DESTDIR) as a whole.
include(CMakePackageConfigHelpers)

install(TARGETS aacd_wrap aacd_core EXPORT aacdTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The public headers; aacd_stream_facts.h is internal and stays out.
set(AACD_PUBLIC_HEADERS aacd_api.h aacd_codes.h aacd_types.h aacd_core.h aacd_host.h)
list(TRANSFORM AACD_PUBLIC_HEADERS PREPEND include/ OUTPUT_VARIABLE aacd_header_files)
install(FILES ${aacd_header_files} DESTINATION ${AACD_INSTALL_INCLUDEDIR})

set(aacd_pkgconfig_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH aacd_pc_to_prefix ${CMAKE_INSTALL_PREFIX}/${aacd_pkgconfig_dir}
     ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" aacd_pc_to_prefix "${aacd_pc_to_prefix}")
configure_file(cmake/aacd.pc.in ${CMAKE_BINARY_DIR}/aacd.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/aacd.pc DESTINATION ${aacd_pkgconfig_dir})

set(aacd_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/aacd)
install(EXPORT aacdTargets NAMESPACE aacd:: DESTINATION ${aacd_cmake_dir})
configure_package_config_file(cmake/aacdConfig.cmake.in ${CMAKE_BINARY_DIR}/aacdConfig.cmake
                              INSTALL_DESTINATION ${aacd_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/aacdConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/aacdConfig.cmake ${CMAKE_BINARY_DIR}/aacdConfigVersion.cmake
        DESTINATION ${aacd_cmake_dir})
