# Run by CPack once the programs are installed (and stripped) into the archive's folder, before
# it is packed: the documents with CR LF line ends, then the signatures, then the programs' sums,
# in that order, so that the sums are those of the files shipped; then the MSI of those files
# beside the archive, signed like them.
set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}")

# Notepad before Windows 10 1809 (so on Server 2016) shows a file of LF line ends as one line.
foreach(document IN LISTS CPACK_PLOMIR_DOCUMENTS)
  file(READ "${CPACK_PLOMIR_SOURCE_DIR}/${document}" text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE "${stage}/${document}" "${text}")
endforeach()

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
file(WRITE "${stage}/SHA256SUMS" "${sums}")

set(msi "${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.msi")
execute_process(COMMAND bash "${CPACK_PLOMIR_SOURCE_DIR}/packaging/make-msi.sh" "${stage}"
  "${CPACK_PLOMIR_MSI_VERSION}" "${msi}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "making the MSI failed; no archive is made")
endif()
sign("${msi}")
