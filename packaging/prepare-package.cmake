# Run by cpack on the installed tree before it is packed: Debian keeps
# manual pages and the changelog compressed (gzip -9n, no name or time in
# the header, so the package is the same on every build).
file(GLOB_RECURSE zub_uncompressed
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/*.[1-8]"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/zub/changelog")
file(GLOB_RECURSE zub_uncompressed_top
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/share/man/*.[1-8]"
     "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/share/doc/zub/changelog")
foreach(file IN LISTS zub_uncompressed zub_uncompressed_top)
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
