# What the .deb carries besides the program, in the form Debian's policy asks:
# the manual page and the changelog compressed with gzip -9n (no name or time
# stamp, so that the same sources give the same bytes), and the licence as a
# machine-readable copyright file.
set(CELLGRID_MAINTAINER "cellgrid developers <maintainers@cellgrid.invalid>" CACHE STRING
    "The Maintainer of the .deb, and the signature of its changelog")
set(CPACK_PACKAGE_CONTACT "${CELLGRID_MAINTAINER}")

set(package_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PROJECT_NAME})
configure_file(doc/debian/changelog changelog @ONLY)

# The licence's text as a copyright file's paragraph: each line indented by
# one space, an empty line as " .".
file(READ LICENSE license)
string(STRIP "${license}" license)
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "\n" "\n " LICENSE_TEXT " ${license}")
configure_file(doc/debian/copyright.in copyright @ONLY)

find_program(GZIP gzip REQUIRED)
foreach(page IN ITEMS cellgrid.1 changelog)
  if(page STREQUAL cellgrid.1)
    set(source ${PROJECT_SOURCE_DIR}/doc/cellgrid.1)
  else()
    set(source ${CMAKE_CURRENT_BINARY_DIR}/${page})
  endif()
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${GZIP} -9n -c ${source} > ${page}.gz
    DEPENDS ${source})
endforeach()
add_custom_target(package_docs ALL DEPENDS cellgrid.1.gz changelog.gz)

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/cellgrid.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz ${CMAKE_CURRENT_BINARY_DIR}/copyright
        DESTINATION ${package_doc})

# A stripped install (the package's) strips as Debian's own tools do: the
# symbols, and the compiler's notes.
set(CPACK_STRIP_FILES ON)
find_program(STRIP_PROGRAM NAMES ${CMAKE_STRIP} strip REQUIRED)
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND ${STRIP_PROGRAM} --remove-section=.comment
    --remove-section=.note --strip-unneeded
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/cellgrid\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()")

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGE_DESCRIPTION [=[cellgrid asks for a count of cells n and whether the cells should
switch, then writes n lines of n + 1 digits to Cell.txt: all zeros, or
random states put through a three-state switching rule. The random states
are the C library's rand() % 3, so a grid is the same on every run.
.
An old Cell.txt is kept whole when the run refuses before it writes: a
count that is not a count, an incorrect choice, or a grid larger than the
free room. cellgrid --picture draws a grid file as a PNG image.]=])
