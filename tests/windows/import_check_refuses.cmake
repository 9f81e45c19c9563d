# Runs the import check (CHECK) on a program that imports functions Windows XP lacks
# (PROGRAM), and insists that it fails and names the program with each of them, and nothing
# else: the program's other imports are the ones every program of this build has.
execute_process(COMMAND bash ${CHECK} ${PROGRAM} RESULT_VARIABLE status OUTPUT_VARIABLE out
                ERROR_VARIABLE err)
if(status EQUAL 0)
  message(FATAL_ERROR "The import check passed a program that imports what XP lacks:\n${out}")
endif()
foreach(import KERNEL32.dll:GetTickCount64 USER32.dll:SetProcessDPIAware)
  string(FIND "${err}" "${PROGRAM}: imports ${import}," at)
  if(at EQUAL -1)
    message(FATAL_ERROR "The import check did not name ${import} of ${PROGRAM}:\n${out}${err}")
  endif()
endforeach()
string(REGEX MATCHALL ": imports " refused "${err}")
list(LENGTH refused count)
if(NOT count EQUAL 2)
  message(FATAL_ERROR "The import check refused ${count} imports, not the 2 expected:\n${err}")
endif()
message(STATUS "The import check refuses what Windows XP lacks:\n${err}")
