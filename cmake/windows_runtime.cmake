# Install rules of the Windows folder: beside the executable the DLLs it and its Qt plug-ins load
# (Qt, hidapi, the MinGW runtime), the plug-ins themselves in the folders Qt looks for them in
# beside the executable, and the licence texts of what is shipped. The DLLs are found at install
# time from the import tables of the executable and the plug-ins (cmake/install_windows_dlls.cmake),
# so the folder holds exactly what they load.
#   fwup_install_windows_runtime(TARGET <executable> PLUGINS <imported plug-in targets...>)

set(FWUP_WINDOWS_LICENCE_DIR "${FWUP_WINDOWS_DEPS_DIR}/licences" CACHE PATH
    "Licence texts of the Windows dependencies (written by scripts/build-windows-deps.sh)")

function(fwup_dll_folder_of dll out_var)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "the compiler's runtime has no ${dll}")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  get_filename_component(folder "${folder}" REALPATH)
  set(${out_var} "${folder}" PARENT_SCOPE)
endfunction()

function(fwup_install_windows_runtime)
  cmake_parse_arguments(ARG "" "TARGET" "PLUGINS" ${ARGN})
  find_program(FWUP_OBJDUMP NAMES ${CMAKE_CXX_COMPILER_TARGET}-objdump i686-w64-mingw32-objdump REQUIRED)

  get_target_property(qt_core Qt5::Core IMPORTED_LOCATION_RELEASE)
  get_filename_component(qt_bin "${qt_core}" DIRECTORY)
  fwup_dll_folder_of(libstdc++-6.dll gcc_runtime)
  fwup_dll_folder_of(libwinpthread-1.dll mingw_runtime)
  set(folders "${qt_bin}" "${HIDAPI_PREFIX}/bin" "${gcc_runtime}" "${mingw_runtime}")

  set(plugin_files "")
  foreach(plugin IN LISTS ARG_PLUGINS)
    get_target_property(location ${plugin} IMPORTED_LOCATION_RELEASE)
    get_filename_component(kind "${location}" DIRECTORY)
    get_filename_component(kind "${kind}" NAME)
    install(FILES "${location}" DESTINATION ${kind})
    list(APPEND plugin_files "${location}")
  endforeach()

  install(TARGETS ${ARG_TARGET} RUNTIME DESTINATION .)
  set(binaries "$<TARGET_FILE:${ARG_TARGET}>" ${plugin_files})
  list(JOIN binaries "|" binaries)
  list(JOIN folders "|" folders)
  install(CODE "
    execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DFWUP_BINARIES=${binaries}\"
        \"-DFWUP_DLL_FOLDERS=${folders}\" \"-DFWUP_SYSTEM_IMPORT_LIBS=${mingw_runtime}\"
       \"-DFWUP_OBJDUMP=${FWUP_OBJDUMP}\" \"-DFWUP_STRIP=${CMAKE_STRIP}\"
        \"-DFWUP_DESTINATION=\${CMAKE_INSTALL_PREFIX}\" \"-DFWUP_DO_STRIP=\${CMAKE_INSTALL_DO_STRIP}\"
        -P \"${PROJECT_SOURCE_DIR}/cmake/install_windows_dlls.cmake\"
        RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR \"the DLLs of the Windows folder could not be installed\")
    endif()
  ")

  if(NOT IS_DIRECTORY "${FWUP_WINDOWS_LICENCE_DIR}")
    message(FATAL_ERROR "FWUP_WINDOWS_LICENCE_DIR: no folder ${FWUP_WINDOWS_LICENCE_DIR} (scripts/build-windows-deps.sh writes it)")
  endif()
  install(DIRECTORY "${FWUP_WINDOWS_LICENCE_DIR}/" DESTINATION licences PATTERN .complete EXCLUDE)
endfunction()
