# Run by CPack once the archive is made: its sum and the MSI's, in a SHA256SUMS file beside them.
set(sums "")
file(GLOB installers "${CPACK_PACKAGE_DIRECTORY}/*.msi")
foreach(archive IN LISTS CPACK_PACKAGE_FILES installers)
  file(SHA256 "${archive}" sum)
  get_filename_component(name "${archive}" NAME)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS" "${sums}")
