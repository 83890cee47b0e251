# Starting a program of this build from the build or a test: itself, or through a cross build's emulator.
#
# wb_runnable(VAR TARGET) sets VAR to a path this machine can start with arguments: the target's
# file, or in a cross build with an emulator a small script that runs the file under it (tests
# and build steps start these programs themselves, where CTest's emulator does not reach).
function(wb_runnable var target)
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(path ${CMAKE_BINARY_DIR}/emulated/${target})
    get_property(made GLOBAL PROPERTY WB_RUNNABLE_${target})
    if(NOT made)
      list(JOIN CMAKE_CROSSCOMPILING_EMULATOR "\" \"" emulator)
      file(GENERATE OUTPUT ${path} CONTENT "#!/bin/sh\nexec \"${emulator}\" \"$<TARGET_FILE:${target}>\" \"$@\"\n"
        FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
      set_property(GLOBAL PROPERTY WB_RUNNABLE_${target} TRUE)
    endif()
    set(${var} ${path} PARENT_SCOPE)
  else()
    set(${var} "$<TARGET_FILE:${target}>" PARENT_SCOPE)
  endif()
endfunction()
