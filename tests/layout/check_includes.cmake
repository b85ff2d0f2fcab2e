# Checks that every #include of the sources under ROOT stays within what its folder may use:
#   cmake -DROOT=<repository> -P check_includes.cmake
# An include is taken as the file it names: relative to the including file's folder (quoted
# form), else relative to ROOT. Includes that name no file of the tree (system and third-party
# headers, and the decoder's public header, reached through its include folder) are not
# checked. Prints each include that leaves its folder's allowance and fails when there is one.
cmake_minimum_required(VERSION 3.25)

if(NOT DEFINED ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<repository> -P check_includes.cmake")
endif()
get_filename_component(ROOT "${ROOT}" REALPATH)

# Folder -> what its sources may include (folders end in '/', anything else is one file).
# The most specific folder of a file applies; folders not named here are not checked.
set(ALLOWANCES
  "avcdec/=avcdec/"
  "platform/win/=platform/win/"
  "platform/com/=platform/com/ platform/win/"
  "platform/gfx/=platform/gfx/ platform/win/"
  "platform/audio/=platform/audio/ platform/win/"
  "videoctrl/common/=videoctrl/common/ platform/"
  "videoctrl/display/=videoctrl/display/ videoctrl/common/ platform/"
  "videoctrl/backup/=videoctrl/backup/ videoctrl/common/ platform/"
  "videoctrl/control/=videoctrl/ platform/"
  "msgctrl/=msgctrl/ platform/"
  "startup/=startup/ platform/"
)

function(starts_with text prefix out)
  string(LENGTH "${prefix}" length)
  string(SUBSTRING "${text}" 0 ${length} head)
  if(head STREQUAL prefix)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# The allowance of the longest folder that holds `file` (relative to ROOT), or "" for none.
function(allowance_of file out_folder out_allowed)
  set(best_folder "")
  set(best_allowed "")
  foreach(entry IN LISTS ALLOWANCES)
    string(FIND "${entry}" "=" at)
    string(SUBSTRING "${entry}" 0 ${at} folder)
    math(EXPR after "${at} + 1")
    string(SUBSTRING "${entry}" ${after} -1 allowed)
    starts_with("${file}" "${folder}" inside)
    string(LENGTH "${folder}" length)
    string(LENGTH "${best_folder}" best_length)
    if(inside AND length GREATER best_length)
      set(best_folder "${folder}")
      set(best_allowed "${allowed}")
    endif()
  endforeach()
  set(${out_folder} "${best_folder}" PARENT_SCOPE)
  set(${out_allowed} "${best_allowed}" PARENT_SCOPE)
endfunction()

# The tree file an include names, relative to ROOT ("../..." when it lies outside), or "".
function(resolve_include including_dir name quoted out)
  set(candidates "${ROOT}/${name}")
  if(quoted)
    list(PREPEND candidates "${including_dir}/${name}")
  endif()
  foreach(candidate IN LISTS candidates)
    if(EXISTS "${candidate}" AND NOT IS_DIRECTORY "${candidate}")
      get_filename_component(real "${candidate}" REALPATH)
      file(RELATIVE_PATH relative "${ROOT}" "${real}")
      set(${out} "${relative}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

function(is_allowed target allowed out)
  foreach(item IN LISTS allowed)
    string(REGEX MATCH "/$" is_folder "${item}")
    if(is_folder)
      starts_with("${target}" "${item}" inside)
      if(inside)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    elseif(target STREQUAL item)
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

set(sources "")
foreach(entry IN LISTS ALLOWANCES)
  string(REGEX REPLACE "=.*" "" folder "${entry}")
  file(GLOB_RECURSE found RELATIVE "${ROOT}" LIST_DIRECTORIES false "${ROOT}/${folder}*.h" "${ROOT}/${folder}*.hpp"
    "${ROOT}/${folder}*.c" "${ROOT}/${folder}*.cc" "${ROOT}/${folder}*.cpp" "${ROOT}/${folder}*.inc")
  list(APPEND sources ${found})
endforeach()
list(REMOVE_DUPLICATES sources)
list(SORT sources)

set(faults 0)
foreach(source IN LISTS sources)
  allowance_of("${source}" folder allowed)
  if(folder STREQUAL "")
    continue()
  endif()
  string(REPLACE " " ";" allowed "${allowed}")
  get_filename_component(source_dir "${ROOT}/${source}" DIRECTORY)
  file(STRINGS "${ROOT}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "include[ \t]*([<\"])([^>\"]+)[>\"]" ignored "${line}")
    set(name "${CMAKE_MATCH_2}")
    if(CMAKE_MATCH_1 STREQUAL "\"")
      set(quoted TRUE)
    else()
      set(quoted FALSE)
    endif()
    resolve_include("${source_dir}" "${name}" ${quoted} target)
    if(target STREQUAL "")
      continue()
    endif()
    is_allowed("${target}" "${allowed}" ok)
    if(NOT ok)
      string(REPLACE ";" ", " allowed_text "${allowed}")
      message("layout fault: ${source} includes ${target}; ${folder} may include only ${allowed_text}")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) break the layout (see README, Layout)")
endif()
list(LENGTH sources checked)
message("layout: includes of ${checked} sources checked, none leaves its folder's allowance")
