# Runs at install time: the per-model program links and the live data files.
#
# Expects SOLVIK_DATA_ROOT, SOLVIK_DATA_SOURCE, SOLVIK_SETTINGS_MODELS,
# SOLVIK_LABEL_MODELS and SOLVIK_INSTALL_LIVE_DATA; CMAKE_INSTALL_PREFIX and
# DESTDIR come from the install.
#
# The live data files hold the administrator's settings and custom labels, so
# they are created only where absent and never listed in the install manifest:
# an uninstall driven by the manifest leaves them in place.

set(solvik_dest_root "$ENV{DESTDIR}${SOLVIK_DATA_ROOT}")

# Creates the symbolic link `link` (a path on the target system) to `target`
# and records it in the manifest.
macro(solvik_install_link target link)
  set(solvik_link_path "$ENV{DESTDIR}${link}")
  get_filename_component(solvik_link_dir "${solvik_link_path}" DIRECTORY)
  file(MAKE_DIRECTORY "${solvik_link_dir}")
  file(REMOVE "${solvik_link_path}")
  file(CREATE_LINK "${target}" "${solvik_link_path}" SYMBOLIC)
  message(STATUS "Installing: ${solvik_link_path} -> ${target}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${solvik_link_path}")
endmacro()

foreach(model IN LISTS SOLVIK_SETTINGS_MODELS)
  set(bin "${SOLVIK_DATA_ROOT}/${model}/bin")
  solvik_install_link("../../libexec/svconflpr" "${bin}/svconflpr_${model}")
  solvik_install_link("${bin}/svconflpr_${model}" "${CMAKE_INSTALL_PREFIX}/bin/svconflpr_${model}")
endforeach()

foreach(model IN LISTS SOLVIK_LABEL_MODELS)
  set(bin "${SOLVIK_DATA_ROOT}/${model}/bin")
  solvik_install_link("../../libexec/svpapertoollpr" "${bin}/svpapertoollpr_${model}")
  solvik_install_link("../../../libexec/svpapertoolcups" "${bin}/lpd/svpapertoolcups")
  solvik_install_link("${bin}/svpapertoollpr_${model}" "${CMAKE_INSTALL_PREFIX}/bin/svpapertoollpr_${model}")
endforeach()

# A package installs no live data file: its postinst creates them.
if(NOT SOLVIK_INSTALL_LIVE_DATA)
  return()
endif()

foreach(model IN LISTS SOLVIK_SETTINGS_MODELS)
  set(inf "${solvik_dest_root}/${model}/bin/inf")
  file(MAKE_DIRECTORY "${inf}")
  foreach(name "sv${model}func" "sv${model}rc" "paperinf${model}" "ImagingArea")
    if(EXISTS "${inf}/${name}" OR IS_SYMLINK "${inf}/${name}")
      message(STATUS "Keeping: ${inf}/${name}")
    else()
      file(COPY "${SOLVIK_DATA_SOURCE}/${model}/${name}" DESTINATION "${inf}")
      message(STATUS "Creating: ${inf}/${name}")
    endif()
  endforeach()
endforeach()
