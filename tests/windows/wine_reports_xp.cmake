# Sets up the Wine prefix that reports Windows XP SP3 (EMULATOR, with GAU_WINE_VERSION=winxp
# in the environment) and insists that a program (PROGRAM) is told so: the suites run again
# in it take the paths that a program on XP takes.
execute_process(COMMAND ${EMULATOR} ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out MATCHES "^5\\.1\\.[0-9]+ Service Pack 3")
  message(FATAL_ERROR "Wine does not report Windows XP SP3 (status ${status}): ${out}${err}")
endif()
message(STATUS "Wine reports Windows ${out}")
