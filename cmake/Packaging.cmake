# Debian packages of the three install components, one package each, made
# by CPack (scripts/package runs it on a build for the prefix /usr):
#   libtavi-subtitleconverter1     runtime: the libraries a host loads,
#                                  named after the SONAME's major number
#   libtavi-subtitleconverter-dev  development: headers, .pc, CMake files,
#                                  the .so link
#   subconv                        tool: the program, its manual page and
#                                  its bash completion
# dpkg-shlibdeps finds what the programs and libraries link. What it cannot
# see is named here: the FFmpeg libraries the library opens at run time
# (SC_DEB_FFMPEG_DEPENDS, which scripts/package takes from dpkg-shlibdeps
# too), the packages the headers and the .pc file need, and our own packages
# among each other, at the same version.

set(SC_DEB_MAINTAINER "SubtitleConverter developers <root@localhost>"
    CACHE STRING "The Maintainer field of the Debian packages")
set(SC_DEB_FFMPEG_DEPENDS "" CACHE STRING
    "Depends of the runtime package on the FFmpeg libraries the library loads")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavi-subtitleconverter)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SC_DEB_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tool)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps runs in each package's staging directory; the tool's
# libraries are staged beside it, in the runtime package's. What it finds
# there has no shlibs file yet (CPack ignores that), so the tool names its
# library package itself, below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "../runtime${CMAKE_INSTALL_FULL_LIBDIR}")

set(sc_deb_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
set(sc_deb_runtime libtavi-subtitleconverter${PROJECT_VERSION_MAJOR})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${sc_deb_runtime})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# A shlibs file, so that what is built against the library depends on this
# package; and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${SC_DEB_FFMPEG_DEPENDS}")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"Subtitle files for a media player (library)
Reads ASS/SSA, SubRip and h:mm:ss:text subtitle files in any character set,
answers cue queries by playback time, converts the files to SubRip and
WebVTT, and converts subtitle streams of media files to WebVTT live through
FFmpeg.

This package holds libTavi_SubtitleConverter and the log library it writes
to, libTavi_Log.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME libtavi-subtitleconverter-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The public class headers include FFmpeg's headers, and the .pc file names
# FFmpeg and uchardet, whose .pc files pkg-config must find.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${sc_deb_runtime} (= ${sc_deb_version}), libavformat-dev, libavcodec-dev, libavutil-dev, libuchardet-dev")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"Subtitle files for a media player (development files)
The headers, the pkg-config file (tavi-subtitleconverter) and the CMake
package (find_package(SubtitleConverter)) for building a host of
libTavi_SubtitleConverter.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME subconv)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION video)
set(CPACK_DEBIAN_TOOL_PACKAGE_DEPENDS "${sc_deb_runtime} (= ${sc_deb_version})")
set(CPACK_DEBIAN_TOOL_DESCRIPTION
"Subtitle files on the command line
subconv shows the type, character set and cues of ASS/SSA, SubRip and
h:mm:ss:text subtitle files, converts them to WebVTT and SubRip, also many
at once or in a pipe, and lists and converts the subtitle streams of media
files.")

include(CPack)
