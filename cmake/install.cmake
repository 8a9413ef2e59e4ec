# cmake --install: the library with its soname, libsxconvert_ffmpeg.so beside
# it, lame_enc.so in LIBDIR/sxconvert/, the header, the tool, its man page, a
# pkg-config file and a CMake package (find_package(sxconvert) gives sxconvert::sxconvert). Each
# part has its own component; other parts may add theirs.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(WIN32)
  # A folder a Windows user copies as it is: the DLLs and the tool together in
  # bin/ (the library finds the FFmpeg module and lame_enc.dll beside itself),
  # the header, the import library and the .def file.
  install(TARGETS sxconvert RUNTIME DESTINATION bin COMPONENT library
          ARCHIVE DESTINATION lib COMPONENT development)
  install(TARGETS sxconvert_ffmpeg RUNTIME DESTINATION bin COMPONENT library)
  if(TARGET lame_enc)
    install(TARGETS lame_enc RUNTIME DESTINATION bin COMPONENT library)
  endif()
  if(TARGET sxconvert_cli)
    install(TARGETS sxconvert_cli RUNTIME DESTINATION bin COMPONENT tool)
  endif()
  install(FILES ${CMAKE_SOURCE_DIR}/include/sxconvert.h DESTINATION include COMPONENT development)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/sxconvert.def DESTINATION lib COMPONENT development)
  return()
endif()

set_target_properties(sxconvert PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
target_include_directories(sxconvert INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# The tool finds the library, and the library the encoder, relative to their
# own place, so an installation can move and needs no environment variable.
file(RELATIVE_PATH sx_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
# One run path serves the build tree and the installation, so none is
# rewritten at install: the room CMake would keep for that is an empty entry,
# which the loader takes for the working folder.
set_target_properties(sxconvert_cli PROPERTIES BUILD_WITH_INSTALL_RPATH ON
                      INSTALL_RPATH "$ORIGIN/../lib;$ORIGIN/${sx_bin_to_lib}")

install(TARGETS sxconvert EXPORT sxconvertTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library NAMELINK_COMPONENT development)
install(FILES ${CMAKE_SOURCE_DIR}/include/sxconvert.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}
        COMPONENT development)
# The FFmpeg module goes beside the library, which loads it from its own folder.
install(TARGETS sxconvert_ffmpeg LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT library)
if(TARGET lame_enc)
  install(TARGETS lame_enc LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/sxconvert COMPONENT library)
endif()
install(TARGETS sxconvert_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
install(FILES ${sx_man_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tool)

# pkg-config: the prefix is found from the file's own place.
file(RELATIVE_PATH sx_pc_to_prefix ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" sx_pc_to_prefix "${sx_pc_to_prefix}")
configure_file(${CMAKE_SOURCE_DIR}/cmake/sxconvert.pc.in ${CMAKE_BINARY_DIR}/sxconvert.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/sxconvert.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
        COMPONENT development)

set(sx_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/sxconvert)
install(EXPORT sxconvertTargets NAMESPACE sxconvert:: DESTINATION ${sx_cmake_dir} COMPONENT development)
configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/sxconvertConfig.cmake.in
                              ${CMAKE_BINARY_DIR}/sxconvertConfig.cmake INSTALL_DESTINATION ${sx_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/sxconvertConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/sxconvertConfig.cmake ${CMAKE_BINARY_DIR}/sxconvertConfigVersion.cmake
        DESTINATION ${sx_cmake_dir} COMPONENT development)

# The Python package, in the prefix's site folder of SX_PYTHON (the layout
# `pip install --prefix` uses); it finds the library in LIBDIR above it.
# SX_PYTHON is the first interpreter found that imports the modules the tests
# use (Debian's python3 has them as packages when another one comes first on
# PATH); without one, the interpreter find_package gives. A choice made here
# is made again at a later configure while it lacks the modules (the set-up
# scripts may have installed them since); a -DSX_PYTHON given is kept.
function(sx_python_has_modules python result)
  execute_process(COMMAND ${python} -c "import pytest, mutagen, distributed"
                  RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
  if(status EQUAL 0)
    set(${result} TRUE PARENT_SCOPE)
  else()
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
if(SX_PYTHON AND SX_PYTHON STREQUAL "${SX_PYTHON_CHOSEN}")
  sx_python_has_modules(${SX_PYTHON} sx_python_ok)
  if(NOT sx_python_ok)
    unset(SX_PYTHON CACHE)
  endif()
endif()
if(NOT SX_PYTHON)
  find_package(Python3 COMPONENTS Interpreter)
  set(sx_python "")
  foreach(candidate ${Python3_EXECUTABLE} /usr/bin/python3)
    sx_python_has_modules(${candidate} sx_python_ok)
    if(sx_python_ok)
      set(sx_python ${candidate})
      break()
    endif()
  endforeach()
  if(NOT sx_python)
    set(sx_python ${Python3_EXECUTABLE})
    message(STATUS "No Python with pytest, mutagen and distributed: the Python tests will fail")
  endif()
  set(SX_PYTHON ${sx_python} CACHE FILEPATH "Python for the package (and its tests: pytest, mutagen, distributed)"
      FORCE)
  set(SX_PYTHON_CHOSEN ${sx_python} CACHE INTERNAL "The SX_PYTHON chosen here")
endif()
# The site folder follows SX_PYTHON unless it was given.
set(SX_PYTHON_SITE_DIR "" CACHE PATH "Where the Python package goes, relative to the prefix")
if(NOT SX_PYTHON_SITE_DIR OR (SX_PYTHON_SITE_DIR STREQUAL "${SX_PYTHON_SITE_CHOSEN}" AND
                              NOT SX_PYTHON STREQUAL "${SX_PYTHON_SITE_FOR}"))
  execute_process(
    COMMAND ${SX_PYTHON} -c "import sysconfig; print(sysconfig.get_path('purelib', 'posix_prefix', {'base': '', 'platbase': ''}).lstrip('/'))"
    OUTPUT_VARIABLE sx_site OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE sx_site_status)
  if(NOT sx_site_status EQUAL 0 OR NOT sx_site)
    set(sx_site ${CMAKE_INSTALL_LIBDIR}/python3/site-packages)
  endif()
  set(SX_PYTHON_SITE_DIR ${sx_site} CACHE PATH "Where the Python package goes, relative to the prefix" FORCE)
  set(SX_PYTHON_SITE_CHOSEN ${sx_site} CACHE INTERNAL "The SX_PYTHON_SITE_DIR chosen here")
  set(SX_PYTHON_SITE_FOR ${SX_PYTHON} CACHE INTERNAL "The SX_PYTHON of SX_PYTHON_SITE_CHOSEN")
endif()
install(DIRECTORY ${CMAKE_SOURCE_DIR}/python/sxconvert DESTINATION ${SX_PYTHON_SITE_DIR} COMPONENT python
        PATTERN __pycache__ EXCLUDE)
