# Fails when a window folder includes a folder it may not. The base of the windows (ui/base) names no
# window family and no fractal window. A window family includes the base, itself and its own Qt-free
# core: never another family, never the main window's folder (ui/main), which reaches the families only
# through the interfaces in ui/base. A Qt-free core (a folder's core/) includes no window folder but
# itself. The main window's folder and the program (ui/program, which installs every family) sit above
# the families. Run as: cmake -DSOURCE_DIR=<project> -P CheckLayering.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR is not set")
endif()

set(families ui/animation ui/browser ui/dialogs ui/editor ui/gradient ui/network ui/options ui/tools ui/update
             network/ui document/ui)
# The folders besides itself and its own core that each one may include; a folder not listed may include any.
set(allowed_ui/base "")
set(allowed_ui/main "ui/base;ui/update;network/ui;document/ui")
foreach(family IN LISTS families)
  set(allowed_${family} "ui/base")
endforeach()

# The folder a source or header lies in: ui/<name>, network/ui or document/ui, with "/core" when it lies
# in that folder's Qt-free core.
function(window_folder path out)
  set(folder "")
  if(path MATCHES "^(ui/[a-z]+|network/ui|document/ui)/(core/)?")
    set(folder "${CMAKE_MATCH_1}")
    if(CMAKE_MATCH_2)
      string(APPEND folder "/core")
    endif()
  endif()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

set(faults "")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/ui/*.h ${SOURCE_DIR}/ui/*.cpp
     ${SOURCE_DIR}/network/ui/*.h ${SOURCE_DIR}/network/ui/*.cpp ${SOURCE_DIR}/document/ui/*.h
     ${SOURCE_DIR}/document/ui/*.cpp)
foreach(source IN LISTS sources)
  window_folder("${source}" folder)
  string(REGEX REPLACE "/core$" "" owner "${folder}")
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"(ui|network/ui|document/ui)/")
  foreach(line IN LISTS includes)
    string(REGEX MATCH "\"([^\"]+)\"" _ "${line}")
    set(header "${CMAKE_MATCH_1}")
    window_folder("${header}" target)
    if(target STREQUAL "" OR target STREQUAL folder)
      continue()
    endif()
    if(folder MATCHES "/core$")
      list(APPEND faults "${source} includes ${header}: a Qt-free core includes no window folder")
      continue()
    endif()
    string(REGEX REPLACE "/core$" "" targetOwner "${target}")
    if(targetOwner STREQUAL owner OR NOT DEFINED allowed_${owner} OR targetOwner IN_LIST allowed_${owner})
      # Own core, a folder without rules, or an allowed folder.
    else()
      list(APPEND faults "${source} includes ${header}, a folder ${owner} may not use")
    endif()
    if(NOT owner STREQUAL "ui/main" AND header STREQUAL "ui/main/FractalForm.h")
      list(APPEND faults "${source} includes ui/main/FractalForm.h (a window family names ui/base/FractalWindow.h)")
    endif()
  endforeach()
  if(owner STREQUAL "ui/base")
    file(STRINGS ${SOURCE_DIR}/${source} named REGEX "TFractalForm|TMainForm")
    if(named)
      list(APPEND faults "${source} names a class of ui/main")
    endif()
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Window folders break their layering:\n  ${text}")
endif()
list(LENGTH sources count)
message(STATUS "Layering of ${count} window sources holds")
