# Warning flags as a function, so they are set per target and never directory-wide.
function(orbex_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(ORBEX_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
