# Runs the Windows program that fails on purpose and insists on its own status and words:
# a Wine that cannot start the program (no 32-bit Wine, a broken prefix) may exit 0.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT status EQUAL 3 OR NOT out MATCHES "wine check: running, failing on purpose")
  message(FATAL_ERROR "Wine does not run Windows programs here (status ${status}):\n${out}\n${err}"
          "\nInstall wine, wine64 and wine32:i386 (scripts/install-deps.sh).")
endif()
message(STATUS "Wine runs Windows programs and reports their failures")
