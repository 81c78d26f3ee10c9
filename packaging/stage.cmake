# Run by CPack once the programs are installed (and stripped) into the archive's folder, before
# it is packed: the documents with CR LF line ends, then the signatures, then the programs' sums,
# in that order, so that the sums are those of the files shipped; then the MSI of those files
# beside the archive, signed like them.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

if(CPACK_PLOMIR_RELEASE)
  set(CHANGELOG "${CPACK_PLOMIR_SOURCE_DIR}/CHANGELOG.md")
  set(VERSION "${CPACK_PLOMIR_MSI_VERSION}")
  include("${CPACK_PLOMIR_SOURCE_DIR}/packaging/check-changelog.cmake")
endif()

# Notepad before Windows 10 1809 (so on Server 2016) shows a file of LF line ends as one line.
function(stage_text source target)
  file(READ "${CPACK_PLOMIR_SOURCE_DIR}/${source}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${stage}/${target}" "${text}")
endfunction()
foreach(document IN LISTS CPACK_PLOMIR_DOCUMENTS)
  stage_text("${document}" "${document}")
endforeach()
# The start page, at the top of the archive.
stage_text(packaging/README.txt README.txt)

file(GLOB programs RELATIVE "${stage}" "${stage}/*.exe")
list(SORT programs)

function(sign file)
  if(DEFINED ENV{CODESIGN_PKCS12})
    execute_process(COMMAND bash "${CPACK_PLOMIR_SOURCE_DIR}/packaging/sign.sh" "${file}"
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "signing ${file} failed; no archive is made")
    endif()
  endif()
endfunction()

foreach(program IN LISTS programs)
  sign("${stage}/${program}")
endforeach()

set(sums "")
foreach(program IN LISTS programs)
  file(SHA256 "${stage}/${program}" sum)
  string(APPEND sums "${sum}  ${program}\r\n")
endforeach()
# Named apart from the SHA256SUMS beside the archive, so that the two are never taken for each
# other.
file(WRITE "${stage}/SHA256SUMS-contents.txt" "${sums}")

set(msi "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi")
execute_process(COMMAND bash "${CPACK_PLOMIR_SOURCE_DIR}/packaging/make-msi.sh" "${stage}"
  "${CPACK_PLOMIR_MSI_VERSION}" "${msi}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "making the MSI failed; no archive is made")
endif()
sign("${msi}")
