# The Windows programs' resources: the tool's icon, made from
# packaging/vorlo-frim.svg at build time (rsvg-convert and icotool, which
# scripts/windows/packages.sh installs), and a version resource with the
# project's version.
#
#   vorlo_windows_resources(TARGET NAME DESCRIPTION)
#     NAME: the program's file name without .exe; DESCRIPTION: what Explorer
#     shows as the file's description.
enable_language(RC)
find_program(VORLO_RSVG_CONVERT rsvg-convert REQUIRED)
find_program(VORLO_ICOTOOL icotool REQUIRED)

set(VORLO_WINDOWS_ICON ${PROJECT_BINARY_DIR}/vorlo-frim.ico)

function(vorlo_windows_resources target name description)
  if(NOT TARGET vorlo_windows_icon)
    set(svg ${PROJECT_SOURCE_DIR}/packaging/vorlo-frim.svg)
    set(script ${PROJECT_SOURCE_DIR}/packaging/windows/make-icon.sh)
    add_custom_command(OUTPUT ${VORLO_WINDOWS_ICON}
      COMMAND ${script} ${svg} ${VORLO_WINDOWS_ICON}
      DEPENDS ${svg} ${script}
      COMMENT "The Windows icon from vorlo-frim.svg"
      VERBATIM)
    add_custom_target(vorlo_windows_icon DEPENDS ${VORLO_WINDOWS_ICON})
  endif()
  set(VORLO_RC_ICON ${VORLO_WINDOWS_ICON})
  set(VORLO_RC_NAME ${name})
  set(VORLO_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${VORLO_WINDOWS_ICON})
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} vorlo_windows_icon)
endfunction()
