# Runs in cpack after the staging install, before the package is made of it.
# A package must not hold the live data files: dpkg would overwrite an
# administrator's settings and custom labels on every upgrade and delete them
# on removal. They come from a build with SOLVIK_INSTALL_LIVE_DATA ON.
file(GLOB_RECURSE solvik_staged LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
list(FILTER solvik_staged INCLUDE REGEX "/bin/inf(/|$)")
if(solvik_staged)
  list(GET solvik_staged 0 solvik_first)
  message(FATAL_ERROR "The package would hold the live data files, ${solvik_first} and more. "
                      "Configure with -DSOLVIK_INSTALL_LIVE_DATA=OFF, as the package preset does.")
endif()
