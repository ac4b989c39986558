# Install rules shared by the programs: Debian's way of stripping and of
# compressing manual pages, also for a plain `cmake --install`.

# speko_install_program(target): the program into bin/. A stripping install
# (cpack, cmake --install --strip) also drops the compiler's .comment and
# .note sections, as Debian's packaging does.
function(speko_install_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
                              \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${target}>\"
                      COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endfunction()

# speko_install_man_page(page): a manual page of the calling folder
# ("name.1", or "name.1.in", which gets the build's values filled in with
# configure_file @ONLY), installed compressed with gzip -9n (no name or time
# stamp in the compressed file) into the man directory of its section.
find_program(SPEKO_GZIP gzip REQUIRED)
function(speko_install_man_page page)
  string(REGEX REPLACE "\\.in$" "" name "${page}")
  get_filename_component(name "${name}" NAME)
  string(REGEX MATCH "[0-9]$" section "${name}")
  set(out "${CMAKE_CURRENT_BINARY_DIR}/man/${name}")
  if(page MATCHES "\\.in$")
    configure_file("${page}" "${out}" @ONLY)
  else()
    configure_file("${page}" "${out}" COPYONLY)
  endif()
  add_custom_command(OUTPUT "${out}.gz"
                     COMMAND "${SPEKO_GZIP}" -9nkf "${name}"
                     WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}/man"
                     DEPENDS "${out}"
                     VERBATIM)
  add_custom_target(speko_man_${name} ALL DEPENDS "${out}.gz")
  install(FILES "${out}.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man${section}")
endfunction()
