# Header-only libraries for a cross build. Debian installs nlohmann-json for the
# host only; its headers are plain C++, so the cross build takes just that folder
# (through links in the build tree, never the whole host include folder, whose C library
# headers would shadow the target's).
function(gau_host_header_target target header_dir)
  find_path(found_dir ${header_dir} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT found_dir)
    message(FATAL_ERROR "${header_dir} not found in /usr/include (install the -dev package)")
  endif()
  set(links ${CMAKE_BINARY_DIR}/host-headers/${target})
  file(MAKE_DIRECTORY ${links})
  file(CREATE_LINK ${found_dir}/${header_dir} ${links}/${header_dir} SYMBOLIC)
  add_library(${target} INTERFACE)
  target_include_directories(${target} SYSTEM INTERFACE ${links})
  unset(found_dir CACHE)
endfunction()
