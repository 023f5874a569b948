# Installs the build into a scratch prefix twice and checks the layout: the
# programs and libraries in one folder, INI and LOG beside them, a changed
# settings file kept by the second install, and the installed programs finding
# their libraries.
file(REMOVE_RECURSE "${PREFIX}")

function(install_once)
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
                  RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
  endif()
endfunction()

install_once()
foreach(path bin/tovcomsrv bin/tagserver bin/opcdemo bin/opcclient bin/plcsim bin/libTovcomClt.so bin/Tagparse.so
             bin/Tagforge.so bin/INI/TovcomSrv.ini bin/LOG bin/tagforge bin/Tagforge.INI
             bin/Tagforge_D.html bin/Tagforge_E.html bin/cpubench)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "missing after install: ${path}")
  endif()
endforeach()

file(APPEND "${PREFIX}/bin/INI/TovcomSrv.ini" "; changed on site\r\n")
install_once()
file(READ "${PREFIX}/bin/INI/TovcomSrv.ini" text)
if(NOT text MATCHES "changed on site")
  message(FATAL_ERROR "a second install overwrote INI/TovcomSrv.ini")
endif()

# Every installed program and library resolves its shared libraries from the installation.
file(GLOB installed "${PREFIX}/bin/*")
foreach(file IN LISTS installed)
  if(IS_DIRECTORY "${file}")
    continue()
  endif()
  execute_process(COMMAND ldd "${file}" OUTPUT_VARIABLE libs RESULT_VARIABLE rc)
  if(libs MATCHES "not found")
    message(FATAL_ERROR "${file} misses a library:\n${libs}")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
