# The AppStream metadata of a window program from its template: the home page's address and
# the address the screenshots lie under (docs/*.png) filled in, and the home page or the
# screenshots left out where the address is empty, as a placeholder there would ship.
#   include(metainfo) and gau_metainfo(TEMPLATE OUTPUT HOMEPAGE SCREENSHOTS), or
#   cmake -DTEMPLATE=... -DOUTPUT=... -DHOMEPAGE=... -DSCREENSHOTS=... -P metainfo.cmake
cmake_policy(VERSION 3.25)

function(gau_metainfo template output HOMEPAGE SCREENSHOTS)
  file(READ ${template} text)
  if(HOMEPAGE STREQUAL "")
    string(REGEX REPLACE "[ ]*<url type=\"homepage\">@HOMEPAGE@</url>\n" "" text "${text}")
  endif()
  if(SCREENSHOTS STREQUAL "")
    string(REGEX REPLACE "[ ]*<screenshots>.*</screenshots>\n" "" text "${text}")
  endif()
  # An address as XML text (a query's "&" would end the file's validity).
  foreach(address IN ITEMS HOMEPAGE SCREENSHOTS)
    string(REPLACE "&" "&amp;" ${address} "${${address}}")
    string(REPLACE "<" "&lt;" ${address} "${${address}}")
    string(REGEX REPLACE "/$" "" ${address} "${${address}}")
  endforeach()
  file(CONFIGURE OUTPUT ${output} CONTENT "${text}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  gau_metainfo("${TEMPLATE}" "${OUTPUT}" "${HOMEPAGE}" "${SCREENSHOTS}")
endif()
