# Install-time part of cmake/windows_runtime.cmake: copies into the install folder every DLL that
# the given binaries load, directly or through each other, from the given folders. Windows
# compares DLL names without case, so this does too. A DLL found in none of the folders must be one
# of Windows' own, those that MinGW-w64 has an import library for (FWUP_SYSTEM_IMPORT_LIBS); any
# other stops the install. With --strip the copies are stripped as well.
# cmake -DFWUP_BINARIES=a|b -DFWUP_DLL_FOLDERS=c|d -DFWUP_SYSTEM_IMPORT_LIBS=lib -DFWUP_OBJDUMP=... -DFWUP_STRIP=...
#       -DFWUP_DESTINATION=folder [-DFWUP_DO_STRIP=1] -P install_windows_dlls.cmake

cmake_minimum_required(VERSION 3.25)
string(REPLACE "|" ";" FWUP_BINARIES "${FWUP_BINARIES}")
string(REPLACE "|" ";" FWUP_DLL_FOLDERS "${FWUP_DLL_FOLDERS}")

foreach(folder IN LISTS FWUP_DLL_FOLDERS)
  file(GLOB dlls LIST_DIRECTORIES false "${folder}/*.dll" "${folder}/*.DLL")
  foreach(dll IN LISTS dlls)
    get_filename_component(name "${dll}" NAME)
    string(TOLOWER "${name}" key)
    if(NOT DEFINED "found_${key}")
      set("found_${key}" "${dll}")
    endif()
  endforeach()
endforeach()

set(pending ${FWUP_BINARIES})
set(seen "")
set(shipped "")
while(pending)
  list(POP_FRONT pending binary)
  execute_process(COMMAND "${FWUP_OBJDUMP}" -p "${binary}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "cannot read the import table of ${binary}")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "^DLL Name: " "" name "${import}")
    string(TOLOWER "${name}" key)
    if(key IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${key}")
    string(REGEX REPLACE "\\.dll$" "" stem "${key}")
    if(DEFINED "found_${key}")
      list(APPEND shipped "${found_${key}}")
      list(APPEND pending "${found_${key}}")
    elseif(NOT EXISTS "${FWUP_SYSTEM_IMPORT_LIBS}/lib${stem}.a" AND NOT key MATCHES "^(api|ext)-ms-")
      message(FATAL_ERROR "${binary} needs ${name}, which is in none of: ${FWUP_DLL_FOLDERS}")
    endif()
  endforeach()
endwhile()

foreach(dll IN LISTS shipped)
  get_filename_component(name "${dll}" NAME)
  message(STATUS "Installing: ${FWUP_DESTINATION}/${name}")
  file(COPY "${dll}" DESTINATION "${FWUP_DESTINATION}" FOLLOW_SYMLINK_CHAIN)
  if(FWUP_DO_STRIP)
    execute_process(COMMAND "${FWUP_STRIP}" --strip-unneeded "${FWUP_DESTINATION}/${name}")
  endif()
endforeach()
