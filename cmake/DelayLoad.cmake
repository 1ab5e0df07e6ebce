# System DLLs that are not KnownDLLs, delay-loaded instead of imported when
# the program loads.  Windows looks for such a DLL in the executable's own
# folder first, and an installer is usually run from Downloads; loaded on
# first use instead, each comes from the system folder (the entry point
# limits the search, and the delay-load hook in src/platform binds it).
#
# For each DLL a delay-import library is made from MinGW's import library
# (every function it lists) and put, under the import library's own name, in
# a folder searched before MinGW's: every `-l<name>` of the build, ours and
# those libcurl asks for, then links the delay-loaded form.
set(KINST_DELAY_LOADED_DLLS bcrypt crypt32 CACHE STRING "System DLLs loaded on first use, not at program load")

set(_kinst_delay_dir ${CMAKE_BINARY_DIR}/delay-import)
file(MAKE_DIRECTORY ${_kinst_delay_dir})
find_program(KINST_DLLTOOL NAMES ${CMAKE_DLLTOOL} x86_64-w64-mingw32-dlltool REQUIRED)
find_program(KINST_NM NAMES ${CMAKE_NM} x86_64-w64-mingw32-nm REQUIRED)

foreach(dll ${KINST_DELAY_LOADED_DLLS})
  find_library(KINST_IMPORT_LIB_${dll} NAMES lib${dll}.a ${dll} REQUIRED NO_CACHE)
  set(lib ${KINST_IMPORT_LIB_${dll}})
  set(out ${_kinst_delay_dir}/lib${dll}.a)
  if(NOT EXISTS ${out} OR ${lib} IS_NEWER_THAN ${out} OR ${CMAKE_CURRENT_LIST_FILE} IS_NEWER_THAN ${out})
    execute_process(COMMAND ${KINST_NM} --defined-only ${lib} OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "__imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
    list(REMOVE_DUPLICATES imports)
    list(TRANSFORM imports REPLACE "^__imp_" "")
    list(JOIN imports "\n  " exports)
    file(WRITE ${_kinst_delay_dir}/${dll}.def "LIBRARY ${dll}.dll\nEXPORTS\n  ${exports}\n")
    execute_process(COMMAND ${KINST_DLLTOOL} --input-def ${_kinst_delay_dir}/${dll}.def --dllname ${dll}.dll
                            --output-delaylib ${out}
                    COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()

# Every program of the build gets them (the tests run what ships), along
# with the delay-load helper of MinGW's runtime.
target_link_directories(kinst BEFORE PUBLIC ${_kinst_delay_dir})
