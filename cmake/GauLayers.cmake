# Each layer of the code is one folder and one target, and its sources see the headers of
# that folder and of the layers it uses, nothing else: the target's include root is a folder
# of links to exactly those folders, so an include that runs the wrong way (the scan including
# the run, the file layer including a front end) fails to build.
#
#   gau_layer(TARGET FOLDER shared/file USES gau_format ...)
#
# TARGET must exist already. USES names layers made by gau_layer before; what they use is
# seen too, since their headers include it. Link libraries are set apart from this, as usual.
function(gau_layer target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FOLDER" "USES")
  set(folders ${arg_FOLDER})
  foreach(used IN LISTS arg_USES)
    get_target_property(seen ${used} GAU_LAYER_FOLDERS)
    if(NOT seen)
      message(FATAL_ERROR "gau_layer(${target}): ${used} is not a layer made before it")
    endif()
    list(APPEND folders ${seen})
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set_property(TARGET ${target} PROPERTY GAU_LAYER_FOLDERS ${folders})

  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()  # nothing of its own is compiled
  endif()
  set(view ${CMAKE_BINARY_DIR}/layers/${target})
  file(REMOVE_RECURSE ${view})
  foreach(folder IN LISTS folders)
    get_filename_component(parent ${view}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${view}/${folder} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PRIVATE ${view})
endfunction()
